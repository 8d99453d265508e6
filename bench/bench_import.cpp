// Import by copying a folder of clips into a library, beside `cp -r` of the same files, on the same disk.
//   bench_import [--mb N] [--dir FOLDER]   (default 2048 MB below $TMPDIR or /tmp)
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/ImportManager.h"
#include "src/project/src/OrraMedia.h"
#include "src/project/src/RecordStore.h"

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

}  // namespace

int main(int argc, char** argv) {
  long long megabytes = 2048;
  QString parent = QString::fromLocal8Bit(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--mb")) megabytes = std::atoll(argv[i + 1]);
    if (!std::strcmp(argv[i], "--dir")) parent = QString::fromLocal8Bit(argv[i + 1]);
  }
  QString work = parent + QString("/kestrani-bench-import-%1").arg(::getpid());
  QString source = work + "/card/PRIVATE/AVCHD/BDMV/STREAM";
  QDir().mkpath(source);
  QDir().mkpath(work + "/library/Database");

  // Clips of 256 MB (the last one shorter), random bytes written at run time.
  const long long clipBytes = 256ll << 20;
  long long left = megabytes << 20;
  std::mt19937_64 random(5);
  std::vector<unsigned long long> block(1 << 17);
  QList<std::shared_ptr<OrraMedia>> media;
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
    auto m = OrraMedia::create();
    m->setFileName(path);
    m->setTitle(QFileInfo(path).fileName());
    m->setFileSize(size);
    m->setDateFilesystem(QFileInfo(path).lastModified());
    m->setMediaType(1);
    media.append(m);
  }
  run({"sync"});

  UserDefaults::standard().setString("BaseDirectory", work + "/library");
  UserDefaults::standard().setString("ScratchDirectory", work + "/scratch");
  UserDefaults::standard().setInteger("OrraImportAutoSplitEvents", 0);
  RecordStore::sharedManager().forgetDatabaseFilepath();

  evict(media);
  auto t0 = std::chrono::steady_clock::now();
  if (run({"cp", "-r", (work + "/card").toStdString(), (work + "/cp-copy").toStdString()}) != 0) return 1;
  double cpSeconds = seconds(t0);
  t0 = std::chrono::steady_clock::now();
  run({"sync"});
  double syncSeconds = seconds(t0);

  evict(media);
  t0 = std::chrono::steady_clock::now();
  ImportManager().doImportFile(media, "Bench", false, true, false);
  double importSeconds = seconds(t0);
  // A copy that failed would make the import look fast: every byte must be there.
  long long importedBytes = 0;
  int importedFiles = 0;
  QDirIterator it(work + "/library/Library", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    importedBytes += it.fileInfo().size();
    ++importedFiles;
  }
  if (importedFiles != media.size() || importedBytes != (megabytes << 20)) {
    std::fprintf(stderr, "the import copied %d files, %lld bytes\n", importedFiles, importedBytes);
    return 1;
  }

  double mb = double(megabytes);
  std::printf("import-copy %lld MB: %.2f s (%.0f MB/s, flushed and verified)\n", megabytes, importSeconds,
              mb / importSeconds);
  std::printf("cp -r       %lld MB: %.2f s (%.0f MB/s); with sync %.2f s\n", megabytes, cpSeconds, mb / cpSeconds,
              cpSeconds + syncSeconds);
  std::printf("ratio import/cp: %.2f   import/(cp+sync): %.2f\n", importSeconds / cpSeconds,
              importSeconds / (cpSeconds + syncSeconds));
  QDir(work).removeRecursively();
  return 0;
}
