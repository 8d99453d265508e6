// Start-up time of the application on a 10,000-media library: from process start to the
// main window shown, and to its source list filled, beside a plain SQLite open and count
// of the same library in the same run; each round a fresh process, the figures given as
// min/median/max over the rounds.
//   bench_startup [--rounds N]       make the library with bench_library --make, then time
//   bench_startup DIR [--rounds N]   time on the library already under the base folder DIR
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/BenchLibrary.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/window/main/AppDelegate.h"
#include "src/project/src/window/main/MainWindowController.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"
#include "src/project/src/models/OrraNSTreeController.h"

namespace {

// Milliseconds since this process started (/proc/self/stat, field 22, in clock ticks).
double msSinceProcessStart() {
  QFile stat("/proc/self/stat");
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  QByteArray line = stat.readAll();
  QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  double startTicks = fields.value(19).toDouble();
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  return (now.tv_sec + now.tv_nsec / 1e9) * 1000.0 - startTicks * 1000.0 / sysconf(_SC_CLK_TCK);
}

double referenceMs(const QString& base) {
  QElapsedTimer t;
  t.start();
  sqlite3* db = nullptr;
  QByteArray path = (base + "/Database/Kestrani.sqlite3").toUtf8();
  if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
  int total = 0;
  for (const char* sql : {"SELECT count(*) FROM orra_project", "SELECT count(*) FROM orra_event",
                          "SELECT count(*) FROM orra_media", "SELECT title FROM orra_event",
                          "SELECT title FROM orra_project"}) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) total += sqlite3_column_int(s, 0) >= 0;
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return total > 0 ? t.nsecsElapsed() / 1e6 : -1;
}

struct Round {
  double atMain = 0, shown = 0, filled = 0, reference = 0;
  int rows = 0;
};

// One start-up in this process; prints its figures on one line for the parent.
int timeOneStartUp(int argc, char** argv, const QString& base) {
  UserDefaults::standard().setString(OrraBaseDirectoryKey, base);
  UserDefaults::standard().setString(kAcceptedEULAVersionKey, "1.0");

  double atMain = msSinceProcessStart();
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  AppDelegate delegate;
  if (!delegate.init() || !delegate.applicationDidFinishLaunching()) return 1;
  MainWindowController* window = delegate.mainWindow();
  while (!window->windowHandle() || !window->windowHandle()->isExposed()) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  double shown = msSinceProcessStart();
  while (window->buildingOutlineView()) {
    window->waitForLoaders();
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  double filled = msSinceProcessStart();
  int rows = window->sourceListModel()->rowCount(window->sourceListModel()->index(1, 0));
  double reference = referenceMs(base);
  std::printf("round %.1f %.1f %.1f %.2f %d\n", atMain, shown, filled, reference, rows);
  std::fflush(stdout);
  // Not the asking quit: the start-up filmstrip rows may still be listed.
  delegate.applicationWillTerminate();
  return 0;
}

std::vector<double> sorted(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}

QString spread(const std::vector<double>& values, int decimals = 0) {
  const std::vector<double> v = sorted(values);
  if (v.empty()) return QStringLiteral("-");
  const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  return QStringLiteral("%1/%2/%3")
      .arg(v.front(), 0, 'f', decimals)
      .arg(median, 0, 'f', decimals)
      .arg(v.back(), 0, 'f', decimals);
}

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // A child times one start-up on the library its parent names.
  if (argc == 3 && QByteArray(argv[1]) == "--child") {
    QTemporaryDir work;
    char* childArgv[] = {argv[0], argv[2], nullptr};
    const QString base = bench::benchLibrary(2, childArgv, work, "bench_startup");
    return timeOneStartUp(1, argv, base);
  }
  int rounds = 5;
  QStringList args;
  for (int i = 1; i < argc; ++i) {
    if (QByteArray(argv[i]) == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, atoi(argv[++i]));
    } else {
      args << QString::fromLocal8Bit(argv[i]);
    }
  }
  QTemporaryDir work;
  QByteArray dirArg = args.value(0).toLocal8Bit();
  char* parentArgv[] = {argv[0], dirArg.data(), nullptr};
  const QString base = bench::benchLibrary(args.isEmpty() ? 1 : 2, parentArgv, work, "bench_startup");
  if (base.isEmpty()) return 1;
  std::vector<Round> done;
  for (int r = 0; r < rounds; ++r) {
    // A fresh process each round, so that the figures start at its launch.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(argv[0]), {"--child", base});
    if (!child.waitForFinished(300000) || child.exitCode() != 0) {
      std::fprintf(stderr, "bench_startup: round %d failed\n", r + 1);
      return 1;
    }
    Round round;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
      if (!line.startsWith("round ")) continue;
      const QList<QByteArray> f = line.mid(6).split(' ');
      if (f.size() < 5) continue;
      round = {f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble(), f[4].toInt()};
    }
    if (round.rows == 0) {
      std::fprintf(stderr, "bench_startup: round %d gave no figures\n", r + 1);
      return 1;
    }
    std::printf("round %d: to main() %.0f ms, window shown %.0f ms, source list filled %.0f ms (%d events)\n", r + 1,
                round.atMain, round.shown, round.filled, round.rows);
    done.push_back(round);
  }
  std::vector<double> atMain, shown, filled, reference, ratio;
  for (const Round& r : done) {
    atMain.push_back(r.atMain);
    shown.push_back(r.shown);
    filled.push_back(r.filled);
    reference.push_back(r.reference);
    ratio.push_back(r.reference > 0 ? r.filled / r.reference : 0.0);
  }
  std::printf("start-up, 10,000 media (%d events), %d rounds, min/median/max: process start to main() %s ms, "
              "to window shown %s ms, to source list filled %s ms (target < 1000); sqlite3 open and count of the "
              "same library %s ms; ratio filled/reference %s\n",
              done.front().rows, rounds, qPrintable(spread(atMain)), qPrintable(spread(shown)),
              qPrintable(spread(filled)), qPrintable(spread(reference, 1)), qPrintable(spread(ratio)));
  return 0;
}
