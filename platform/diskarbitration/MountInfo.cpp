// Parses the kernel's mountinfo table into mount entries.
#include <QByteArray>
#include <QList>
#include <sys/sysmacros.h>

#include "platform/diskarbitration/VolumeSource.h"

namespace {

// The kernel writes space, tab, newline and backslash in paths as \ooo.
QString unescape(const QByteArray& field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out.append(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.append(c);
    }
  }
  return QString::fromUtf8(out);
}

}  // namespace

std::vector<MountEntry> parseMountInfo(const QByteArray& text) {
  std::vector<MountEntry> entries;
  for (const QByteArray& line : text.split('\n')) {
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    QList<QByteArray> f = line.split(' ');
    if (f.size() < 10) continue;
    qsizetype dash = f.indexOf("-", 6);
    if (dash < 0 || dash + 2 >= f.size()) continue;
    QList<QByteArray> mm = f[2].split(':');
    if (mm.size() != 2) continue;
    bool okMajor = false, okMinor = false;
    unsigned major = mm[0].toUInt(&okMajor), minor = mm[1].toUInt(&okMinor);
    if (!okMajor || !okMinor) continue;
    MountEntry e;
    e.device = major == 0 ? 0 : makedev(major, minor);
    e.mountPoint = unescape(f[4]);
    e.fsType = unescape(f[dash + 1]);
    e.source = unescape(f[dash + 2]);
    entries.push_back(std::move(e));
  }
  return entries;
}
