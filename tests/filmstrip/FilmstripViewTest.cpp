// The filmstrip view over real filmstrip folders: frames, placeholder and re-queue, pointer and zoom.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QTest>
#include <atomic>
#include <thread>

#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/managers/EventProjectManager.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/base/ModelNotifications.h"
#include "src/project/src/base/NumberStuff.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/base/OrraObjectActionType.h"
#include "src/project/src/posters/PosterImages.h"
#include "src/project/src/store/StoredRecord.h"
#include "src/project/src/filmstrip/FilmstripFrameCache.h"
#include "src/project/src/filmstrip/FilmstripFrameInterval.h"
#include "src/project/src/filmstrip/FilmstripFrameLoader.h"
#include "src/project/src/filmstrip/FilmstripPage.h"
#include "src/project/src/filmstrip/FilmstripPopover.h"
#include "src/project/src/filmstrip/OrraFilmstripView.h"
#include "src/project/src/widgets/CollectionView.h"
#include "src/project/src/window/menus/MenuManager.h"
#include "support/LibraryTestSupport.h"
#include "support/TestMedia.h"
#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"
#include "window/WindowTestSupport.h"

namespace {

// Six seconds with an intra picture every second (tests/media/filmstrip/make-clip.sh).
const char* const kClip = "filmstrip/m2ts_320x180_6s_keyint25.m2ts";

// Delayed looks wait here until the test lets the time pass.
struct FakeClock {
  struct Pending {
    int ms;
    std::function<void()> call;
  };
  QList<Pending> pending;
  OrraFilmstripView::Scheduler scheduler() {
    return [this](int ms, std::function<void()> call) { pending.append({ms, std::move(call)}); };
  }
  // Runs what is due now; answers how many ran.
  int advance() {
    QList<Pending> due;
    due.swap(pending);
    for (auto& p : due) p.call();
    return int(due.size());
  }
};

class FilmstripViewTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(openLibrary());
    FilmstripFrameCache::shared().clear();
    UserDefaults::standard().registerDefaults({{OrraShowFilsmtripHUDKey, true}, {OrraThumbnailDensitySliderKey, 0}});
  }
  void TearDown() override {
    view_.reset();
    FilmstripFrameLoader::waitForLoads();
    windowtest::spin(20);
    UserDefaults::standard().removeObject(OrraShowFilsmtripHUDKey);
    LibraryTest::TearDown();
  }

  // An internal event holding one clip (a copy of a test clip, or a stand-in file).
  std::shared_ptr<OrraMedia> clip(int durationMs, double fps, bool realClip = true) {
    event_ = OrraEvent::create();
    event_->setTitle("Day out");
    event_->setInternal(true);
    event_->setMedialist(OrraEvent::MediaList());
    EXPECT_TRUE(event_->save());
    const QString folder = EventProjectManager::createEventArea(*event_);
    const QString file = folder + "/clip.m2ts";
    if (realClip) {
      EXPECT_TRUE(QFile::copy(QString::fromStdString(testmedia::path(kClip)), file));
    } else {
      QFile f(file);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("clip");
    }
    auto m = OrraMedia::create();
    m->setFileName("clip.m2ts");
    m->setTitle("Harbour");
    m->setMediaType(1);
    m->setDuration(durationMs);
    m->setFps(fps);
    m->setResolutionX(320);
    m->setResolutionY(180);
    m->setEventId(event_->orraEventId());
    EXPECT_TRUE(m->save());
    event_->addMediaItem(m, false);
    EXPECT_TRUE(event_->save());
    return m;
  }

  // What the main window gives its filmstrip views; the filmstrip asked for is noted.
  FilmstripHost host() {
    FilmstripHost h;
    h.requestFilmstrip = [this](int eventId) { requeued_.append(eventId); };
    h.mediaMenu = [](QWidget* view, QPoint at, const std::shared_ptr<OrraMedia>& media) {
      MenuManager::sharedMenuManager().contextMediaMenuBrowserController(view, at, MenuManager::MediaList{media});
    };
    return h;
  }

  QString folderOf(const std::shared_ptr<OrraMedia>& m) { return LibraryPaths::filmstripAreaForMedia(m->orraMediaId()); }
  QString idOf(const std::shared_ptr<OrraMedia>& m) { return QString::number(m->orraMediaId().toLongLong()); }

  // The filmstrip task's own frames of the clip, as the task activity window asks for them.
  int makeFrames(const std::shared_ptr<OrraMedia>& m, int density = 0) {
    const int interval = filmstripFrameInterval(density, m->duration().toInt(), 50, nullptr);
    auto task = OrraTaskObj::initBlocking();
    task->setPriority(0);
    task->generateFilmStrip(m->fullFileName(), folderOf(m) + '/' + idOf(m) + ".jpg", m->determineThumbnailWidth(),
                            m->determineThumbnailHeight(), interval, 50);
    return task->getFinalImageCount();
  }

  // A view 600 wide showing the media, once its folder has been read.
  OrraFilmstripView& show(const std::shared_ptr<OrraMedia>& m, float scale = 0.5f) {
    view_ = std::make_unique<OrraFilmstripView>(scale);
    view_->setHost(host());
    view_->setScheduler(clock_.scheduler());
    view_->resize(600, 10);
    view_->show();
    view_->setOrraMedia(m);
    settle();
    return *view_;
  }

  void settle() {
    for (int i = 0; i < 200; ++i) {
      FilmstripFrameLoader::waitForLoads();
      windowtest::spin(5);
      if ((!view_ || view_->framesListed()) && FilmstripFrameLoader::loadsRunning() == 0) break;
    }
    FilmstripFrameLoader::waitForLoads();
    windowtest::spin(10);
  }

  std::shared_ptr<OrraEvent> event_;
  std::unique_ptr<OrraFilmstripView> view_;
  FakeClock clock_;
  QList<int> requeued_;
};

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Mean absolute difference of the colour channels, inside a 2-pixel margin.
double meanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  int n = 0;
  for (int y = 2; y < std::min(a.height(), b.height()) - 2; ++y) {
    for (int x = 2; x < std::min(a.width(), b.width()) - 2; ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
      n += 3;
    }
  }
  return n ? sum / n : 1e9;
}

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Frames written by the filmstrip task fill the cells in time order, at the
// times the frame-count rule gives, and are drawn.
TEST_F(FilmstripViewTest, RealFramesFillTheCellsInTimeOrder) {
  auto m = clip(6000, 25.0);
  int count = 0;
  EXPECT_EQ(filmstripFrameInterval(0, 6000, 50, &count), 1200);
  EXPECT_EQ(count, 5);
  const int written = makeFrames(m);
  ASSERT_EQ(written, 5);
  ASSERT_EQ(QDir(folderOf(m)).entryList(QDir::Files).size(), written);

  OrraFilmstripView& view = show(m);
  ASSERT_TRUE(view.framesListed());
  EXPECT_TRUE(view.mediaAvailable());
  EXPECT_TRUE(requeued_.isEmpty());
  // Frame i at i * 1200 ms, keyed by its whole second times 25 fps.
  const QList<qulonglong> keys{25, 50, 75, 100, 150};
  ASSERT_EQ(view.cells(), 5u);
  EXPECT_DOUBLE_EQ(view.cellDurationInterval(), 1.2);
  for (unsigned cell = 0; cell < 5; ++cell) {
    SCOPED_TRACE(cell);
    // Cell c starts at c * 1.2 s: its frame number, or the next key held.
    EXPECT_EQ(view.frameKeyForCell(cell), keys[cell]);
    const QString path = FilmstripFrameLoader::pathOfCacheKey(view.cacheKeyForCell(cell));
    EXPECT_EQ(path, folderOf(m) + '/' + idOf(m) + '_' + QString::number(cell + 1) + ".jpg");
  }
  // Layout: cells 0.5 * 152 high, left to right from x = 10 under the title.
  EXPECT_EQ(OrraFilmstripView::rowHeight(), 81);
  const QSizeF cellSize = view.scaledMovieSize();
  EXPECT_EQ(view.frameForCellAtIndex(0).topLeft(), QPoint(10, 25));
  EXPECT_EQ(view.frameForCellAtIndex(1).x(), int(std::floor(10 + cellSize.width() + 2)));
  EXPECT_EQ(view.height(), int(std::lround(view.rows() * 81.0 + 25)));

  // Drawn: the centre of each cell is the centre of its frame's picture.
  view.repaint();
  settle();
  const QImage shot = view.grab().toImage();
  if (qEnvironmentVariableIsSet("FILMSTRIP_SHOT")) shot.save(qEnvironmentVariable("FILMSTRIP_SHOT"));
  // Each cell looks like its own frame and less like any other.
  for (unsigned i = 0; i < view.cells(); ++i) {
    const QRect cell = view.frameForCellAtIndex(i);
    const QImage drawn = shot.copy(cell);
    double own = 0, nearestOther = 1e9;
    for (unsigned j = 0; j < view.cells(); ++j) {
      const QImage frame(FilmstripFrameLoader::pathOfCacheKey(view.cacheKeyForCell(j)));
      ASSERT_FALSE(frame.isNull());
      const double d = meanDifference(drawn, frame.scaled(cell.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
      if (i == j) own = d;
      else nearestOther = std::min(nearestOther, d);
    }
    EXPECT_LT(own, 12.0) << i;
    EXPECT_LT(own * 2, nearestOther) << i;
  }
}

// Frames in the same whole second share a key; an extra file makes the count
// one more, the step shorter, and the missing last name is skipped.
TEST_F(FilmstripViewTest, FrameKeysFollowWholeSeconds) {
  auto m = clip(10000, 25.0, false);
  const QString folder = folderOf(m);
  const QByteArray jpeg = bytesOf(librarytest::resourcesFolder() + "/filmstripOffline.jpg");
  for (int i = 1; i <= 20; ++i) writeFile(folder + '/' + idOf(m) + '_' + QString::number(i) + ".jpg", jpeg);
  FilmstripFrameListing listing = FilmstripFrameLoader::listFrames(folder, idOf(m), 10000, 25.0);
  EXPECT_EQ(listing.fileCount, 20);
  QList<qulonglong> keys;
  for (int s = 0; s <= 10; ++s) keys.append(qulonglong(s * 25));
  EXPECT_EQ(listing.frames.keys(), keys);
  // Frames 19 (9500 ms) and 20 (10000 ms): second 9 holds 19, second 10 holds 20.
  EXPECT_TRUE(listing.frames.value(225).startsWith(folder + '/' + idOf(m) + "_19.jpg@"));
  EXPECT_TRUE(listing.frames.value(250).startsWith(folder + '/' + idOf(m) + "_20.jpg@"));

  OrraFilmstripView& view = show(m);
  EXPECT_EQ(view.cells(), 11u);

  writeFile(folder + "/notes.txt", "x");
  listing = FilmstripFrameLoader::listFrames(folder, idOf(m), 10000, 25.0);
  EXPECT_EQ(listing.fileCount, 21);
  // Step 476 ms: frame 20 falls at 9520 ms (second 9); name 21 does not exist.
  EXPECT_TRUE(listing.frames.value(225).startsWith(folder + '/' + idOf(m) + "_20.jpg@"));
  EXPECT_FALSE(listing.frames.contains(250));
}

// No frames: one placeholder cell, the event's filmstrip asked for at once and
// after 3 and 6 seconds; the look at 9 seconds is the last.
TEST_F(FilmstripViewTest, WithoutFramesTheViewAsksThreeTimesThreeSecondsApart) {
  auto m = clip(10000, 25.0);
  OrraFilmstripView& view = show(m);
  EXPECT_FALSE(view.mediaAvailable());
  EXPECT_EQ(view.cells(), 1u);
  EXPECT_EQ(view.frameKeyForCell(0), qulonglong(1666 / 1000.0 * 25));
  const int eventId = event_->orraEventId().toInt();
  EXPECT_EQ(requeued_, QList<int>{eventId});
  for (int look = 1; look <= 3; ++look) {
    SCOPED_TRACE(look);
    ASSERT_EQ(clock_.pending.size(), 1);
    EXPECT_EQ(clock_.pending[0].ms, 3000);
    clock_.advance();
    settle();
    EXPECT_EQ(requeued_.size(), std::min(look + 1, 3));
  }
  EXPECT_TRUE(clock_.pending.isEmpty());
  EXPECT_EQ(view.filmstripRetryCount(), 3);
  EXPECT_EQ(requeued_, (QList<int>{eventId, eventId, eventId}));
  // A right click on the placeholder does nothing (no menu to answer).
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(20, 30), view.mapToGlobal(QPointF(20, 30)), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &right);
}

// Frames that arrive before the next look stop the asking; the view keeps its
// placeholder until a new view is made for the clip.
TEST_F(FilmstripViewTest, FramesArrivingStopTheLooks) {
  auto m = clip(6000, 25.0);
  OrraFilmstripView& view = show(m);
  ASSERT_EQ(requeued_.size(), 1);
  ASSERT_GT(makeFrames(m), 0);
  clock_.advance();
  settle();
  EXPECT_EQ(requeued_.size(), 1);
  EXPECT_TRUE(clock_.pending.isEmpty());
  EXPECT_FALSE(view.mediaAvailable());
  OrraFilmstripView& again = show(m);
  EXPECT_TRUE(again.mediaAvailable());
}

// Only clips of an event that exists and whose file is reachable ask.
TEST_F(FilmstripViewTest, OfflineOrEventlessClipsDoNotAsk) {
  auto m = clip(10000, 25.0);
  QFile::remove(m->fullFileName());
  show(m);
  EXPECT_TRUE(requeued_.isEmpty());
  EXPECT_TRUE(clock_.pending.isEmpty());
  EXPECT_EQ(view_->cells(), 1u);

  auto loose = clip(10000, 25.0);
  loose->setEventId(QVariant());
  ASSERT_TRUE(loose->save());
  show(loose);
  EXPECT_TRUE(requeued_.isEmpty());
}

// A frame being written is never counted or read; one that cannot be decoded
// shows the offline picture once, without reading it again and again.
TEST_F(FilmstripViewTest, HalfWrittenAndDamagedFramesAreNeverShown) {
  auto m = clip(6000, 25.0);
  const int written = makeFrames(m);
  ASSERT_GE(written, 2);
  const QString folder = folderOf(m);
  const QString stem = folder + '/' + idOf(m);
  // The writer's temporary name for the next frame, half written.
  const QByteArray whole = bytesOf(stem + "_1.jpg");
  writeFile(stem + '_' + QString::number(written + 1) + ".jpg.4242.7.tmp", whole.left(whole.size() / 2));
  // And a frame cut short at its final name (a damaged cache).
  writeFile(stem + "_1.jpg", whole.left(200));
  EXPECT_TRUE(FilmstripFrameLoader::isTemporaryName(QString::number(written + 1) + ".jpg.4242.7.tmp"));
  EXPECT_EQ(FilmstripFrameLoader::countFrameFiles(folder), written);

  OrraFilmstripView& view = show(m);
  ASSERT_TRUE(view.mediaAvailable());
  for (unsigned i = 0; i < view.cells(); ++i) EXPECT_FALSE(view.cacheKeyForCell(i).contains(".tmp"));
  view.repaint();
  settle();
  view.repaint();
  settle();
  // The damaged frame draws the offline picture; nothing is left loading.
  const QImage shot = view.grab().toImage();
  const QImage offline = PosterImages::noThumbnailImage();
  for (unsigned i = 0; i < view.cells(); ++i) {
    if (!view.cacheKeyForCell(i).contains(idOf(m) + "_1.jpg@")) continue;
    const QRect cell = view.frameForCellAtIndex(i);
    const QColor want = offline.scaled(cell.size()).pixelColor(cell.width() / 2, cell.height() / 2);
    const QColor got = shot.pixelColor(cell.center());
    EXPECT_NEAR(got.red(), want.red(), 24);
    EXPECT_NEAR(got.green(), want.green(), 24);
  }
  EXPECT_EQ(FilmstripFrameLoader::loadsRunning(), 0);
}

// While the filmstrip task writes, every name a reader can see holds a whole JPEG.
TEST_F(FilmstripViewTest, AReaderBesideTheWriterOnlySeesWholeFrames) {
  auto m = clip(6000, 25.0);
  const QString folder = folderOf(m);
  std::atomic<bool> done{false};
  int decoded = 0, failed = 0;
  std::thread reader([&] {
    while (!done.load()) {
      for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        if (FilmstripFrameLoader::isTemporaryName(name)) continue;
        if (FilmstripFrameLoader::decodeFrame(folder + '/' + name).isNull()) {
          ++failed;
        } else {
          ++decoded;
        }
      }
    }
  });
  // Each round replaces the frames of the round before under the same names.
  for (int round = 0; round < 3; ++round) EXPECT_GT(makeFrames(m, 40), 3);
  done = true;
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_GT(decoded, 0);
}

// A newer media replaces an older one before its folder is read: the older
// result never reaches the view.
TEST_F(FilmstripViewTest, ALoadMadeObsoleteByANewerMediaIsDropped) {
  auto first = clip(6000, 25.0);
  ASSERT_GT(makeFrames(first), 0);
  auto second = clip(10000, 25.0);
  view_ = std::make_unique<OrraFilmstripView>(0.5f);
  view_->setHost(host());
  view_->setScheduler(clock_.scheduler());
  view_->resize(600, 10);
  view_->setOrraMedia(first);
  view_->setOrraMedia(second);
  settle();
  windowtest::spin(50);
  EXPECT_EQ(view_->orraMedia(), second);
  EXPECT_FALSE(view_->mediaAvailable());
  EXPECT_EQ(view_->cells(), 1u);
  EXPECT_EQ(requeued_, QList<int>{event_->orraEventId().toInt()});
}

// Click, hover, zoom and the title edit.
TEST_F(FilmstripViewTest, PointerZoomAndTitle) {
  auto m = clip(10000, 25.0, false);
  const QByteArray jpeg = bytesOf(librarytest::resourcesFolder() + "/filmstripOffline.jpg");
  ASSERT_FALSE(jpeg.isEmpty());
  for (int i = 1; i <= 6; ++i) writeFile(folderOf(m) + '/' + idOf(m) + '_' + QString::number(i) + ".jpg", jpeg);
  OrraFilmstripView& view = show(m);
  ASSERT_EQ(view.cells(), 6u);  // seconds 1, 3, 4, 6, 8, 9

  QVariantMap selected;
  NotificationCenter::Token token = NotificationCenter::defaultCenter().addObserver(
      KestraniImageBrowserSelectedNotification, [&](const Notification& n) { selected = n.userInfo; });
  const QRect cell2 = view.frameForCellAtIndex(2);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(cell2.center()), view.mapToGlobal(QPointF(cell2.center())),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &press);
  NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(selected.value(kNumberOfItemsInBrowserKey).toInt(), 1);
  EXPECT_EQ(selected.value(kInFilmstripModeKey).toInt(), 1);
  const QVariantList items = selected.value(kMediaItemsKey).toList();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].value<std::shared_ptr<StoredRecord>>(), m);
  EXPECT_TRUE(view.highlightSelection());
  EXPECT_GE(view.currentTime(), 2 * view.cellDurationInterval());
  EXPECT_LT(view.currentTime(), 3 * view.cellDurationInterval());

  // A right click selects the clip too and opens the media menu over it.
  selected.clear();
  token = NotificationCenter::defaultCenter().addObserver(
      KestraniImageBrowserSelectedNotification, [&](const Notification& n) { selected = n.userInfo; });
  QStringList menuItems;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* action : menu->actions()) menuItems.append(action->text());
      menu->close();
    }
  });
  closer.start(5);
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(cell2.center()), view.mapToGlobal(QPointF(cell2.center())),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &right);
  closer.stop();
  NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_FALSE(menuItems.isEmpty());
  EXPECT_EQ(selected.value(kMediaItemsKey).toList().size(), 1);

  // Hover: the start of the cell under the pointer; nothing over the title.
  view.showOverlays(cell2.center());
  ASSERT_NE(view.popover(), nullptr);
  EXPECT_EQ(view.popover()->text(), "Time: " + NumberStuff::stringForTime(qint64(2 * view.cellDurationInterval() * 1000)));
  EXPECT_TRUE(view.popover()->isVisible());
  EXPECT_FALSE(view.popover()->isActiveWindow());
  view.showOverlays(QPoint(cell2.center().x(), 10));
  EXPECT_EQ(view.popover(), nullptr);
  view.showOverlays(QPoint(5, cell2.center().y()));
  EXPECT_EQ(view.popover(), nullptr);
  // With the switch off no pop-over comes, and one already shown stays.
  view.showOverlays(cell2.center());
  ASSERT_NE(view.popover(), nullptr);
  UserDefaults::standard().setBool(OrraShowFilsmtripHUDKey, false);
  view.showOverlays(view.frameForCellAtIndex(0).center());
  ASSERT_NE(view.popover(), nullptr);
  view.clearOverlays();
  view.showOverlays(cell2.center());
  EXPECT_EQ(view.popover(), nullptr);

  // Zoom: the slider's value rescales the cells and the rows.
  const int before = view.height();
  NotificationCenter::defaultCenter().post(MainSliderChangedNotification, QVariant(), {{kMainSliderValueKey, 0.25f}});
  EXPECT_FLOAT_EQ(view.thumbnailScale(), 0.25f);
  EXPECT_EQ(OrraFilmstripView::rowHeight(), 43);
  // 152 * 0.25 = 38 points, plus the half point that makes the rectangle integral.
  EXPECT_EQ(view.frameForCellAtIndex(0).height(), 39);
  EXPECT_NE(view.height(), before);
  NotificationCenter::defaultCenter().post(MainSliderChangedNotification);
  EXPECT_FLOAT_EQ(view.thumbnailScale(), 0.25f);

  // A title edit of this clip highlights the border; another clip's does not.
  view.setHighlightSelection(false);
  auto other = OrraMedia::create();
  NotificationCenter::defaultCenter().post(
      OrraObjectUpdateNotification, QVariant(),
      {{kTheOrraObjectKey, QVariant::fromValue(std::static_pointer_cast<StoredRecord>(other))},
       {kActionTypeKey, INFO_ORRA_MEDIA_TITLE_UPDATE}});
  EXPECT_FALSE(view.highlightSelection());
  NotificationCenter::defaultCenter().post(
      OrraObjectUpdateNotification, QVariant(),
      {{kTheOrraObjectKey, QVariant::fromValue(std::static_pointer_cast<StoredRecord>(m))},
       {kActionTypeKey, INFO_ORRA_MEDIA_TITLE_UPDATE}});
  EXPECT_TRUE(view.highlightSelection());
}

// Geometry at the edges: strict hits need the cells' area, loose ones clamp.
TEST_F(FilmstripViewTest, PointsMapToCellsAndTimes) {
  auto m = clip(10000, 25.0, false);
  const QByteArray jpeg = bytesOf(librarytest::resourcesFolder() + "/filmstripOffline.jpg");
  for (int i = 1; i <= 20; ++i) writeFile(folderOf(m) + '/' + idOf(m) + '_' + QString::number(i) + ".jpg", jpeg);
  OrraFilmstripView& view = show(m);
  ASSERT_EQ(view.cells(), 11u);
  // 600 wide: (600 - 25) / (136 + 2) = 4 cells a row, 3 rows.
  EXPECT_EQ(view.cellsPerRow(), 4u);
  EXPECT_EQ(view.rows(), 3u);
  EXPECT_EQ(view.cellIndexForPoint(QPointF(5, 50), true), OrraFilmstripView::kNotFound);
  EXPECT_EQ(view.cellIndexForPoint(QPointF(50, 15), true), OrraFilmstripView::kNotFound);
  EXPECT_EQ(view.cellIndexForPoint(QPointF(50, 15), false), 0u);
  EXPECT_EQ(view.cellIndexForPoint(QPointF(590, 50), true), OrraFilmstripView::kNotFound);
  EXPECT_EQ(view.cellIndexForPoint(QPointF(590, 50), false), 3u);
  EXPECT_EQ(view.cellIndexForPoint(QPointF(300, 500), false), 10u);
  EXPECT_EQ(view.cellIndexForPoint(QPointF(160, 120), true), 5u);
  EXPECT_DOUBLE_EQ(view.timeForPoint(QPointF(5, 50)), 0.0);
  const QRect c5 = view.frameForCellAtIndex(5);
  EXPECT_NEAR(view.timeForPoint(QPointF(c5.x() + c5.width() / 2.0, c5.center().y())),
              5.5 * view.cellDurationInterval(), 1e-9);
  EXPECT_EQ(view.cellIndexForTime(view.timeForCellAtIndex(7)), 7u);
}

// Without a media file nothing is listed, drawn or asked for; the view is 25 high.
TEST_F(FilmstripViewTest, AMediaWithoutFileShowsNothing) {
  auto m = OrraMedia::create();
  m->setDuration(5000);
  m->setFps(25.0);
  OrraFilmstripView& view = show(m);
  EXPECT_EQ(view.cells(), 0u);
  EXPECT_EQ(view.height(), 25);
  EXPECT_TRUE(requeued_.isEmpty());
}

}  // namespace

namespace {

// The filmstrip page: one view per clip in the grid, rows as tall as the
// views, hover and click through the grid, the zoom re-laying the rows out.
TEST_F(FilmstripViewTest, ThePageShowsOneFilmstripPerClip) {
  auto withFrames = clip(6000, 25.0);
  ASSERT_EQ(makeFrames(withFrames), 5);
  auto without = clip(6000, 25.0);
  FilmstripPage page([] { return 0.5f; }, host());
  page.resize(620, 400);
  page.show();
  page.setItems({withFrames, without});
  CollectionView* grid = page.grid();
  ASSERT_EQ(grid->content().size(), 2);
  auto* first = dynamic_cast<OrraFilmstripView*>(grid->itemForObject(grid->content()[0])->view());
  auto* second = dynamic_cast<OrraFilmstripView*>(grid->itemForObject(grid->content()[1])->view());
  ASSERT_TRUE(first && second);
  for (int i = 0; i < 100 && !(first->framesListed() && second->framesListed()); ++i) settle();
  windowtest::spin(50);
  EXPECT_EQ(first->cells(), 5u);
  EXPECT_EQ(second->cells(), 1u);
  EXPECT_EQ(requeued_, QList<int>{event_->orraEventId().toInt()});
  // Rows stack from the top, each as tall as its view asks, plus the item's 2.
  EXPECT_EQ(first->geometry().top(), 0);
  EXPECT_GE(second->geometry().top(), first->height() + 2);
  EXPECT_EQ(grid->height(), second->geometry().bottom() + 3);

  // Hovering a cell of the first clip shows its time; moving to the second clears it.
  const QPoint cell = first->mapTo(grid, first->frameForCellAtIndex(1).center());
  QMouseEvent move(QEvent::MouseMove, QPointF(cell), grid->mapToGlobal(QPointF(cell)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(grid, &move);
  ASSERT_NE(first->popover(), nullptr);
  EXPECT_EQ(first->popover()->text(), "Time: 00:01");
  const QPoint other = second->mapTo(grid, second->frameForCellAtIndex(0).center());
  QMouseEvent away(QEvent::MouseMove, QPointF(other), grid->mapToGlobal(QPointF(other)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(grid, &away);
  EXPECT_EQ(first->popover(), nullptr);

  // A click on a filmstrip selects its row in the grid too.
  QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier, first->frameForCellAtIndex(2).center());
  ASSERT_EQ(grid->selectionIndexes(), QList<int>{0});
  EXPECT_EQ(grid->selectedMediaItems(), QList<std::shared_ptr<OrraMedia>>{withFrames});

  // The zoom slider's notification reshapes both views; the grid follows.
  const int before = grid->height();
  NotificationCenter::defaultCenter().post(MainSliderChangedNotification, QVariant(), {{kMainSliderValueKey, 0.25f}});
  windowtest::spin(50);
  EXPECT_LT(grid->height(), before);
  EXPECT_GE(second->geometry().top(), first->height() + 2);

  // Another selection replaces the clips before their folders are read: the
  // dropped views neither fill in nor ask for filmstrips.
  requeued_.clear();
  auto later = clip(6000, 25.0);
  page.setItems({later});
  page.setItems({withFrames});
  settle();
  windowtest::spin(50);
  EXPECT_TRUE(requeued_.isEmpty());
  EXPECT_EQ(grid->content().size(), 1);
}

}  // namespace
