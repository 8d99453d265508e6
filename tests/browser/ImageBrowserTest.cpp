// The thumbnail browser: loads shown from workers, obsolete loads dropped, selection reports, zoom, posters and double clicks.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <thread>

#include "window/WindowTestSupport.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/posters/OrraMediaPoster.h"
#include "src/project/src/window/browser/ImageBrowserController.h"
#include "src/project/src/window/shared/ImportModeQuery.h"
#include "src/project/src/window/browser/ImageBrowserDelegate.h"
#include "src/project/src/models/PosterCache.h"
#include "support/LibraryTestSupport.h"

namespace {

using MediaList = ImageBrowserController::MediaList;

// Builds a media record with file name title + ".MTS", a size of 2048 bytes and a file date of
// noon on the given day of May 2009. A thumbnail is attached only when poster is non-empty, so an
// empty poster gives a record with no thumbnail location at all. The day is what the browser sorts
// media by: days 3, 1, 2 for c, a, b come out as a, b, c.
std::shared_ptr<OrraMedia> media(const QString& title, int day, const QString& poster = QString()) {
  auto m = OrraMedia::create();
  m->setTitle(title);
  m->setFileName(title + ".MTS");
  m->setFileSize(QVariant(qint64(2048)));
  m->setDateFilesystem(QDateTime(QDate(2009, 5, day), QTime(12, 0)));
  if (!poster.isEmpty()) {
    auto thumbnail = OrraThumbnail::create();
    thumbnail->setThumbnailLocation(poster);
    m->setOrraThumbnail(thumbnail);
  }
  return m;
}


// Returns item titles in the browser's display order, so tests can check ordering with a single
// list comparison.
QStringList titles(const ImageBrowserController& browser) {
  QStringList out;
  for (const auto& item : browser.items()) out << item.title;
  return out;
}

// Collects every notification with the given name that is posted while the recorder exists. The
// destructor removes the observer so that the lambda, which captures this, is never called after
// the recorder is gone.
struct Recorder {
  explicit Recorder(const QString& name) {
    token = NotificationCenter::defaultCenter().addObserver(name, [this](const Notification& n) { seen.append(n); });
  }
  ~Recorder() { NotificationCenter::defaultCenter().removeObserver(token); }
  QList<Notification> seen;
  NotificationCenter::Token token;
};

// The window a browser sits in, recording what the browser asks of it, and
// the import road's mode it reads.
struct RecordingBrowserHost : ImageBrowserHost, ImportModeQuery {
  // Both import-mode queries return the same flag, so setting importing to true also reports
  // device import mode.
  bool inImportMode() const override { return importing; }
  bool inDeviceImportMode() const override { return importing; }
  bool inDirImportMode() const override { return false; }
  bool inImportingMode() const override { return false; }
  // Records the value the browser pushes to the slider; -1 means the browser has not set it yet.
  void setZoomSlider(double value) override { slider = value; }
  // Keeps the list the browser asked to open and reports success. The double-click test reads the
  // list back from here.
  bool openMedia(const MediaList& list) override {
    opened = list;
    return true;
  }
  bool importing = false;
  double slider = -1;
  MediaList opened;
  // Not part of either interface; the double-click test fills it from the posterOpened signal.
  QString openedPoster;
};

class ImageBrowserTest : public LibraryTest {
 protected:
  // Clears both stored zoom values so that every test's browser starts from the defaults the zoom
  // test checks (0.55 for posters, 0.3 for media). The view is sized and shown so that painting,
  // grabbing and selection act on real cells.
  void SetUp() override {
    LibraryTest::SetUp();
    UserDefaults::standard().removeObject(kOrraPosterZoomValueKey);
    UserDefaults::standard().removeObject(kOrraNonPosterZoomValueKey);
    ASSERT_TRUE(openLibrary());
    browser_ = std::make_unique<ImageBrowserController>();
    browser_->view()->resize(800, 600);
    browser_->view()->show();
  }
  void TearDown() override {
    // Destroys the browser before clearing the stored zoom values again, so zoom values one test
    // writes do not carry over to the next.
    browser_.reset();
    UserDefaults::standard().removeObject(kOrraPosterZoomValueKey);
    UserDefaults::standard().removeObject(kOrraNonPosterZoomValueKey);
    LibraryTest::TearDown();
  }

  // Loads from a worker thread, as the window does, and lets the result arrive.
  void load(const MediaList& list, bool posters) {
    // The lambda captures list by reference, which works only because the worker is joined before
    // load returns. settle then lets the result the worker handed over reach the view.
    std::thread worker([&] { browser_->addMedia(list, posters); });
    worker.join();
    settle();
  }
  void settle() {
    // Waits for the browser's loader work to finish, then spins the event loop so that queued
    // results are applied to the model.
    browser_->waitForLoaders();
    windowtest::spin(5);
  }

  // Outlives the browser.
  RecordingBrowserHost host_;
  // Torn down explicitly in TearDown before the zoom keys are cleared.
  std::unique_ptr<ImageBrowserController> browser_;
};

}  // namespace

TEST_F(ImageBrowserTest, LoadsOrderMediaByFileDateAndPostersByFirstDate) {
  // Created before the first load, so it counts every selection notification in the test: one per
  // load, three in all by the end.
  Recorder selected(KestraniImageBrowserSelectedNotification);
  load({media("c", 3), media("a", 1), media("b", 2)}, false);
  EXPECT_EQ(titles(*browser_), QStringList({"a", "b", "c"}));
  EXPECT_FALSE(browser_->posterDisplayMode());
  // With nothing chosen, the load's notification reports all three items as the selection.
  ASSERT_EQ(selected.seen.size(), 1);
  EXPECT_EQ(selected.seen[0].userInfo.value(kNumberOfItemsInBrowserKey).toInt(), 3);
  EXPECT_EQ(selected.seen[0].userInfo.value(kSelectedMediaItemsKey).toList().size(), 3);

  // The posters are loaded May first and come back April first.
  load({librarytest::eventPoster("May", 4, 6, 2), librarytest::eventPoster("April", 1, 3, 12)}, true);
  EXPECT_EQ(titles(*browser_), QStringList({"April", "May"}));
  EXPECT_TRUE(browser_->posterDisplayMode());

  // An empty list empties the browser and says so.
  load({}, false);
  EXPECT_TRUE(browser_->items().isEmpty());
  EXPECT_EQ(selected.seen.last().userInfo.value(kNumberOfItemsInBrowserKey).toInt(), 0);
  // The dictionary form without a dictionary does nothing.
  browser_->addMedia(std::nullopt);
  settle();
  EXPECT_EQ(selected.seen.size(), 3);
}

TEST_F(ImageBrowserTest, AnObsoleteLoadIsDroppedWhenItArrivesLate) {
  // Event A's load is slow; the user moves to B, whose load arrives first.
  std::atomic<bool> release{false};
  // Each beginLoad issues a new ticket and makes every earlier ticket obsolete, which is why
  // taking B's ticket turns A's stale.
  quint64 ticketA = browser_->beginLoad();
  // Busy-waits on release, so A's addMedia runs only after B's result is already shown. This is
  // the late arrival the test needs.
  std::thread slowA([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    browser_->addMedia(ticketA, {media("a1", 1), media("a2", 2)}, false);
  });
  quint64 ticketB = browser_->beginLoad();
  EXPECT_FALSE(browser_->isCurrent(ticketA));
  std::thread fastB([&] { browser_->addMedia(ticketB, {media("b1", 1)}, false); });
  fastB.join();
  settle();
  EXPECT_EQ(titles(*browser_), QStringList({"b1"}));
  release = true;
  slowA.join();
  settle();
  // A's late result is discarded because its ticket is no longer current, so B's item stays.
  EXPECT_EQ(titles(*browser_), QStringList({"b1"}));

  // Emptying also makes a pending load obsolete.
  quint64 ticketC = browser_->beginLoad();
  // Emptying after the ticket is issued makes ticket C obsolete as well, so its later addMedia
  // leaves the browser empty.
  browser_->empty();
  std::thread late([&] { browser_->addMedia(ticketC, {media("c1", 1)}, false); });
  late.join();
  settle();
  EXPECT_TRUE(browser_->items().isEmpty());
}

TEST_F(ImageBrowserTest, SelectionReportsTheUsersChoiceOrEverything) {
  load({media("a", 1), media("b", 2), media("c", 3)}, false);
  // Loading forgets any earlier choice, so selectedItems has no value rather than an empty list.
  EXPECT_FALSE(browser_->selectedItems().has_value());  // forgotten by the load
  // Made after the load, so it sees only the notifications caused by the selection changes below.
  Recorder selected(KestraniImageBrowserSelectedNotification);
  QItemSelectionModel* selection = browser_->view()->selectionModel();
  QAbstractItemModel* model = browser_->view()->model();
  selection->select(model->index(0, 0), QItemSelectionModel::Select);
  selection->select(model->index(2, 0), QItemSelectionModel::Select);
  ASSERT_FALSE(selected.seen.isEmpty());
  const QVariantMap& info = selected.seen.last().userInfo;
  // The indexes are reported in row order, here rows 0 and 2 of the three.
  EXPECT_EQ(info.value(kSelectionIndexesKey).toList(), QVariantList({0, 2}));
  EXPECT_EQ(info.value(kNumberOfItemsInBrowserKey).toInt(), 3);
  EXPECT_EQ(info.value(kSelectedMediaItemsKey).toList().size(), 2);
  EXPECT_FALSE(info.value(kForPosterDisplayKey).toBool());
  ASSERT_TRUE(browser_->itemsSelectedInImageBrowser());
  EXPECT_EQ(browser_->itemsSelectedInImageBrowser()->size(), 2);

  // A click into empty space: everything counts as selected.
  selection->clearSelection();
  // An empty selection makes itemsSelectedInImageBrowser fall back to every item (3), while the
  // notification's index list is empty.
  EXPECT_EQ(browser_->itemsSelectedInImageBrowser()->size(), 3);
  EXPECT_TRUE(selected.seen.last().userInfo.value(kSelectionIndexesKey).toList().isEmpty());

  browser_->selectAllItems();
  EXPECT_EQ(selection->selectedIndexes().size(), 3);
  // Posters are never all selected.
  load({librarytest::eventPoster("April", 1, 3, 1)}, true);
  browser_->selectAllItems();
  EXPECT_TRUE(selection->selectedIndexes().isEmpty());
}

TEST_F(ImageBrowserTest, ZoomIsKeptApartForPostersAndMedia) {
  EXPECT_DOUBLE_EQ(browser_->posterZoomValue(), 0.55);
  EXPECT_DOUBLE_EQ(browser_->nonPosterZoomValue(), 0.3);
  double& slider = host_.slider;
  // The host has to be set before loading, otherwise there is no slider for the browser to update.
  browser_->setHost(&host_);

  load({media("a", 1)}, false);
  // A media load pushes the non-poster zoom, still the default 0.3, to the slider.
  EXPECT_DOUBLE_EQ(slider, 0.3);
  QSize small = browser_->delegate()->cellSize();
  // Raising the slider to 0.8 enlarges the delegate's cells and stores only the non-poster key;
  // the poster key stays unset.
  browser_->zoomSliderDidChange(0.8);
  EXPECT_GT(browser_->delegate()->cellSize().width(), small.width());
  EXPECT_NEAR(UserDefaults::standard().doubleForKey(kOrraNonPosterZoomValueKey), 0.8, 1e-6);
  EXPECT_FALSE(UserDefaults::standard().objectForKey(kOrraPosterZoomValueKey).isValid());

  load({librarytest::eventPoster("April", 1, 3, 1)}, true);
  // Switching to posters brings back the poster value, 0.55, and not the 0.8 set for media.
  EXPECT_DOUBLE_EQ(slider, 0.55);
  browser_->zoomSliderMinimum(0.0);
  EXPECT_DOUBLE_EQ(browser_->posterZoomValue(), 0.0);
  EXPECT_NEAR(UserDefaults::standard().doubleForKey(kOrraPosterZoomValueKey), 0.0, 1e-6);
  load({media("a", 1)}, false);
  // Back in media mode, the slider returns to 0.8, so each mode keeps its own value.
  EXPECT_DOUBLE_EQ(slider, 0.8);

  // A new browser starts from the stored values; 0 or less gives the defaults.
  UserDefaults::standard().setObject(kOrraNonPosterZoomValueKey, 0.7);
  // Temporaries built after the store read 0.7. The poster key still holds the 0.0 set above, and
  // since that is not above 0 the poster zoom falls back to 0.55.
  EXPECT_DOUBLE_EQ(ImageBrowserController().nonPosterZoomValue(), 0.7);
  EXPECT_DOUBLE_EQ(ImageBrowserController().posterZoomValue(), 0.55);
}

TEST_F(ImageBrowserTest, PostersDecodeOffTheMainThreadAndMissingOnesShowTheOfflineImage) {
  QString good = base() + "/good.jpg";
  // A solid green 270 x 152 picture. The later check only asks for green above 180 at the centre,
  // which leaves room for JPEG loss.
  QImage picture(270, 152, QImage::Format_RGB32);
  picture.fill(QColor(10, 200, 30));
  ASSERT_TRUE(picture.save(good, "JPG"));
  QString broken = base() + "/broken.jpg";
  {
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Text written under a .jpg name, so the file exists but does not decode.
    f.write("not a picture");
  }
  // Four cases: a good poster, a missing file, an undecodable file and a record with no thumbnail
  // location.
  load({media("good", 1, good), media("missing", 2, base() + "/none.jpg"), media("broken", 3, broken),
        media("nothumb", 4)},
       false);
  PosterCache* cache = browser_->posterCache();
  // Painting asks for the posters; they arrive later.
  browser_->view()->grab();
  settle();
  const QSize area = browser_->delegate()->imageArea();
  // Every failure is expected to equal the offline image scaled to the same area as the good
  // poster.
  const QImage offline = PosterCache::fitted(PosterCache::offlineImage(), area);
  ASSERT_FALSE(offline.isNull());
  QImage shown = cache->poster(good, area);
  ASSERT_FALSE(shown.isNull());
  EXPECT_LE(shown.width(), area.width());
  EXPECT_GT(shown.pixelColor(shown.width() / 2, shown.height() / 2).green(), 180);
  EXPECT_EQ(cache->poster(base() + "/none.jpg", area), offline);
  EXPECT_EQ(cache->poster(broken, area), offline);
  // The record with no thumbnail asks with an empty path and also gets the offline image.
  EXPECT_EQ(cache->poster(QString(), area), offline);
  // Never drawn larger than the picture: at the largest zoom the poster keeps its 270 x 152.
  browser_->zoomSliderDidChange(1.0);
  browser_->view()->grab();
  settle();
  // At zoom 1.0 the image area is larger than the picture, and the poster keeps its natural size
  // instead of being enlarged.
  EXPECT_EQ(cache->poster(good, browser_->delegate()->imageArea()).size(), QSize(270, 152));
  // Repaints ask again and read nothing: no loop over a bad file.
  int decodes = cache->decodeCount();
  // Six decodes: the three files with a path (good, none, broken), each read once at each of the
  // two cell sizes. nothumb has no path, so it is never read.
  EXPECT_EQ(decodes, 6);  // each file once per cell size
  // Three more paints leave the count unchanged, so failed results are remembered and not retried.
  for (int i = 0; i < 3; ++i) {
    browser_->view()->grab();
    settle();
  }
  EXPECT_EQ(cache->decodeCount(), decodes);
}

TEST_F(ImageBrowserTest, DoubleClickOpensTheSelectionOrThePostersNode) {
  // References into host_, so the assertions read what the browser asked the host to do.
  MediaList& opened = host_.opened;
  QString& openedPoster = host_.openedPoster;
  bool& importing = host_.importing;
  browser_->setHost(&host_);
  browser_->setImportMode(&host_);
  QObject::connect(browser_.get(), &ImageBrowserController::posterOpened,
                   [&openedPoster](const ImageBrowserItem& item) { openedPoster = item.title; });

  load({media("a", 1), media("b", 2), media("c", 3)}, false);
  QItemSelectionModel* selection = browser_->view()->selectionModel();
  QAbstractItemModel* model = browser_->view()->model();
  selection->select(model->index(1, 0), QItemSelectionModel::Select);
  selection->select(model->index(2, 0), QItemSelectionModel::Select);
  // Double-clicking a selected row opens the whole selection in row order: b and c, not just the
  // clicked c.
  browser_->doubleClicked(2);
  settle();
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0]->title(), "b");
  opened.clear();
  importing = true;
  // With import mode on, the double click opens nothing.
  browser_->doubleClicked(1);
  settle();
  EXPECT_TRUE(opened.isEmpty());

  load({librarytest::eventPoster("April", 1, 3, 1)}, true);
  // In poster mode a double click goes to the posterOpened signal with the clicked item instead of
  // to the host's openMedia.
  browser_->doubleClicked(0);
  EXPECT_EQ(openedPoster, "April");
  // Index 5 is past the only poster; the call must simply return without effect.
  browser_->doubleClicked(5);  // no item there
}
