// The main window's modes, pages, status line, progress page, menu and tool-bar rules and device monitoring, against a real library.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <thread>

#include "WindowTestSupport.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/MainThread.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/base/NumberStuff.h"
#include "src/project/src/devices/DeviceManager.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/devices/OrraDevice.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/window/sourcelist/ChildEditController.h"
#include "src/project/src/window/infopanel/InfoViewController.h"
#include "src/project/src/window/main/MainToolbar.h"
#include "src/project/src/window/deviceimport/DeviceImportController.h"
#include "src/project/src/window/main/MainWindowController.h"
#include "src/project/src/window/sourcelist/SourceListController.h"
#include "src/project/src/models/OrraNSTreeController.h"
#include "src/project/src/window/main/ProgressHUDController.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"
#include "support/FakeVolumeSource.h"
#include "support/LibraryTestSupport.h"
#include "support/RecordingAlertPresenter.h"

namespace {

// Fixture on a real opened library. Each test starts with one internal event "Beach" that holds
// three saved media and one project "Best of". The window opens only when window() is first
// called, so a test can set defaults or factories before that.
class MainWindowTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // The stored non-poster zoom is removed so that every window starts from the default zoom
    // unless a test stores one itself.
    UserDefaults::standard().removeObject(kOrraNonPosterZoomValueKey);
    ASSERT_TRUE(openLibrary());
    auto event = OrraEvent::create();
    event->setTitle("Beach");
    event->setInternal(true);
    event->setDateFrom(QDateTime(QDate(2009, 3, 1), QTime(9, 0)));
    // The three files give the event two movies (.MTS, .mov) and one picture (.JPG). Later tests
    // count on this split: three browser items, two filmstrip items, and the picture at row 1.
    for (auto m : {librarytest::unsavedMedia("a.MTS", 1, 3), librarytest::unsavedMedia("b.JPG", 2, 2),
                   librarytest::unsavedMedia("c.mov", 1, 1)}) {
      // Each medium is saved before it is added, so the event refers to stored records.
      ASSERT_TRUE(m->save());
      event->addMediaItem(m, false);
    }
    ASSERT_TRUE(event->save());
    // The event's key is kept so tests can check that a selected node points at this event, and
    // can name the event in filmstrip task records.
    eventId_ = event->pk();
    auto project = OrraProject::create();
    project->setTitle("Best of");
    ASSERT_TRUE(project->save());
  }

  void TearDown() override {
    // The window is destroyed first, so it never outlives the library it shows. Tasks are cleared
    // because the task controller is shared by every test in the process.
    window_.reset();
    TaskActivityController::sharedTaskActivityController().removeAllTasks();
    LibraryTest::TearDown();
  }

  // Opens the main window on first use and returns the same one afterwards.
  MainWindowController& window() {
    if (!window_) window_ = windowtest::openMainWindow();
    return *window_;
  }
  // Dereferences window_ directly, so it may only be called after window() has opened the window.
  void settle() { windowtest::settle(*window_); }

  // Selects a top-level section, or the given child of that section. The selection replaces any
  // earlier one, and settle() lets the window react before the caller checks. In these tests
  // section 0 holds the devices, 1 the events library and 2 the projects.
  void select(int section, int child = -1) {
    QModelIndex index = window().sourceListModel()->index(section, 0);
    if (child >= 0) index = window().sourceListModel()->index(child, 0, index);
    window().outlineView()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    settle();
  }

  std::unique_ptr<MainWindowController> window_;
  int eventId_ = 0;
};

}  // namespace

// Only the integer 2 lands on row 2. A null value, 1, 5 and the string "2" all land on row 1. Each
// case must end on a top-level node with the view-mode control disabled.
TEST_F(MainWindowTest, StartUpViewSelectsTheProjectsOnlyForTheNumberTwo) {
  struct Case {
    QVariant which;
    int row;
  };
  for (const Case& c : {Case{2, 2}, Case{QVariant(), 1}, Case{1, 1}, Case{5, 1}, Case{QString("2"), 1}}) {
    window().selectStartupView(c.which);
    settle();
    // The streamed value names the failing case in the test output.
    EXPECT_EQ(window().outlineView()->currentIndex().row(), c.row) << c.which.toString().toStdString();
    EXPECT_FALSE(window().outlineView()->currentIndex().parent().isValid());
    EXPECT_FALSE(window().viewModeControlEnabled());
  }
}

// An event node has a key, so both view-mode segments are enabled and its three media fill the
// browse page. The devices section has no key and disables the control.
TEST_F(MainWindowTest, NodesWithAKeyEnableTheViewModeAndShowTheirMedia) {
  select(1, 0);
  ASSERT_EQ(window().sourceList()->selectedBaseNode()->title, "Beach");
  EXPECT_EQ(window().sourceList()->selectedBaseNode()->orraId.toInt(), eventId_);
  EXPECT_TRUE(window().viewModeControlEnabled());
  EXPECT_TRUE(window().viewModeSegment(0)->isEnabled());
  EXPECT_TRUE(window().viewModeSegment(1)->isEnabled());
  EXPECT_EQ(window().currentTabIdentifier(), "MainBrowseMediaView");
  EXPECT_EQ(window().mainImageBrowserController()->items().size(), 3);
  // The status line counts the media the browser shows for the selected event.
  EXPECT_EQ(window().statusTextField()->text(), "3 media files");

  select(0);  // DEVICES: no key, no address
  EXPECT_FALSE(window().viewModeControlEnabled());
  EXPECT_FALSE(window().viewModeSegment(1)->isEnabled());

  select(1);  // the events library: poster items
  EXPECT_TRUE(window().mainImageBrowserController()->posterDisplayMode());
  // The totals of the events: three media of 1000 bytes.
  EXPECT_EQ(window().statusTextField()->text(), "1 events, 3 items, 3 KB");
  // The projects section counts only its projects.
  select(2);
  EXPECT_EQ(window().statusTextField()->text(), "1 projects");
}

// A double-click on a poster is acted on after the click has been handled, not within it.
TEST_F(MainWindowTest, DoubleClickedPosterSelectsItsEventOnceTheClickIsOver) {
  select(1);  // the events library: one poster per event
  ImageBrowserController* browser = window().mainImageBrowserController();
  ASSERT_TRUE(browser->posterDisplayMode());
  ASSERT_EQ(browser->items().size(), 1);
  // Right after the call the events library is still selected. Only after settle() does the
  // selection move to the poster's event.
  browser->doubleClicked(0);
  EXPECT_EQ(window().sourceList()->selectedBaseNode()->urlString, "EVENTS LIBRARY");  // not within the click
  settle();
  ASSERT_TRUE(window().sourceList()->selectedBaseNode());
  EXPECT_EQ(window().sourceList()->selectedBaseNode()->title, "Beach");
  EXPECT_EQ(window().sourceList()->selectedBaseNode()->orraId.toInt(), eventId_);
}

// Filmstrip mode shows only the two movies of the event. It is refused while the event's
// filmstrips are still listed as being generated.
TEST_F(MainWindowTest, FilmstripPageTakesOnlyMoviesAndWaitsForGeneration) {
  select(1, 0);
  QList<Notification> seen;
  // Collects every browser-selected notification posted during the switch. The one that carries
  // the filmstrip key must report two items.
  auto token = NotificationCenter::defaultCenter().addObserver(KestraniImageBrowserSelectedNotification,
                                                               [&](const Notification& n) { seen.append(n); });
  window().filmstripMode();
  settle();
  // Removed before any checks, because the observer writes to a local list that goes out of scope
  // at the end of the test.
  NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(window().currentTabIdentifier(), "MainFilmstripView");
  EXPECT_EQ(window().filmstripItems().size(), 2);
  ASSERT_FALSE(seen.isEmpty());
  const Notification* filmstrip = nullptr;
  // If several notifications carry the filmstrip key, the last one is kept.
  for (const auto& n : seen) {
    if (n.userInfo.contains(kInFilmstripModeKey)) filmstrip = &n;
  }
  ASSERT_NE(filmstrip, nullptr);
  EXPECT_EQ(filmstrip->userInfo.value(kNumberOfItemsInBrowserKey).toInt(), 2);
  EXPECT_EQ(window().statusTextField()->text(), "2 media files");
  EXPECT_FALSE(window().progressHUDController()->isVisible());

  // Filmstrips of this event still being made: the sheet says so, browser mode returns.
  window().posterMode();
  settle();
  // A filmstrip task for this event, listed but not started, stands for generation in progress.
  // Asking for filmstrip mode now puts up the sheet instead.
  TaskActivityController::sharedTaskActivityController().listTaskWithoutStarting(
      {{kTaskTypeKey, int(TaskActivityTypeFilmstrip)}, {kOrraEventKey, eventId_}});
  window().filmstripMode();
  settle();
  EXPECT_FALSE(window().inFilmstripMode());
  ProgressHUDController* hud = window().progressHUDController();
  EXPECT_TRUE(hud->isVisible());
  // 325 is the width of the sheet's look without a progress bar, which PanelsTest also checks.
  EXPECT_EQ(hud->width(), 325);
  EXPECT_EQ(hud->genericLabel()->text(), Bundle::localizedString("filmstripModeStillGenerating"));
  // The whole message fits: the sheet grows for it.
  QLabel* label = hud->genericLabel();
  EXPECT_GE(label->height(), label->heightForWidth(label->width()));
  EXPECT_LE(label->geometry().bottom(), hud->height());
  EXPECT_FALSE(hud->moreInfoButton()->isVisible());
  // Its media are in the browser behind the sheet.
  EXPECT_EQ(window().currentTabIdentifier(), "MainBrowseMediaView");
  EXPECT_EQ(window().mainImageBrowserController()->items().size(), 3);
  // Takes the sheet down so it does not stay up into the next step or teardown.
  hud->finished();
}

// A failed filmstrip task makes the sheet show a failure text, chosen by whether the coding was
// refused, plus a More Info button that opens the error text.
TEST_F(MainWindowTest, FailedFilmstripsAreReportedAsFailedWithTheirError) {
  select(1, 0);
  RecordingAlertPresenter alerts;
  TaskActivityController& tasks = TaskActivityController::sharedTaskActivityController();
  // A failure that trying again may mend promises Regenerate; a coding the decoder refuses does not.
  struct Case {
    bool refused;
    const char* sheetKey;
  };
  // Both cases run in one window. The task list is cleared each time so that only the task listed
  // below is seen.
  for (const Case& c : {Case{false, "filmstripModeFailed"}, Case{true, "filmstripModeRefused"}}) {
    tasks.removeAllTasks();
    tasks.listTaskWithoutStarting({{kTaskTypeKey, int(TaskActivityTypeFilmstrip)},
                                   {kOrraEventKey, eventId_},
                                   {TaskActivityController::kFailedKey, true},
                                   {TaskActivityController::kRefusedKey, c.refused},
                                   {TaskActivityController::kErrorTextKey, "The clip cannot be read."}});
    window().filmstripMode();
    settle();
    EXPECT_FALSE(window().inFilmstripMode());
    ProgressHUDController* hud = window().progressHUDController();
    ASSERT_TRUE(hud && hud->isVisible());
    EXPECT_EQ(hud->genericLabel()->text(), Bundle::localizedString(c.sheetKey));
    QLabel* label = hud->genericLabel();
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    ASSERT_TRUE(hud->moreInfoButton()->isVisible());
    EXPECT_EQ(hud->moreInfoButton()->text(), Bundle::localizedString("txtFailedMoreInfo"));
    // The More Info button goes through the installed RecordingAlertPresenter, so its alert is
    // recorded instead of shown. The sheet stays up until OK is clicked.
    const size_t before = alerts.alerts().size();
    hud->moreInfoButton()->click();
    ASSERT_EQ(alerts.alerts().size(), before + 1);
    EXPECT_EQ(alerts.alerts().back().message, "Error generating filmstrip.");
    EXPECT_EQ(alerts.alerts().back().informativeText, "The clip cannot be read.");
    EXPECT_TRUE(hud->isVisible());
    // OK closes the sheet and leaves the window on the browse page with the event's full count.
    hud->okButton()->click();
    EXPECT_FALSE(hud->isVisible());
    EXPECT_EQ(window().currentTabIdentifier(), "MainBrowseMediaView");
    EXPECT_EQ(window().statusTextField()->text(), "3 media files");
  }
  // The texts themselves must match the rule above: the failure text mentions Regenerate, and the
  // refused text does not promise that regenerating will help.
  EXPECT_TRUE(Bundle::localizedString("filmstripModeFailed").contains("Regenerate"));
  EXPECT_FALSE(Bundle::localizedString("filmstripModeRefused").contains("Regenerate Filmstrips tries"));

  // A view without frames asking again adds no row; the user's regenerate replaces the failed one.
  tasks.addTask(eventId_, TaskActivityTypeFilmstrip, false, QVariant(), false);
  // Still only the failed row listed in the last loop pass.
  EXPECT_EQ(tasks.tasks().size(), 1);
  tasks.addTask(eventId_, TaskActivityTypeFilmstrip, true, 0, false);
  EXPECT_FALSE(tasks.failedFilmstrip(eventId_));
  tasks.removeAllTasks();
}

// A failed task for Beach must not block the filmstrip page of another event. Moving to Beach
// afterwards shows the sheet on the browse page with Beach's own count.
TEST_F(MainWindowTest, AnEventWhoseFilmstripsFailedIsCountedAfterAnotherEventsFilmstrips) {
  auto other = OrraEvent::create();
  other->setTitle("Dunes");
  other->setInternal(true);
  // Dunes is dated a month before Beach. rowOf finds the rows by title, so the test does not
  // assume how the events section orders them.
  other->setDateFrom(QDateTime(QDate(2009, 2, 1), QTime(9, 0)));
  auto clip = librarytest::unsavedMedia("d.MTS", 1, 4);
  ASSERT_TRUE(clip->save());
  other->addMediaItem(clip, false);
  ASSERT_TRUE(other->save());
  RecordingAlertPresenter alerts;
  TaskActivityController& tasks = TaskActivityController::sharedTaskActivityController();
  tasks.listTaskWithoutStarting({{kTaskTypeKey, int(TaskActivityTypeFilmstrip)},
                                 {kOrraEventKey, eventId_},
                                 {TaskActivityController::kFailedKey, true},
                                 {TaskActivityController::kErrorTextKey, "The clip cannot be read."}});
  // Returns the row of the events-section child with that title, or -1 if none matches.
  auto rowOf = [&](const QString& title) {
    QModelIndex events = window().sourceListModel()->index(1, 0);
    for (int row = 0; row < window().sourceListModel()->rowCount(events); ++row) {
      if (window().sourceListModel()->index(row, 0, events).data().toString() == title) return row;
    }
    return -1;
  };
  select(1, rowOf("Dunes"));
  window().filmstripMode();
  settle();
  ASSERT_EQ(window().currentTabIdentifier(), MainWindowController::kFilmstripPage);
  EXPECT_EQ(window().statusTextField()->text(), "1 media files");

  // Selecting Beach while in filmstrip mode puts up the failure sheet and falls back to the browse
  // page.
  select(1, rowOf("Beach"));
  ASSERT_TRUE(window().progressHUDController()->isVisible());
  EXPECT_EQ(window().currentTabIdentifier(), MainWindowController::kBrowsePage);
  EXPECT_EQ(window().statusTextField()->text(), "3 media files");
  // Takes the sheet down and clears the shared task list before teardown.
  window().progressHUDController()->finished();
  tasks.removeAllTasks();
}

// Presents like a modal alert: the main loop turns (and may start loads) while it is up.
class LoopingAlertPresenter : public AlertPresenter {
 public:
  // Installs itself as the alert presenter for as long as it lives; the destructor removes it
  // again.
  explicit LoopingAlertPresenter(std::function<void()> whileUp) : whileUp_(std::move(whileUp)) {
    AlertPresenter::install(this);
  }
  ~LoopingAlertPresenter() override { AlertPresenter::install(nullptr); }
  // Records the message and runs the callback where a modal loop would turn, then returns a
  // default response.
  AlertResponse runModal(const AlertRequest& request) override {
    messages.append(request.message);
    if (whileUp_) whileUp_();
    return {};
  }
  QStringList messages;

 private:
  std::function<void()> whileUp_;
};

TEST_F(MainWindowTest, NoMoviesAlertComesOnceThoughTheEventLoadsAgainUnderIt) {
  // The window is opened first, so the spin below runs with the window up.
  window();
  // The start-up view (re-tried each second while the list is built) has been chosen.
  windowtest::spin(1200);
  settle();
  select(1, 0);
  // The filmstrip segment on, as the user left it.
  window().viewModeSegment(1)->setChecked(true);
  ASSERT_TRUE(window().inFilmstripMode());
  // The counter makes only the first alert reload the node. A second alert would still be recorded
  // in messages, but it would reload nothing.
  int reloads = 0;
  LoopingAlertPresenter alerts([&] {
    // The node is shown again while the alert is up (a new event node is selected twice).
    if (reloads++ == 0) {
      // Shows the node again and waits for its loaders while the alert is still up. This is the
      // reload that could post a second alert.
      window().changeItemView();
      window().waitForLoaders();
      windowtest::spin(50);
    }
  });
  // A new, empty event: the sheet names it, the event is selected and shown.
  windowtest::answerNextModal([](QWidget* modal) {
    auto* sheet = qobject_cast<ChildEditController*>(modal);
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->setText("Empty");
    sheet->done();
  });
  window().performMenuAction("addEventAction:", 0);
  settle();
  windowtest::spin(200);
  settle();
  ASSERT_EQ(window().sourceList()->selectedBaseNode()->title, "Empty");
  // Exactly one alert, although the node was loaded again under it.
  EXPECT_EQ(alerts.messages, QStringList({Bundle::localizedString("filmstripModeNotAvailable")}));
  EXPECT_FALSE(window().inFilmstripMode());
  EXPECT_EQ(window().currentTabIdentifier(), "MainBrowseMediaView");
}

// A close request made while a modal panel is up is held back until the panel ends. It is carried
// out once, however often it was asked for.
TEST_F(MainWindowTest, CloseUnderAModalPanelIsCarriedOutWhenThePanelEnds) {
  int closes = 0;
  window().setCloseHandler([&closes] { ++closes; });
  QMessageBox box;
  box.setText("Up");
  // The timer fires inside box.exec()'s loop, so both requests arrive while the box is modal.
  QTimer::singleShot(0, &box, [&] {
    window().closeRequestedWhileBlocked();
    window().closeRequestedWhileBlocked();  // asked twice, done once
    windowtest::spin(300);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(window().closePending());
    box.accept();
  });
  box.exec();
  // Waits up to 3 s in 20 ms steps. The extra 300 ms afterwards gives a second, unwanted close
  // time to show.
  for (int waited = 0; waited < 3000 && closes == 0; waited += 20) windowtest::spin(20);
  windowtest::spin(300);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(window().closePending());
  // Without a modal panel the close is carried out at once.
  window().closeRequestedWhileBlocked();
  // The same polling, now expecting the second close without any panel up.
  for (int waited = 0; waited < 3000 && closes == 1; waited += 20) windowtest::spin(20);
  EXPECT_EQ(closes, 2);
}

// The progress text and bar depend on the device and importing flags, the processed count and the
// total.
TEST_F(MainWindowTest, ProgressPageFollowsTheCountAndTheImportFlags) {
  struct Case {
    bool device, importing;
    int processed;
    std::optional<int> total;
    const char* key;
    int bar;
  };
  // Each case gives: device flag, importing flag, processed count (-1 for none yet), optional
  // total, expected text key and bar value. While importing, 100 of 500 and 99 of 100 both read as
  // completed with a full bar. The last case passes no total and expects 30 from 30 processed,
  // which equals 30 of the total 100 given just before it.
  const Case cases[] = {
      {false, true, -1, 500, "labelPreparingToImport", 0},
      {false, true, 100, 500, "labelImportCompleted", 100},
      {false, true, 99, 100, "labelImportCompleted", 100},
      {true, false, -1, 10, "labelPreparingToImportFromDevice", 0},
      {false, false, 0, 100, "labelProgressProcessing", 0},
      {false, false, 30, std::nullopt, "labelProgressPercComplete", 30},
  };
  // Sets a total of 100 before the cases, with nothing processed yet.
  window().deviceImport()->updateProgress(-1, 100);
  for (const Case& c : cases) {
    window().deviceImport()->importMode().setFlags(c.device, false, c.importing);
    window().deviceImport()->updateProgress(c.processed, c.total);
    QString expected = Bundle::localizedString(c.key);
    // A text that holds '%' is a printf format, filled in with the bar value as a double.
    if (expected.contains('%')) expected = QString::asprintf(expected.toUtf8().constData(), double(c.bar));
    EXPECT_EQ(window().deviceImport()->processingTextField()->text(), expected) << c.key;
    EXPECT_EQ(window().deviceImport()->processingProgressIndicator()->value(), c.bar) << c.key;
  }
  // 50 of 200 gives 25 percent, and a zero total gives 0 instead of dividing by zero.
  EXPECT_DOUBLE_EQ(DeviceImportController::progressPercentage(50, 200), 25.0);
  EXPECT_DOUBLE_EQ(DeviceImportController::progressPercentage(5, 0), 0.0);

  // The import page only once the bar is full.
  window().deviceImport()->importMode().setFlags(false, false, false);
  // With the bar at 50, asking for the import page keeps the progress page. At 100 the switch is
  // made.
  window().deviceImport()->processingProgressIndicator()->setValue(50);
  window().switchToTabWithIdentifier("MainImportView");
  EXPECT_EQ(window().currentTabIdentifier(), "MainProgressView");
  window().deviceImport()->processingProgressIndicator()->setValue(100);
  window().switchToTabWithIdentifier("MainImportView");
  EXPECT_EQ(window().currentTabIdentifier(), "MainImportView");
}

TEST_F(MainWindowTest, SizeTextAndZoomStart) {
  // 3221225472 is 3 × 1024³ and reads "3.00 GB". 1048576 bytes still reads in KB, and one more
  // byte reads as "1.0 MB". Zero reads "0 KB".
  EXPECT_EQ(NumberStuff::sizeText(3221225472ULL), "3.00 GB");
  EXPECT_EQ(NumberStuff::sizeText(1048576), "1024 KB");
  EXPECT_EQ(NumberStuff::sizeText(1048577), "1.0 MB");
  EXPECT_EQ(NumberStuff::sizeText(0), "0 KB");

  // The slider's start, before the start-up view's posters set it to their own zoom.
  UserDefaults::standard().setObject(kOrraNonPosterZoomValueKey, 0.0);
  // Built directly, not through windowtest::openMainWindow, so the zoom is read before any
  // start-up view can change it.
  window_ = std::make_unique<MainWindowController>();
  EXPECT_DOUBLE_EQ(window_->zoomValue(), 0.3);
  window_.reset();
  UserDefaults::standard().setObject(kOrraNonPosterZoomValueKey, 0.55);
  window_ = std::make_unique<MainWindowController>();
  EXPECT_DOUBLE_EQ(window_->zoomValue(), 0.55);
  window_.reset();
  QList<float> values;
  auto token = NotificationCenter::defaultCenter().addObserver(
      MainSliderChangedNotification, [&](const Notification& n) { values << n.userInfo.value(kMainSliderValueKey).toFloat(); });
  window().zoomSliderDidChange(7.0);  // clamped by the slider
  window().zoomSliderMinimum();
  NotificationCenter::defaultCenter().removeObserver(token);
  // 7 is reported as 1.0, and the minimum as 0.
  EXPECT_EQ(values, QList<float>({1.0f, 0.0f}));
  UserDefaults::standard().removeObject(kOrraNonPosterZoomValueKey);
}

// The validators take numeric tags. The expectations pin which tags are on for an event, for a
// selected picture, while importing and in poster mode.
TEST_F(MainWindowTest, MenuItemsFollowTheirTags) {
  select(1, 0);
  EXPECT_FALSE(window().validateMenuItem(2001));
  EXPECT_TRUE(window().validateMenuItem(7));
  EXPECT_TRUE(window().validateMenuItem(1000));
  EXPECT_TRUE(window().validateMenuItem(4002));
  EXPECT_FALSE(window().validateMenuItem(2000));  // nothing selected
  EXPECT_TRUE(window().validateMenuItem(2003));   // an empty selection array enables
  EXPECT_TRUE(window().validateToolbarItem(2003));  // judged on all items: two movies, an event
  window().mainImageBrowserController()->view()->setCurrentRow(1);  // the picture only
  EXPECT_TRUE(window().validateMenuItem(2000));
  EXPECT_TRUE(window().validateMenuItem(2002));
  EXPECT_TRUE(window().validateMenuItem(2003));     // no movie in the selection: enabled (menu)
  EXPECT_FALSE(window().validateToolbarItem(2003));  // but not on the toolbar
  // The importing flag turns off menu tags 1000 and 4002 and tool-bar tag 4001.
  window().deviceImport()->importMode().setFlags(false, false, true);
  EXPECT_FALSE(window().validateMenuItem(1000));
  EXPECT_FALSE(window().validateMenuItem(4002));
  EXPECT_FALSE(window().validateToolbarItem(4001));
  window().deviceImport()->importMode().setFlags(false, false, false);
  select(1);  // poster mode
  EXPECT_FALSE(window().validateMenuItem(2007));
  EXPECT_FALSE(window().validateMenuItem(2003));
  EXPECT_TRUE(window().validateMenuItem(2005));   // the events section has the type "Event"
  EXPECT_FALSE(window().validateToolbarItem(2005));  // but is not a leaf
}

// A status notification posted from another thread is delivered on the main thread. The status
// line then still counts what the browser shows, not the count in the notification.
TEST_F(MainWindowTest, StatusNotificationsFromAWorkerThreadReachTheMainThread) {
  select(1, 0);
  EXPECT_EQ(window().statusTextField()->text(), "3 media files");
  // The end of an import reports 0 items from its own thread, maybe after the new event's media
  // have been shown: the line keeps counting what the browser shows.
  window().statusTextField()->setText("stale");
  // Posts with a count of 0 from a thread that is not the main thread, as the end of an import
  // does.
  std::thread worker([] {
    NotificationCenter::defaultCenter().post(KestraniImageBrowserSelectedNotification, QVariant(),
                                             {{kNumberOfItemsInBrowserKey, 0}});
  });
  worker.join();
  // The post is queued to the main thread; a slow (sanitizer) build needs more than one pass.
  for (int waited = 0; waited < 5000 && window().statusTextField()->text() == "stale"; waited += 20)
    windowtest::spin(20);
  EXPECT_EQ(window().statusTextField()->text(), "3 media files");
  // Selects the events library, then posts with no user info from the main thread. The line is
  // then either empty or starts with "0 events".
  select(1);
  NotificationCenter::defaultCenter().post(KestraniImageBrowserSelectedNotification);
  const QString empty = window().statusTextField()->text();
  EXPECT_TRUE(empty.isEmpty() || empty.startsWith("0 events")) << empty.toStdString();
  // One selected item: the information pane shows that item's page once it has read it.
  window().infoViewController()->setTabView(1);
  select(1, 0);
  window().mainImageBrowserController()->view()->setCurrentRow(0);
  QStackedWidget* pages = window().infoViewController()->mainInfoTabView();
  for (int waited = 0; waited < 5000 && pages->currentIndex() != 4; waited += 20) {
    window().infoViewController()->waitForLoaders();
    windowtest::spin(20);
  }
  EXPECT_EQ(pages->currentIndex(), 4);
  // With one item selected, the line names the selection, the total and the event.
  EXPECT_EQ(window().statusTextField()->text(), "1 of 3 media files in Beach");
  EXPECT_EQ(window().mediaItems().size(), 1);
}

// The six tool-bar items, in order, and their enabled state in each mode. A disabled item's
// trigger does nothing.
TEST_F(MainWindowTest, ToolBarItemsFollowTheModes) {
  MainToolbar* bar = window().mainToolbar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->tags(), QList<int>({2003, 4001, 2004, 2005, 2006, 1009}));
  // Validates again before each read, so every state is judged after the latest change.
  auto enabled = [&](int tag) {
    bar->validate();
    return bar->item(tag)->isEnabled();
  };
  struct Row {
    int tag;
    bool postersOfEvents, eventWithMovies, pictureSelected, importing;
  };
  // Columns give the expected state for the events library, an event with nothing selected, the
  // picture selected, and the device import flag. 1009 is on in every state. 4001 is on with the
  // picture selected but off under the flag. The other four are the reverse.
  const Row rows[] = {
      {2003, false, true, false, true},  {2004, false, true, false, true},  {4001, false, true, true, false},
      {2005, false, true, false, true},  {2006, false, true, false, true},  {1009, true, true, true, true},
  };
  select(1);  // the events library: poster items, a section without a key
  for (const Row& r : rows) EXPECT_EQ(enabled(r.tag), r.postersOfEvents) << r.tag;
  select(1, 0);  // an event with two movies and a picture, nothing selected
  for (const Row& r : rows) EXPECT_EQ(enabled(r.tag), r.eventWithMovies) << r.tag;
  window().mainImageBrowserController()->view()->setCurrentRow(1);  // the picture only
  for (const Row& r : rows) EXPECT_EQ(enabled(r.tag), r.pictureSelected) << r.tag;
  window().mainImageBrowserController()->view()->clearSelection();
  window().deviceImport()->importMode().setFlags(true, false, false);
  for (const Row& r : rows) EXPECT_EQ(enabled(r.tag), r.importing) << r.tag;
  window().deviceImport()->importMode().setFlags(false, false, false);

  // An enabled item acts; a disabled one does nothing, even when triggered.
  bar->item(MainToolbar::kFilmstripTag)->trigger();
  settle();
  EXPECT_TRUE(window().inFilmstripMode());
  window().posterMode();
  settle();
  select(1);
  bool called = false;
  // The handler is replaced. In the events library the item is disabled, so triggering it does not
  // call the handler; on the event it does.
  bar->setHandler(MainToolbar::kFilmstripsTag, [&] { called = true; });
  bar->validate();
  bar->item(MainToolbar::kFilmstripsTag)->trigger();
  EXPECT_FALSE(called);
  select(1, 0);
  bar->validate();
  bar->item(MainToolbar::kFilmstripsTag)->trigger();
  EXPECT_TRUE(called);
}

// At start-up the window makes its device manager from the factory. It announces a volume that is
// already mounted, on the main thread.
TEST_F(MainWindowTest, StartUpMonitorsDevicesAndAnnouncesThoseAlreadyPresent) {
  const QString card = librarytest::makeCard(base(), "CAM");
  ASSERT_FALSE(card.isEmpty());
  // The factory is set before the window opens. The fake volume source comes with the card already
  // mounted under id 41.
  MainWindowController::setDeviceManagerFactory([card] {
    auto volumes = std::make_unique<FakeVolumeSource>();
    volumes->mount(41, card, "CAM");
    return std::make_unique<DeviceManager>(std::move(volumes), nullptr);
  });
  QList<Notification> seen;
  // ANDed on each delivery, so a single delivery off the main thread makes it false.
  bool onMainThread = true;
  auto token = NotificationCenter::defaultCenter().addObserver(KestraniDeviceInsertedNotification,
                                                               [&](const Notification& n) {
                                                                 onMainThread &= MainThread::isMainThread();
                                                                 seen.append(n);
                                                               });
  window();
  // Waits up to 5 s for the first announcement.
  for (int waited = 0; waited < 5000 && seen.isEmpty(); waited += 20) windowtest::spin(20);
  NotificationCenter::defaultCenter().removeObserver(token);
  // Reset to a factory with no volumes, so windows opened later in the process see no device.
  MainWindowController::setDeviceManagerFactory(
      [] { return std::make_unique<DeviceManager>(std::make_unique<FakeVolumeSource>(), nullptr); });
  ASSERT_NE(window().deviceManager(), nullptr);
  ASSERT_EQ(seen.size(), 1);
  EXPECT_TRUE(onMainThread);
  // The announced list holds one device, whose mountable volume is the card folder.
  auto devices = seen.first().userInfo.value(DeviceManager::kDevicesKey).value<OrraDevice::List>();
  ASSERT_EQ(devices.size(), 1);
  EXPECT_EQ(devices.first()->mountableVolumeName(), card);
}
