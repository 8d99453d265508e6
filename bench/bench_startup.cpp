// Start-up time of the application on a 10,000-media library: from process start to the
// main window shown, and to its source list filled, beside a plain SQLite open and count
// of the same library in the same run.
//   bench_startup              make the library with bench_library --make, then time
//   bench_startup DIR          time on the library already under the base folder DIR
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
#include <cstdio>

#include "bench/BenchLibrary.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/GlobalValues.h"
#include "src/project/src/window/AppDelegate.h"
#include "src/project/src/window/MainWindowController.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QTemporaryDir work;
  // The child keeps the library's defaults folder apart from its parent's.
  const QString base = bench::benchLibrary(argc, argv, work, "bench_startup");
  if (base.isEmpty()) return 1;
  if (argc <= 1) {
    // A fresh process, so that the figure starts at its launch.
    return QProcess::execute(QString::fromLocal8Bit(argv[0]), {base});
  }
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
  std::printf("start-up, 10,000 media (%d events): process start to main() %.0f ms, to window shown %.0f ms "
              "(target < 1000), to source list filled %.0f ms; sqlite3 open and count of the same library "
              "%.1f ms; ratio shown/reference %.0f\n",
              rows, atMain, shown, filled, reference, reference > 0 ? shown / reference : 0.0);
  delegate.requestQuit();
  return shown < 1000 ? 0 : 1;
}
