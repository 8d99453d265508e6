// The relaunch waiter starts the stand-in application again with its argument list, only once the old process has ended.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "support/TestMedia.h"

extern char** environ;

namespace {

// Runs the stand-in's old process to its end; answers its exit status.
int runOld(const QString& dir, int polls, int pollMs, const std::vector<std::string>& tags) {
  std::vector<std::string> args = {testmedia::besideProgram(KESTRANI_RELAUNCH_STAND_IN), "old", dir.toStdString(), std::to_string(polls),
                                   std::to_string(pollMs)};
  args.insert(args.end(), tags.begin(), tags.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The new process's record, once it appears (empty after ms).
QString waitForRecord(const QString& path, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) return QString::fromUtf8(f.readAll());
    usleep(20 * 1000);
  }
  return QString();
}

}  // namespace

TEST(RelaunchTest, StartsTheArgumentListOnlyAfterTheOldProcessEnded) {
  QTemporaryDir dir;
  ASSERT_EQ(runOld(dir.path(), 3000, 200, {"a"}), 0);
  EXPECT_EQ(waitForRecord(dir.path() + "/new-a", 5000),
            "after\nLAUNCH_PATH=/opt/Kestrani\n[two words]\n[]\n[--x]\n");
}

TEST(RelaunchTest, ALaterRequestCancelsTheEarlierWaiter) {
  QTemporaryDir dir;
  ASSERT_EQ(runOld(dir.path(), 3000, 200, {"first", "second"}), 0);
  EXPECT_FALSE(waitForRecord(dir.path() + "/new-second", 5000).isEmpty());
  usleep(300 * 1000);
  EXPECT_FALSE(QFile::exists(dir.path() + "/new-first"));
}

TEST(RelaunchTest, AWaiterThatGivesUpStartsNothing) {
  QTemporaryDir dir;
  // Three polls of 50 ms end long before the old process's 700 ms.
  ASSERT_EQ(runOld(dir.path(), 3, 50, {"late"}), 0);
  usleep(500 * 1000);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old-ended"});
}
