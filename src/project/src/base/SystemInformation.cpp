// Reads the machine's facts from /proc, uname and sysconf and logs them.
#include "src/project/src/base/SystemInformation.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/cocoa/Bundle.h"
#include "platform/foundation/SystemLog.h"

namespace {

// Processor type codes as the version line names them.
constexpr int kCpuTypeX86 = 7;
constexpr int kCpuTypePowerPC = 18;

// Starts at 1, so cpuCount answers 1 until readCpuCount has run.
std::atomic<int> gCpuCount{1};
std::mutex gLock;
QString gApplicationName;
std::function<bool(SystemInformation::Version&)> gVersionSource;
// -1 means not yet computed; otherwise each holds a cached 0 or 1, and setVersionSource resets
// both to -1.
std::atomic<int> gAnswer105{-1};
std::atomic<int> gAnswer106{-1};

SystemInformation::Version readVersion() {
  SystemInformation::Version v;
  std::function<bool(SystemInformation::Version&)> source;
  {
    std::lock_guard guard(gLock);
    source = gVersionSource;
  }
  if (source) {
    SystemInformation::Version read;
    if (source(read)) v = read;
    return v;
  }
  v.major = 10;
  v.minor = 6;
  v.revision = 0;
  return v;
}

int cpuTypeOfMachine(const utsname& name) {
  QString machine = QString::fromLatin1(name.machine);
  // "x86_64" or a four-character "i?86" name such as "i686" maps to the x86 code, and any "ppc"
  // prefix maps to PowerPC; anything else gives 0, which processorName reports as "Unknown CPU".
  if (machine == "x86_64" || (machine.size() == 4 && machine.startsWith('i') && machine.endsWith("86"))) {
    return kCpuTypeX86;
  }
  if (machine.startsWith("ppc")) return kCpuTypePowerPC;
  return 0;
}

int clockMHz() {
  QFile file("/proc/cpuinfo");
  if (!file.open(QIODevice::ReadOnly)) return 0;
  // Reads at most 1 MiB and returns the first "cpu MHz" line found, so the figure is the first
  // core's clock, with its fraction truncated.
  QByteArray text = file.read(1 << 20);
  for (const QByteArray& line : text.split('\n')) {
    if (line.startsWith("cpu MHz")) {
      qsizetype colon = line.indexOf(':');
      if (colon > 0) return static_cast<int>(line.mid(colon + 1).trimmed().toDouble());
    }
  }
  return 0;
}

int memoryMB() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // The product is taken in long long before dividing: 4194304 pages of 4096 bytes gives 16384 MB.
  return static_cast<int>(static_cast<long long>(pages) * pageSize / (1024 * 1024));
}

}  // namespace

void SystemInformation::readCpuCount() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  // A non-positive sysconf result, as on error, falls back to 1.
  gCpuCount = count > 0 ? static_cast<int>(count) : 1;
}

int SystemInformation::cpuCount() { return gCpuCount; }

QString SystemInformation::processorName(int cpuType) {
  // -1 is the type logSystemInformation keeps when uname fails.
  if (cpuType == -1) return QStringLiteral("an Unknown Processor");
  if (cpuType == kCpuTypeX86) return QStringLiteral("Intel");
  if (cpuType == kCpuTypePowerPC) return QStringLiteral("PowerPC");
  return QStringLiteral("Unknown CPU");
}

QString SystemInformation::processorVariant(int cpuType, int cpuSubtype) {
  // The variant is appended directly after the processor name, hence the leading space on the
  // PowerPC variants; logSystemInformation always passes subtype 0, so a PowerPC machine logs "
  // Other".
  if (cpuType == -1 || cpuType == kCpuTypeX86) return QString();
  if (cpuType == kCpuTypePowerPC) {
    switch (cpuSubtype) {
      case 9:
        return QStringLiteral(" G3");
      case 10:
      case 11:
        return QStringLiteral(" G4");
      case 100:
        return QStringLiteral(" G5");
      default:
        return QStringLiteral(" Other");
    }
  }
  return QStringLiteral("Other");
}

QString SystemInformation::informationLine(const QString& systemName, const Version& v, const QString& processor,
                                           const QString& variant, int cpus, int mhz, int megabytes) {
  char text[512];
  // snprintf cuts the line at 511 bytes plus its terminator.
  std::snprintf(text, sizeof(text), "*** %s v%d.%d.%d on %s%s, with %d CPU(s) running at %d MHz and %d MB of ram.",
                qPrintable(systemName), v.major, v.minor, v.revision, qPrintable(processor), qPrintable(variant), cpus,
                mhz, megabytes);
  return QString::fromUtf8(text);
}

void SystemInformation::logSystemInformation() {
  systemLog("*** System Information ***\n");
  {
    std::lock_guard guard(gLock);
    gApplicationName = Bundle::infoValue("CFBundleName");
  }
  utsname name{};
  int cpuType = -1;
  Version kernel;
  QString systemName = QStringLiteral("Linux");
  if (uname(&name) == 0) {
    cpuType = cpuTypeOfMachine(name);
    systemName = QString::fromLatin1(name.sysname);
    // A release such as "5.15.0-91" yields 5, 15 and 0; any part sscanf cannot read keeps
    // Version's default.
    std::sscanf(name.release, "%d.%d.%d", &kernel.major, &kernel.minor, &kernel.revision);
  }
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  QString line = informationLine(systemName, kernel, processorName(cpuType), processorVariant(cpuType, 0),
                                 count > 0 ? static_cast<int>(count) : 1, clockMHz(), memoryMB());
  systemLog("%s\n", qPrintable(line));
  systemLog("*** End System Information ***\n");
}

QString SystemInformation::applicationName() {
  std::lock_guard guard(gLock);
  return gApplicationName;
}

bool SystemInformation::versionAtLeast(const Version& v, int minorAbove) {
  // A major above 10 counts as later and one below 10 as earlier, whatever the minor: 11.0 passes,
  // 9.9 fails, and 10.6 passes with minorAbove 5.
  if (v.major != 10) return v.major > 10;
  return v.minor > minorAbove;
}

bool SystemInformation::isOSVersion105OrLater() {
  int answer = gAnswer105;
  if (answer < 0) {
    // Computed once and cached, until setVersionSource clears the cache.
    answer = versionAtLeast(readVersion(), 4) ? 1 : 0;
    gAnswer105 = answer;
  }
  return answer == 1;
}

bool SystemInformation::isOSVersion106OrLater() {
  int answer = gAnswer106;
  if (answer < 0) {
    answer = versionAtLeast(readVersion(), 5) ? 1 : 0;
    gAnswer106 = answer;
  }
  return answer == 1;
}

// Both cached answers are cleared, so the next check reads through the new source.
void SystemInformation::setVersionSource(std::function<bool(Version&)> source) {
  std::lock_guard guard(gLock);
  gVersionSource = std::move(source);
  gAnswer105 = -1;
  gAnswer106 = -1;
}
