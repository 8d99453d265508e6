// Import by copying a folder of clips into a library, beside `cp -r` of the same files on the same disk,
// followed by an fsync of each copy and its folder (`sync FILE...`, the same durability the import
// gives) and, for reference, by a machine-wide `sync`. Rounds alternate which side goes first; the
// ratios of each round are printed as min / median / max.
//   bench_import [--mb N] [--clip-mb N] [--picture FILE.jpg] [--dir FOLDER] [--rounds N]
// (default 2048 MB in clips of 256 MB below $TMPDIR or /tmp, 5 rounds; many
// small clips with e.g. --mb 512 --clip-mb 4; with --picture, a card of
// photos: copies of that JPEG up to N MB, whose posters the import draws)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/import/ImportManager.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/records/OrraThumbnail.h"
#include "src/project/src/store/RecordStore.h"

extern char** environ;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Drops the source files from the page cache, so both copies read them from
// the disk as they would from a card (neither profits from the other's reads).
void evict(const QList<std::shared_ptr<OrraMedia>>& media) {
  for (const auto& m : media) {
    int fd = ::open(QFile::encodeName(m->fileName()).constData(), O_RDONLY);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Processor seconds (user + system) of this process or of its waited-for children.
double processorSeconds(int who) {
  struct rusage u;
  ::getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "min / median / max" of per-round ratios.
std::string spread(const std::vector<double>& values) {
  char text[96];
  std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", *std::min_element(values.begin(), values.end()),
                median(values), *std::max_element(values.begin(), values.end()));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  long long megabytes = 2048;
  long long clipMegabytes = 256;
  QString picture;
  int rounds = 5;
  QString parent = QString::fromLocal8Bit(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--mb")) megabytes = std::atoll(argv[i + 1]);
    if (!std::strcmp(argv[i], "--dir")) parent = QString::fromLocal8Bit(argv[i + 1]);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--clip-mb")) clipMegabytes = std::max(1ll, std::atoll(argv[i + 1]));
    if (!std::strcmp(argv[i], "--picture")) picture = QString::fromLocal8Bit(argv[i + 1]);
  }
  QString work = parent + QString("/kestrani-bench-import-%1").arg(::getpid());
  QString source = work + (picture.isEmpty() ? "/card/PRIVATE/AVCHD/BDMV/STREAM" : "/card/DCIM/100KSTRN");
  QDir().mkpath(source);
  QDir().mkpath(work + "/library/Database");

  // Clips of the given size (the last one shorter), random bytes written at run time.
  const long long clipBytes = clipMegabytes << 20;
  long long left = megabytes << 20;
  std::mt19937_64 random(5);
  std::vector<unsigned long long> block(1 << 17);
  QStringList clips;
  QByteArray photo;
  if (!picture.isEmpty()) {
    QFile f(picture);
    if (!f.open(QIODevice::ReadOnly) || (photo = f.readAll()).isEmpty()) {
      std::fprintf(stderr, "bench_import: cannot read %s\n", qPrintable(picture));
      return 1;
    }
    // Whole photos only: the total is rounded down to them.
    const long long count = std::max(1ll, left / photo.size());
    for (long long n = 0; n < count; ++n) {
      QString path = source + QString("/IMG_%1.JPG").arg(n + 1, 4, 10, QChar('0'));
      QFile out(path);
      if (!out.open(QIODevice::WriteOnly) || out.write(photo) != photo.size()) return 1;
      clips.push_back(path);
    }
    left = 0;
  }
  const long long totalBytes = photo.isEmpty() ? (megabytes << 20) : (long long)(clips.size()) * photo.size();
  for (int n = 0; left > 0; ++n) {
    QString path = source + QString("/%1.MTS").arg(n, 5, 10, QChar('0'));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    long long size = std::min(left, clipBytes);
    for (long long done = 0; done < size;) {
      for (auto& w : block) w = random();
      long long chunk = std::min<long long>(size - done, block.size() * 8);
      if (f.write(reinterpret_cast<const char*>(block.data()), chunk) != chunk) return 1;
      done += chunk;
    }
    f.close();
    left -= size;
    clips.push_back(path);
  }
  // Each clip has its poster in the scratch folder, as the gathering leaves it.
  QStringList posters;
  for (int n = 0; photo.isEmpty() && n < clips.size(); ++n) {
    QString poster = work + QString("/scratch/%1/%1.jpg").arg(n);
    QDir().mkpath(QFileInfo(poster).absolutePath());
    QFile f(poster);
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(20000, char(n))) != 20000) return 1;
    posters.push_back(poster);
  }
  // The import renames its media to their copies: each round starts afresh.
  auto gathered = [&] {
    QList<std::shared_ptr<OrraMedia>> media;
    for (const QString& path : clips) {
      auto m = OrraMedia::create();
      m->setFileName(path);
      m->setTitle(QFileInfo(path).fileName());
      m->setFileSize(QFileInfo(path).size());
      m->setDateFilesystem(QFileInfo(path).lastModified());
      m->setMediaType(photo.isEmpty() ? 1 : 2);
      if (photo.isEmpty()) {
        auto thumbnail = OrraThumbnail::create();
        thumbnail->setThumbnailLocation(posters[media.size()]);
        m->setOrraThumbnail(thumbnail);
      }
      media.append(m);
    }
    return media;
  };
  const auto media = gathered();
  run({"sync"});

  UserDefaults::standard().setString("BaseDirectory", work + "/library");
  UserDefaults::standard().setString("ScratchDirectory", work + "/scratch");
  UserDefaults::standard().setInteger("OrraImportAutoSplitEvents", 0);
  RecordStore::sharedManager().forgetDatabaseFilepath();

  // The copies cp makes, and their folders, for the per-file flush.
  std::vector<std::string> cpFlush = {"sync"};
  for (const QString& path : clips) cpFlush.push_back((work + "/cp-copy" + path.mid((work + "/card").size())).toStdString());
  for (QString folder = work + "/cp-copy" + source.mid((work + "/card").size()); folder != work;
       folder = QFileInfo(folder).absolutePath())
    cpFlush.push_back(folder.toStdString());

  // Rounds alternate which of the two goes first; ratios are taken within a round.
  std::vector<double> cpTimes, cpFsyncTimes, cpSyncTimes, importTimes, cpProcessor, importProcessor;
  std::vector<double> ratioFsync, ratioSync, ratioProcessor;
  for (int round = 0; round < rounds; ++round) {
    auto timeCp = [&] {
      QDir(work + "/cp-copy").removeRecursively();
      run({"sync"});
      evict(media);
      const double p0 = processorSeconds(RUSAGE_CHILDREN);
      auto t0 = std::chrono::steady_clock::now();
      if (run({"cp", "-r", (work + "/card").toStdString(), (work + "/cp-copy").toStdString()}) != 0) return false;
      cpTimes.push_back(seconds(t0));
      if (run(cpFlush) != 0) return false;
      cpFsyncTimes.push_back(seconds(t0));
      cpProcessor.push_back(processorSeconds(RUSAGE_CHILDREN) - p0);
      run({"sync"});
      cpSyncTimes.push_back(seconds(t0));
      return true;
    };
    auto timeImport = [&] {
      QDir(work + "/library/Library").removeRecursively();
      run({"sync"});
      evict(media);
      const double p0 = processorSeconds(RUSAGE_SELF);
      auto t0 = std::chrono::steady_clock::now();
      ImportRequest request;
      request.media = gathered();
      request.eventName = "Bench";
      request.copyContent = true;
      ImportManager().importFiles(request);
      importTimes.push_back(seconds(t0));
      importProcessor.push_back(processorSeconds(RUSAGE_SELF) - p0);
      // A copy that failed would make the import look fast: every byte must be there.
      long long importedBytes = 0;
      int importedFiles = 0;
      QDirIterator it(work + "/library/Library", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        it.next();
        importedBytes += it.fileInfo().size();
        ++importedFiles;
      }
      if (importedFiles != media.size() || importedBytes != totalBytes) {
        std::fprintf(stderr, "the import copied %d files, %lld bytes\n", importedFiles, importedBytes);
        return false;
      }
      return true;
    };
    bool ok = round % 2 == 0 ? timeCp() && timeImport() : timeImport() && timeCp();
    if (!ok) return 1;
    ratioFsync.push_back(importTimes.back() / cpFsyncTimes.back());
    ratioSync.push_back(importTimes.back() / cpSyncTimes.back());
    ratioProcessor.push_back(importProcessor.back() / cpProcessor.back());
    std::printf("round %d: import %.2f s (processor %.2f s); cp -r %.2f s, + fsync of each copy %.2f s (processor "
                "%.2f s), + sync %.2f s; import/(cp+fsync) %.2f\n",
                round + 1, importTimes.back(), importProcessor.back(), cpTimes.back(), cpFsyncTimes.back(),
                cpProcessor.back(), cpSyncTimes.back(), ratioFsync.back());
    std::fflush(stdout);
  }
  megabytes = totalBytes >> 20;
  double mb = double(totalBytes) / double(1 << 20);
  const double importSeconds = median(importTimes);
  std::printf("medians of %d rounds (min / median / max for ratios)\n", rounds);
  std::printf("import-copy %lld MB: %.2f s (%.0f MB/s, flushed and verified)\n", megabytes, importSeconds,
              mb / importSeconds);
  std::printf("cp -r       %lld MB: %.2f s; + fsync of each copy %.2f s; + sync %.2f s\n", megabytes,
              median(cpTimes), median(cpFsyncTimes), median(cpSyncTimes));
  std::printf("processor seconds: import %.2f, cp -r + fsync %.2f\n", median(importProcessor), median(cpProcessor));
  std::printf("ratio import/(cp -r + fsync of each copy): %s\n", spread(ratioFsync).c_str());
  std::printf("ratio import/(cp -r + sync):               %s\n", spread(ratioSync).c_str());
  std::printf("ratio of processor time:                   %s\n", spread(ratioProcessor).c_str());
  QDir(work).removeRecursively();
  return 0;
}
