// Fixtures, resources, fixture cards and byte comparison for the library tests.
#include "support/LibraryTestSupport.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <string>
#include <vector>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/managers/DatabaseManager.h"
#include "src/project/src/managers/EventProjectManager.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/posters/OrraMediaPoster.h"
#include "src/project/src/store/RecordStore.h"
#include "src/project/src/store/StoredRecord.h"
#include "support/TestMedia.h"

namespace {

// Before any test: a fixed time zone with summer time, the user defaults in
// a folder of their own (never the user's), the scripts from the source tree.
const bool gEnvironment = [] {
  // Runs once during static initialization, before any test.
  setenv("TZ", "Europe/Paris", 1);
  tzset();
  std::string config = testmedia::tempDir("library-config");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  Bundle::setResourcesDirectory(KESTRANI_RESOURCES);
  return true;
}();

}  // namespace

namespace librarytest {
QString fixture(const QString& name) { return QStringLiteral(KESTRANI_LIBRARY_FIXTURES) + '/' + name; }
QString resourcesFolder() { return QStringLiteral(KESTRANI_RESOURCES); }

// forId takes the first day, so posters built for different first days get different ids. The
// range runs from 9:00 on firstDay to 18:00 on lastDay in May 2009.
std::shared_ptr<OrraMediaPoster> eventPoster(const QString& title, int firstDay, int lastDay, int count) {
  auto p = std::make_shared<OrraMediaPoster>();
  p->setTitle(title);
  p->forEvent = true;
  p->forId = firstDay;
  p->numberMedia = count;
  p->dateFrom = QDateTime(QDate(2009, 5, firstDay), QTime(9, 0));
  p->dateTo = QDateTime(QDate(2009, 5, lastDay), QTime(18, 0));
  return p;
}

// Never saved; the title is the file name, and the file date is noon on that day of March 2009.
std::shared_ptr<OrraMedia> unsavedMedia(const QString& file, int type, int day, qint64 size) {
  auto m = OrraMedia::create();
  m->setFileName(file);
  m->setTitle(file);
  m->setMediaType(type);
  m->setDateFilesystem(QDateTime(QDate(2009, 3, day), QTime(12, 0)));
  m->setFileSize(QVariant(size));
  return m;
}

// The event is saved first so that it has a key for its folder and for the media's event id. Each
// file is written with four bytes, and a second save stores the filled media list.
std::shared_ptr<OrraEvent> internalEvent(const QString& title, int day, const QStringList& files) {
  auto e = OrraEvent::create();
  e->setTitle(title);
  e->setInternal(true);
  e->setDateFrom(QDateTime(QDate(2009, 3, day), QTime(9, 0)));
  e->setMedialist(OrraEvent::MediaList());
  EXPECT_TRUE(e->save());
  const QString folder = EventProjectManager::createEventArea(*e);
  for (const QString& file : files) {
    QFile f(folder + '/' + file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("clip");
    f.close();
    auto m = OrraMedia::create();
    m->setFileName(file);
    m->setTitle(file);
    m->setMediaType(1);
    m->setEventId(e->orraEventId());
    EXPECT_TRUE(m->save());
    e->addMediaItem(m, false);
  }
  EXPECT_TRUE(e->save());
  return e;
}


namespace {
// Runs a program with an argument list and answers its exit status (-1 when
// it did not run or end normally). posix_spawn rather than QProcess, so that
// threaded test programs may use it too.
int runProgram(const std::vector<std::string>& arguments) {
  // The argv pointers point into the strings of arguments, so arguments must outlive the spawn.
  // posix_spawnp looks the program up in PATH.
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child killed by a signal answers -1 as well.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

int runCapturing(const std::vector<std::string>& arguments, std::string& out, std::string& err) {
  out.clear();
  err.clear();
  int outPipe[2], errPipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child, except where dup2 makes them its stdout and
  // stderr.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return -1;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write ends so that a read reports end of file once the child has exited.
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned == 0) {
    // Both pipes drained together, so neither stream can stall the child.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int openPipes = 2;
    while (openPipes > 0) {
      // Waits without a time limit and retries when interrupted. Any other poll error stops the
      // draining and leaves the output as read so far.
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        // A finished pipe's fd is set to -1, which poll ignores.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          fds[i].fd = -1;
          --openPipes;
        }
      }
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  // A failed spawn still closes the read ends before answering -1.
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QString makeCard(const QString& parent, const QString& name) {
  QString root = parent + '/' + name;
  // If the script fails, the test is marked failed without stopping it, and an empty path is
  // answered.
  if (runProgram({"bash", testmedia::path("card/make-card.sh"), root.toStdString()}) != 0) {
    ADD_FAILURE() << "make-card.sh failed for " << root.toStdString();
    return QString();
  }
  return root;
}

bool sameBytes(const QString& a, const QString& b) {
  // cmp -s exits 0 only for identical files. Differences, errors or a program that did not run all
  // answer false.
  return runProgram({"cmp", "-s", a.toStdString(), b.toStdString()}) == 0;
}

ReadOnlyPath::ReadOnlyPath(const QString& path) : path_(path) {
  struct stat st {};
  if (stat(path.toUtf8().constData(), &st) != 0) {
    why_ = "no such path";
    return;
  }
  // For someone other than root, the write bits are cleared and the old mode is kept to restore
  // later, for example 0644 becomes 0444.
  if (geteuid() != 0) {
    mode_ = st.st_mode & 07777;
    ok_ = chmod(path.toUtf8().constData(), mode_ & ~0222u) == 0;
    if (!ok_) why_ = "chmod failed";
    return;
  }
  std::string out, err;
  // Root is not held back by mode bits, so the immutable flag is set instead.
  immutable_ = runCapturing({"chattr", "+i", path.toStdString()}, out, err) == 0;
  ok_ = immutable_;
  if (!ok_) why_ = "running as root, and chattr +i is not available here: " + err;
}

ReadOnlyPath::~ReadOnlyPath() {
  // Only a change that succeeded is undone, and it is undone the same way it was made.
  if (!ok_) return;
  if (immutable_) {
    std::string out, err;
    runCapturing({"chattr", "-i", path_.toStdString()}, out, err);
  } else {
    chmod(path_.toUtf8().constData(), mode_);
  }
}
}  // namespace librarytest

void LibraryTest::SetUp() {
  (void)gEnvironment;
  base_ = QString::fromStdString(testmedia::tempDir("library"));
  QDir().mkpath(base_ + "/Database");
  UserDefaults::standard().setString("BaseDirectory", base_);
  // Makes the store forget its cached database path so that it takes this test's BaseDirectory.
  RecordStore::sharedManager().forgetDatabaseFilepath();
  Bundle::setResourcesDirectory(KESTRANI_RESOURCES);
}

void LibraryTest::TearDown() {
  // The store forgets the path before the folder is deleted.
  RecordStore::sharedManager().forgetDatabaseFilepath();
  QDir(base_).removeRecursively();
}

QString LibraryTest::databasePath() const { return base_ + "/Database/Kestrani.sqlite3"; }

QString LibraryTest::cliOn(const QString& file, const QString& sql) {
  std::string out, err;
  // Waits out a writer's lock (an importer still running) instead of failing at once.
  EXPECT_GE(librarytest::runCapturing({"sqlite3", "-batch", "-cmd", ".timeout 10000", file.toStdString(), sql.toStdString()}, out, err), 0)
      << "sqlite3 did not run for " << sql.toStdString();
  EXPECT_TRUE(err.empty()) << err << " for " << sql.toStdString();
  return QString::fromStdString(out).trimmed();
}

void LibraryTest::reopen() { RecordStore::sharedManager().resetDatabase(); }

bool LibraryTest::openLibrary() {
  // The record locks are set up even when the initialization fails.
  const bool ready = bool(DatabaseManager().initDatabase());
  StoredRecord::initLocks();
  return ready;
}
