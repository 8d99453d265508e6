// The thumbnail browser on a 10,000-media library with an event of 2,000 clips: the time
// from selecting the event to its first screen shown (items laid out, the visible posters
// decoded and drawn) and the main thread's longest stall while scrolling through it, beside
// a plain SQLite read of the same rows and a one-thread decode of the same posters.
//   bench_browser              make the library with bench_library --make, then time
//   bench_browser DIR          time on the library already under the base folder DIR
//                              (its first event is made the event of 2,000 clips)
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <cstdio>

#include "bench/BenchLibrary.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/window/main/AppDelegate.h"
#include "src/project/src/window/browser/ImageBrowserController.h"
#include "src/project/src/window/browser/ImageBrowserDelegate.h"
#include "src/project/src/models/ImageBrowserModel.h"
#include "src/project/src/window/main/MainToolbar.h"
#include "src/project/src/window/main/MainWindowController.h"
#include "src/project/src/window/sourcelist/SourceListController.h"
#include "src/project/src/models/OrraNSTreeController.h"
#include "src/project/src/models/PosterCache.h"

namespace {

// The event's size: makeLargeEvent puts this many clips in event 1, referenceMs expects this many
// rows, and main waits for the browser to hold this many items.
constexpr int kClips = 2000;

// Runs one or more SQL statements; on failure it prints the statement and SQLite's message (or "?"
// when none came back), frees the message and answers false.
bool exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "bench_browser: %s: %s\n", sql, error ? error : "?");
  sqlite3_free(error);
  return false;
}

// Event 1 takes the first 2,000 clips; each clip gets a real poster file.
bool makeLargeEvent(const QString& base) {
  // The library's database is opened read-write, as the event's membership is rewritten in place
  // before the application starts.
  sqlite3* db = nullptr;
  QByteArray path = (base + "/Database/Kestrani.sqlite3").toUtf8();
  if (sqlite3_open(path.constData(), &db) != SQLITE_OK) return false;
  // In one transaction, clears any memberships of clips 1 to 2000, lists them under event 1 with
  // array_index pk - 1 (clip 1 at index 0) and sets each one's event_id to '1'; running it twice
  // on the same base leaves the same rows.
  QByteArray sql = QString("BEGIN; DELETE FROM orra_event_medialist WHERE fk <= %1; "
                           "INSERT INTO orra_event_medialist (parent_pk, array_index, fk, fk_table_name) "
                           "SELECT 1, pk - 1, pk, 'orra_media' FROM orra_media WHERE pk <= %1; "
                           "UPDATE orra_media SET event_id = '1' WHERE pk <= %1; COMMIT;")
                       .arg(kClips)
                       .toUtf8();
  bool ok = exec(db, sql.constData());
  sqlite3_close(db);
  // The database is closed before the result is checked, so a failed script does not leave the
  // handle open.
  if (!ok) return false;
  // One 270x152 gradient image, encoded once as JPEG at quality 90, is written as every clip's
  // poster, so each poster costs the same to decode.
  QImage poster(270, 152, QImage::Format_RGB32);
  for (int y = 0; y < poster.height(); ++y)
    for (int x = 0; x < poster.width(); ++x) poster.setPixel(x, y, qRgb(x, y, (x * y) & 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!poster.save(&buffer, "JPG", 90)) return false;
  for (int pk = 1; pk <= kClips; ++pk) {
    // Posters go to Cache/Thumbnails/<pk>/<pk>.jpg under the base, e.g. clip 7 gets
    // Cache/Thumbnails/7/7.jpg; referenceMs reads the same paths.
    QString folder = QString("%1/Cache/Thumbnails/%2").arg(base).arg(pk);
    QDir().mkpath(folder);
    QFile file(QString("%1/%2.jpg").arg(folder).arg(pk));
    // A short write counts as a failure, as does an open that fails.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return false;
  }
  return true;
}

// The reference: the event's rows with plain SQL and the first screen's posters decoded on one thread.
double referenceMs(const QString& base, int visible) {
  // The timer covers opening the database, reading every row and decoding the posters, giving one
  // total in milliseconds.
  QElapsedTimer t;
  t.start();
  sqlite3* db = nullptr;
  QByteArray path = (base + "/Database/Kestrani.sqlite3").toUtf8();
  if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
  sqlite3_stmt* s = nullptr;
  // Joins each membership of event 1 to its media row and, where one matches, the thumbnail row
  // whose pk is the integer read from the 15th character of the media's orra_thumbnail text
  // onward.
  sqlite3_prepare_v2(db,
                     "SELECT m.*, t.* FROM orra_event_medialist l JOIN orra_media m ON m.pk = l.fk "
                     "LEFT JOIN orra_thumbnail t ON t.pk = CAST(substr(m.orra_thumbnail, 15) AS INTEGER) "
                     "WHERE l.parent_pk = 1 ORDER BY l.array_index",
                     -1, &s, nullptr);
  int rows = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    // Each column is fetched as UTF-16 text so the reference pays for converting every value, not
    // only for stepping the rows.
    for (int c = 0; c < sqlite3_column_count(s); ++c) sqlite3_column_text16(s, c);
    ++rows;
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  // Only the first `visible` clips' posters are decoded, on this thread, matching the count the
  // browser showed on its first screen.
  for (int pk = 1; pk <= visible; ++pk) QImageReader(QString("%1/Cache/Thumbnails/%2/%2.jpg").arg(base).arg(pk)).read();
  // -1 marks a read that did not yield exactly kClips rows; main then prints the ratio as 0.
  return rows == kClips ? t.nsecsElapsed() / 1e6 : -1;
}

// CPU time of the calling thread in milliseconds; StallMeter and the scroll loop subtract two
// readings to find the main thread's own work over a span.
double threadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The longest time the main thread went without turning its event loop, on
// the wall clock and in the main thread's own CPU time (on a loaded machine
// the first also counts the time others had the processor).
class StallMeter : public QObject {
 public:
  // A 1 ms precise timer whose every firing records the gap since the previous one; it fires only
  // when the event loop turns, so a long gap is a held-up loop.
  StallMeter() {
    timer_.setInterval(1);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
      double now = clock_.nsecsElapsed() / 1e6;
      double cpu = threadCpuMs();
      // With BENCH_DEBUG set, each gap over 30 ms is printed as it happens.
      if (getenv("BENCH_DEBUG") && now - last_ > 30)
        std::fprintf(stderr, "stall %.1f ms (cpu %.1f) at %.0f ms\n", now - last_, cpu - lastCpu_, now);
      longest_ = std::max(longest_, now - last_);
      longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
      last_ = now;
      lastCpu_ = cpu;
    });
  }
  // Resets both baselines and both maxima, so one meter serves the selection span and then the
  // scrolling span; last_ is 0 because clock_ restarts here.
  void start() {
    clock_.start();
    last_ = 0;
    longest_ = 0;
    lastCpu_ = threadCpuMs();
    longestCpu_ = 0;
    timer_.start();
  }
  // Answers the longest wall-clock gap in ms; longestCpu() gives the CPU counterpart for the same
  // span until the next start().
  double stop() {
    timer_.stop();
    return longest_;
  }
  double longestCpu() const { return longestCpu_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = 0, longest_ = 0, lastCpu_ = 0, longestCpu_ = 0;
};

// The one-minute load average, or -1 when it cannot be read, printed so a slow result can be read
// against the machine's load.
double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Turns the event loop for `ms` milliseconds, each call processing events for at most 2 ms, so
// timers, loaders and paints run meanwhile.
void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 2);
}

// The rows whose cells are in the viewport.
QList<int> visibleRows(QListView* view) {
  // Asks for every row's rectangle, so the cost grows with the row count; rows with an invalid
  // rectangle are left out.
  QList<int> rows;
  const int count = view->model()->rowCount();
  for (int row = 0; row < count; ++row) {
    QRect r = view->visualRect(view->model()->index(row, 0));
    if (r.isValid() && r.intersects(view->viewport()->rect())) rows.append(row);
  }
  return rows;
}

// True when every given row's poster is cached at the delegate's current image area; an empty list
// gives true, which the caller guards against.
bool postersReady(ImageBrowserController* browser, const QList<int>& rows) {
  const QSize area = browser->delegate()->imageArea();
  for (int row : rows) {
    if (!browser->posterCache()->contains(browser->items()[row].posterPath, area)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display, Qt is sent to the offscreen platform; the final 0 keeps any QT_QPA_PLATFORM
  // already set.
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Holds the redirected home and XDG folders and, when no DIR is given, the made library; it is
  // removed when main returns.
  QTemporaryDir work;
  const QString base = bench::benchLibrary(argc, argv, work, "bench_browser");
  if (base.isEmpty()) return 1;
  QElapsedTimer total;
  total.start();
  auto phase = [&](const char* what) {
    if (getenv("BENCH_DEBUG")) std::fprintf(stderr, "[%lld ms] %s\n", static_cast<long long>(total.elapsed()), what);
  };
  QApplication app(argc, argv);
  // Closing windows must not end the run; it ends through requestQuit.
  QApplication::setQuitOnLastWindowClosed(false);
  if (!makeLargeEvent(base)) {
    std::fprintf(stderr, "bench_browser: cannot make the event of %d clips under %s\n", kClips, qPrintable(base));
    return 1;
  }
  phase("library reshaped");
  // Points the application at the base folder and records an accepted EULA version before the
  // delegate starts.
  UserDefaults::standard().setString(OrraBaseDirectoryKey, base);
  UserDefaults::standard().setString(kAcceptedEULAVersionKey, "1.0");

  AppDelegate delegate;
  // The && order calls applicationDidFinishLaunching only after init succeeds.
  if (!delegate.init() || !delegate.applicationDidFinishLaunching()) return 1;
  MainWindowController* window = delegate.mainWindow();
  window->resize(1200, 760);
  // Waits on the loaders, then turns the loop so their results are applied, until the outline
  // reports it is built.
  while (window->buildingOutlineView()) {
    window->waitForLoaders();
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  phase("source list built");
  spin(1200);  // the start-up view (the events' posters)
  window->waitForLoaders();
  spin(100);

  phase("start-up view loaded");
  OrraNSTreeController* tree = window->sourceListModel();
  // Top-level row 1 is taken as the events group; its child whose OrraIdRole is 1 is the event
  // made by makeLargeEvent, the last match winning.
  QModelIndex events = tree->index(1, 0);
  QModelIndex large;
  for (int i = 0; i < tree->rowCount(events); ++i) {
    QModelIndex child = tree->index(i, 0, events);
    if (child.data(OrraNSTreeController::OrraIdRole).toInt() == 1) large = child;
  }
  if (!large.isValid()) {
    std::fprintf(stderr, "bench_browser: no event 1 in the source list\n");
    return 1;
  }
  ImageBrowserController* browser = window->mainImageBrowserController();
  QListView* view = browser->view();

  // The meter and the clock start just before the selection, so both cover the whole switch to the
  // event.
  StallMeter meter;
  meter.start();
  QElapsedTimer clock;
  clock.start();
  window->outlineView()->selectionModel()->setCurrentIndex(large, QItemSelectionModel::ClearAndSelect);
  if (getenv("BENCH_DEBUG")) {
    auto n = window->sourceList()->selectedBaseNode();
    std::fprintf(stderr, "selected %s url <%s> id %d\n", n ? qPrintable(n->title) : "-", n ? qPrintable(n->urlString) : "",
                 n ? n->orraId.toInt() : -1);
  }
  double itemsMs = -1;
  QList<int> rows;
  // Waits up to 30 s (5 s with BENCH_DEBUG) for all 2,000 items outside poster display mode, then
  // for every visible row's poster to be cached; itemsMs is taken on the first turn that sees the
  // full count.
  while (clock.elapsed() < (getenv("BENCH_DEBUG") ? 5000 : 30000)) {
    QApplication::processEvents(QEventLoop::AllEvents, 1);
    if (browser->items().size() != kClips || browser->posterDisplayMode()) continue;
    if (itemsMs < 0) itemsMs = clock.nsecsElapsed() / 1e6;
    rows = visibleRows(view);
    if (!rows.isEmpty() && postersReady(browser, rows)) break;
  }
  // A synchronous repaint so the first-screen time includes drawing the posters, not only caching
  // them.
  view->viewport()->repaint();
  double firstScreenMs = clock.nsecsElapsed() / 1e6;
  double selectStall = meter.stop();
  double selectStallCpu = meter.longestCpu();
  // rows stays empty when the items never arrived, so this catches the timed-out wait.
  if (rows.isEmpty()) {
    std::fprintf(stderr, "bench_browser: the event never showed (%lld items, posters %d)\n",
                 static_cast<long long>(browser->items().size()), int(browser->posterDisplayMode()));
    return 1;
  }

  if (getenv("BENCH_DEBUG")) {
    for (int i = 0; i < 3; ++i) {
      QElapsedTimer t;
      t.start();
      view->viewport()->repaint();
      std::fprintf(stderr, "viewport repaint %.1f ms\n", t.nsecsElapsed() / 1e6);
      t.restart();
      window->repaint();
      std::fprintf(stderr, "window repaint %.1f ms\n", t.nsecsElapsed() / 1e6);
      t.restart();
      window->mainToolbar()->validate();
      std::fprintf(stderr, "tool bar validation %.1f ms\n", t.nsecsElapsed() / 1e6);
    }
  }
  // Scrolling: the whole list, a screen's third at a time, at about 60 frames a second.
  QScrollBar* bar = view->verticalScrollBar();
  // A third of the viewport per step, at least one pixel: a 600-pixel viewport scrolls 200 pixels,
  // and with the 16 ms spin after each step that is about 60 steps a second.
  const int step = std::max(1, view->viewport()->height() / 3);
  int frames = 0;
  meter.start();
  double longestSet = 0;
  for (int value = 0; value <= bar->maximum(); value += step, ++frames) {
    // The CPU time of setValue alone is kept apart from the work done during the spin that
    // follows.
    double before = threadCpuMs();
    bar->setValue(value);
    longestSet = std::max(longestSet, threadCpuMs() - before);
    spin(16);
  }
  if (getenv("BENCH_DEBUG")) std::fprintf(stderr, "longest scroll-bar step %.1f ms of CPU\n", longestSet);
  double scrollStall = meter.stop();
  double scrollStallCpu = meter.longestCpu();
  // Loaders finish before the reference is timed, so its reads do not compete with posters still
  // loading.
  window->waitForLoaders();

  double reference = referenceMs(base, int(rows.size()));
  std::printf("browser, event of %d clips in a 10,000-media library: selection to items laid out %.0f ms, "
              "to first screen shown (%lld posters) %.0f ms (target 200); longest main-thread stall while "
              "selecting %.1f ms (%.1f ms of its CPU), while scrolling %d frames %.1f ms (%.1f ms of its CPU) "
              "(target 50); reference (sqlite3 read of the rows and one-thread decode of the visible posters) "
              "%.1f ms; ratio first screen/reference %.1f; load average %.1f\n",
              kClips, itemsMs, static_cast<long long>(rows.size()), firstScreenMs, selectStall, selectStallCpu, frames,
              scrollStall, scrollStallCpu, reference, reference > 0 ? firstScreenMs / reference : 0.0, loadAverage());
  // Output is flushed before quitting is requested, so the result line is written first.
  std::fflush(stdout);
  delegate.requestQuit();
  return 0;
}
