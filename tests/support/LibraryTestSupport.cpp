// Fixtures, resources, fixture cards and byte comparison for the library tests.
#include "support/LibraryTestSupport.h"

#include <errno.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

#include <QDir>
#include <QProcess>
#include <string>
#include <vector>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/RecordStore.h"
#include "support/TestMedia.h"

namespace {

// Before any test: a fixed time zone with summer time, the user defaults in
// a folder of their own (never the user's), the scripts from the source tree.
const bool gEnvironment = [] {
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

namespace {
// Runs a program with an argument list and answers its exit status (-1 when
// it did not run or end normally). posix_spawn rather than QProcess, so that
// threaded test programs may use it too.
int runProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

QString makeCard(const QString& parent, const QString& name) {
  QString root = parent + '/' + name;
  if (runProgram({"bash", testmedia::path("card/make-card.sh"), root.toStdString()}) != 0) {
    ADD_FAILURE() << "make-card.sh failed for " << root.toStdString();
    return QString();
  }
  return root;
}

bool sameBytes(const QString& a, const QString& b) {
  return runProgram({"cmp", "-s", a.toStdString(), b.toStdString()}) == 0;
}
}  // namespace librarytest

void LibraryTest::SetUp() {
  (void)gEnvironment;
  base_ = QString::fromStdString(testmedia::tempDir("library"));
  QDir().mkpath(base_ + "/Database");
  UserDefaults::standard().setString("BaseDirectory", base_);
  RecordStore::sharedManager().forgetDatabaseFilepath();
  Bundle::setResourcesDirectory(KESTRANI_RESOURCES);
}

void LibraryTest::TearDown() {
  RecordStore::sharedManager().forgetDatabaseFilepath();
  QDir(base_).removeRecursively();
}

QString LibraryTest::databasePath() const { return base_ + "/Database/Kestrani.sqlite3"; }

QString LibraryTest::cliOn(const QString& file, const QString& sql) {
  QProcess p;
  // Waits out a writer's lock (an importer still running) instead of failing at once.
  p.start("sqlite3", {"-batch", "-cmd", ".timeout 10000", file, sql});
  EXPECT_TRUE(p.waitForFinished(30000));
  QByteArray err = p.readAllStandardError();
  EXPECT_TRUE(err.isEmpty()) << err.constData() << " for " << sql.toStdString();
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void LibraryTest::reopen() { RecordStore::sharedManager().resetDatabase(); }
