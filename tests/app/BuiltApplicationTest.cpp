// Starts the built application on a fresh account and checks that movie information reaches its library
// through the helper the build placed for it, and that the helper ends with the application.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <string>

#include "support/TestMedia.h"

namespace {

using namespace std::chrono_literals;

// Width and height in pixels, fps as whole frames a second (truncated), duration in milliseconds;
// every field stays 0 when nothing fills it.
struct Stored {
  int width = 0, height = 0, fps = 0, duration = 0;
};

// What ffprobe recorded of a clip: its video stream's size and frame rate, the container's duration.
Stored probed(const std::string& clip) {
  // The recorded probe sits beside the clip with its extension replaced, so
  // "movies/mp4_320x240_noaudio.mp4" is read from "movies/mp4_320x240_noaudio.ffprobe.json".
  std::string json = clip.substr(0, clip.find_last_of('.')) + ".ffprobe.json";
  QFile file(QString::fromStdString(testmedia::path(json)));
  file.open(QIODevice::ReadOnly);
  QJsonObject probe = QJsonDocument::fromJson(file.readAll()).object();
  Stored s;
  // Only video streams fill the size and rate; if several are present, the last one wins.
  for (const QJsonValue& v : probe["streams"].toArray()) {
    QJsonObject stream = v.toObject();
    if (stream["codec_type"].toString() != "video") continue;
    s.width = stream["width"].toInt();
    s.height = stream["height"].toInt();
    QStringList rate = stream["r_frame_rate"].toString().split('/');
    // The rate is a fraction cut to an integer, so "30000/1001" gives 29.
    s.fps = int(rate[0].toDouble() / rate[1].toDouble());
  }
  // ffprobe gives the duration as seconds in a string; "2.500000" becomes 2500 ms after rounding.
  s.duration = int(std::lround(probe["format"].toObject()["duration"].toString().toDouble() * 1000));
  return s;
}

// The library's movies by file name, read with SQLite as any program could.
std::map<std::string, Stored> storedMovies(const QString& database) {
  std::map<std::string, Stored> out;
  sqlite3* db = nullptr;
  // A failed open can still leave a handle to close; the empty map makes the caller's polling loop
  // try again later.
  if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  // The application may be writing the library meanwhile, so a locked database is waited on for up
  // to 2 s instead of failing the read.
  sqlite3_busy_timeout(db, 2000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT file_name, resolution_x, resolution_y, fps, duration FROM orra_media", -1, &st,
                         nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      // Rows are keyed by the base name of the stored path so they match the test's clip names; a
      // NULL name goes under "", and a repeated name overwrites the earlier row.
      out[name ? QFileInfo(QString::fromUtf8(name)).fileName().toStdString() : ""] =
          Stored{sqlite3_column_int(st, 1), sqlite3_column_int(st, 2), sqlite3_column_int(st, 3),
                 sqlite3_column_int(st, 4)};
    }
  }
  // Finalizing a null statement is a no-op, so this also covers a failed prepare.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// The helper processes whose parent is the process.
std::vector<pid_t> helpersOf(pid_t parent) {
  std::vector<pid_t> out;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool number = false;
    pid_t pid = entry.toInt(&number);
    if (!number) continue;
    std::ifstream in("/proc/" + entry.toStdString() + "/stat");
    std::string line;
    std::getline(in, line);
    // The command name in parentheses may itself hold spaces or ')', so the state and parent
    // fields are read after the last ')'.
    size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(OrraQTHelper)") == std::string::npos) continue;
    int ppid = 0;
    char state;
    // Zombies are left out, since they have already ended.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z') {
      out.push_back(pid);
    }
  }
  return out;
}

bool running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  size_t close = line.rfind(')');
  // The state letter follows ") "; a process that is gone leaves an empty line and counts as not
  // running.
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

TEST(BuiltApplication, MovieInformationArrivesThroughItsOwnHelper) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString root = home.path();
  QDir().mkpath(root + "/home");
  QDir().mkpath(root + "/config/Kestrani");
  QDir().mkpath(root + "/clips");
  // A new account that has accepted the agreement, and nothing else.
  {
    QFile defaults(root + "/config/Kestrani/UserDefaults.json");
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"AcceptedEULAVersion": "1.0"})");
  }
  const std::string clips[] = {"movies/mov_640x360_ipb_pcm_s16le.mov", "movies/mp4_320x240_noaudio.mp4"};
  for (const std::string& clip : clips) {
    QString name = QFileInfo(QString::fromStdString(clip)).fileName();
    ASSERT_TRUE(QFile::copy(QString::fromStdString(testmedia::path(clip)), root + "/clips/" + name));
  }

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", root + "/home");
  env.insert("XDG_CONFIG_HOME", root + "/config");
  env.insert("XDG_STATE_HOME", root + "/state");
  env.insert("XDG_DATA_HOME", root + "/data");
  env.insert("XDG_CACHE_HOME", root + "/cache");
  env.remove("XDG_VIDEOS_DIR");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("KESTRANI_TEST_BATCH_IMPORT", root + "/clips");
  QProcess app;
  app.setProcessEnvironment(env);
  app.setProgram(QString::fromStdString(testmedia::besideProgram(KESTRANI_APP)));
  app.start();
  ASSERT_TRUE(app.waitForStarted(10000)) << app.errorString().toStdString();
  const pid_t appPid = static_cast<pid_t>(app.processId());

  std::map<std::string, Stored> stored;
  QString database;
  std::vector<pid_t> helpers;
  // Polls every 200 ms for up to 90 s, stopping early if the application exits or both clips have
  // rows with a width.
  auto end = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < end && app.state() == QProcess::Running) {
    // The helpers are recorded while the application is alive, because once it is killed their
    // parent changes and helpersOf would no longer find them.
    if (helpers.empty()) helpers = helpersOf(appPid);
    if (database.isEmpty()) {
      // The database is searched for anywhere under the fake home, since the test does not fix its
      // folder.
      QDirIterator it(root + "/home", {"Kestrani.sqlite3"}, QDir::Files, QDirIterator::Subdirectories);
      if (it.hasNext()) database = it.next();
    }
    if (!database.isEmpty()) {
      stored = storedMovies(database);
      // Both clips must be present and every row must have a nonzero width, so rows that exist but
      // are not yet filled keep the loop waiting.
      bool all = stored.size() >= 2;
      for (auto& [name, s] : stored) all = all && s.width > 0;
      if (all) break;
    }
    QThread::msleep(200);
  }
  // An exit during the wait fails here and reports what the application wrote to stderr.
  ASSERT_EQ(app.state(), QProcess::Running) << app.readAllStandardError().toStdString();
  for (const std::string& clip : clips) {
    const std::string name = clip.substr(clip.find_last_of('/') + 1);
    ASSERT_TRUE(stored.count(name)) << name << " not in the library " << database.toStdString();
    Stored want = probed(clip), got = stored[name];
    EXPECT_EQ(got.width, want.width) << name;
    EXPECT_EQ(got.height, want.height) << name;
    EXPECT_EQ(got.fps, want.fps) << name;
    EXPECT_EQ(got.duration, want.duration) << name;
  }
  ASSERT_FALSE(helpers.empty()) << "no helper was started by the application";

  // Killed without a chance to stop its helper: the helper notices and ends.
  ::kill(appPid, SIGKILL);
  // Reaps the killed application; what follows waits only on the helpers.
  app.waitForFinished(10000);
  auto gone = std::chrono::steady_clock::now() + 10s;
  bool anyRunning = true;
  // Each recorded helper is checked every 50 ms for up to 10 s; the loop ends once none of them is
  // running.
  while (anyRunning && std::chrono::steady_clock::now() < gone) {
    anyRunning = false;
    for (pid_t pid : helpers) anyRunning = anyRunning || running(pid);
    if (anyRunning) QThread::msleep(50);
  }
  EXPECT_FALSE(anyRunning) << "the helper outlived the application";
}

}  // namespace
