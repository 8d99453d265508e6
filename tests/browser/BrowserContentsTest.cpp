// The main window's media area: contents per node kind, the search field, the media acted on, media actions, obsolete loads.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <thread>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>
#include <atomic>

#include "window/WindowTestSupport.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/managers/DatabaseManager.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/store/StoredRecord.h"
#include "src/project/src/files/FileKinds.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/window/browser/BrowserContents.h"
#include "src/project/src/window/browser/ImageBrowserController.h"
#include "src/project/src/window/browser/ImageBrowserDelegate.h"
#include "src/project/src/window/infopanel/InfoViewController.h"
#include "src/project/src/window/main/MainToolbar.h"
#include "src/project/src/window/main/MainWindowController.h"
#include "src/project/src/models/OrraNSTreeController.h"
#include "src/project/src/models/PosterCache.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"
#include "support/BrowserLibraryTest.h"
#include "support/RecordingAlertPresenter.h"

namespace {

using MediaList = QList<std::shared_ptr<OrraMedia>>;

QStringList titlesOf(const MediaList& list) {
  QStringList out;
  for (const auto& m : list) out << m->title();
  return out;
}

class BrowserContentsTest : public BrowserLibraryTest {
 protected:
  void TearDown() override {
    window_.reset();
    TaskActivityController::sharedTaskActivityController().removeAllTasks();
    BrowserLibraryTest::TearDown();
  }

  MainWindowController& window() {
    if (!window_) window_ = windowtest::openMainWindow();
    return *window_;
  }
  void settle() { windowtest::settle(*window_); }
  QModelIndex node(int section, int child = -1) {
    QModelIndex index = window().sourceListModel()->index(section, 0);
    return child >= 0 ? window().sourceListModel()->index(child, 0, index) : index;
  }
  void select(int section, int child = -1, bool wait = true) {
    window().outlineView()->selectionModel()->setCurrentIndex(node(section, child),
                                                              QItemSelectionModel::ClearAndSelect);
    if (wait) settle();
  }
  ImageBrowserController& browser() { return *window().mainImageBrowserController(); }
  QStringList shown() {
    QStringList out;
    for (const auto& item : browser().items()) out << item.title;
    return out;
  }
  void search(const QString& text) {
    window().searchField()->setText(text);
    settle();
  }

  std::unique_ptr<MainWindowController> window_;
};

}  // namespace

TEST_F(BrowserContentsTest, EachNodeKindShowsItsContents) {
  select(1);  // EVENTS LIBRARY: one poster per event, by first date
  EXPECT_TRUE(browser().posterDisplayMode());
  EXPECT_EQ(shown(), QStringList({"Beach", "Hills"}));
  EXPECT_EQ(window().currentTabIdentifier(), MainWindowController::kBrowsePage);

  select(1, 0);  // Beach: its media by file date
  EXPECT_FALSE(browser().posterDisplayMode());
  EXPECT_EQ(shown(), QStringList({"Dune walk", "Café crowd", "Sunset beach"}));
  EXPECT_TRUE(window().viewModeControlEnabled());
  // No file of the event is in its folder: each cell carries the offline mark, looked up after the load.
  for (const auto& item : browser().items()) EXPECT_TRUE(item.offline) << item.title;

  select(2);  // PROJECTS LIBRARY
  EXPECT_TRUE(browser().posterDisplayMode());
  EXPECT_EQ(shown(), QStringList({"Best of"}));
  EXPECT_EQ(window().statusTextField()->text(), "1 projects");

  select(2, 0);  // the project's media
  EXPECT_EQ(shown(), QStringList({"Sunset beach", "Hill top"}));

  select(0);  // DEVICES: nothing to show
  EXPECT_TRUE(shown().isEmpty());
}

TEST_F(BrowserContentsTest, FilmstripSegmentFallsBackWhereThereAreNoMovies) {
  RecordingAlertPresenter alerts;
  select(1);
  // The filmstrip segment while posters are shown: back to the browser, control disabled.
  window().viewModeSegment(1)->setChecked(true);
  window().viewModeAction();
  settle();
  EXPECT_FALSE(window().inFilmstripMode());
  EXPECT_FALSE(window().viewModeControlEnabled());

  // An event with movies shows them as filmstrips.
  select(1, 0);
  EXPECT_TRUE(window().viewModeControlEnabled());
  window().filmstripMode();
  settle();
  EXPECT_EQ(window().currentTabIdentifier(), MainWindowController::kFilmstripPage);
  EXPECT_EQ(window().mediaItems().size(), 2);  // the grid's movies

  // An event of pictures only: the alert once, then its thumbnails.
  select(1, 1);
  ASSERT_EQ(alerts.alerts().size(), 1u);
  EXPECT_EQ(alerts.alerts()[0].message, Bundle::localizedString("filmstripModeNotAvailable"));
  EXPECT_FALSE(window().inFilmstripMode());
  EXPECT_EQ(shown(), QStringList({"Hill top"}));
  EXPECT_EQ(window().currentTabIdentifier(), MainWindowController::kBrowsePage);
}

TEST_F(BrowserContentsTest, SearchTypedLetterByLetterAndCategoryChanges) {
  select(1);
  window().browserContents()->setSearchCategoryFrom(BrowserContents::kSearchCategoryText);
  search("h");
  EXPECT_TRUE(shown().isEmpty());
  search("hi");
  EXPECT_TRUE(shown().isEmpty());
  search("hil");
  EXPECT_EQ(shown(), QStringList({"Hill top"}));
  EXPECT_FALSE(browser().posterDisplayMode());  // found media, under the events library's posters
  search("hi");  // two letters: nothing changes
  EXPECT_EQ(shown(), QStringList({"Hill top"}));
  search("h");
  EXPECT_TRUE(shown().isEmpty());
  EXPECT_EQ(window().searchField()->placeholderText(), Bundle::localizedString("labelSearch"));

  // The same category again does not search; another one does, with the text there.
  search("2009-04-10");
  EXPECT_TRUE(shown().isEmpty());
  window().browserContents()->setSearchCategoryFrom(BrowserContents::kSearchCategoryText);
  settle();
  EXPECT_TRUE(shown().isEmpty());
  window().browserContents()->setSearchCategoryFrom(BrowserContents::kSearchCategoryDate);
  settle();
  EXPECT_EQ(shown(), QStringList({"Hill top"}));
  EXPECT_EQ(window().browserContents()->searchCategory(), BrowserContents::kSearchCategoryDate);
  int checked = 0;
  for (QAction* item : window().browserContents()->searchMenu()->actions()) checked += item->isChecked();
  EXPECT_EQ(checked, 1);
}

TEST_F(BrowserContentsTest, ClearingTheSearchGivesTheSelectedNodeBack) {
  InfoViewController* panel = window().infoViewController();
  auto panelText = [&] {
    panel->waitForLoaders();
    return panel->fieldText("eventNameField");
  };
  struct Case {
    int section, child;
    const char* text;
    QStringList before;
  };
  for (const Case& c : {Case{1, -1, "hil", {"Beach", "Hills"}},
                        Case{1, 0, "dun", {"Dune walk", "Café crowd", "Sunset beach"}}}) {
    select(c.section, c.child);
    ASSERT_EQ(shown(), c.before);
    const bool posters = browser().posterDisplayMode();
    const QString status = window().statusTextField()->text();
    const QString info = panelText();
    search(c.text);
    ASSERT_EQ(shown().size(), 1) << c.text;
    // The field's clear button clears the text.
    window().searchField()->clear();
    settle();
    EXPECT_EQ(shown(), c.before) << c.text;
    EXPECT_EQ(browser().posterDisplayMode(), posters) << c.text;
    EXPECT_EQ(window().statusTextField()->text(), status) << c.text;
    EXPECT_EQ(panelText(), info) << c.text;
  }

  // Nothing selected: the search over everything, cleared, leaves the browser empty.
  window().outlineView()->selectionModel()->clear();
  settle();
  search("hil");
  EXPECT_EQ(shown(), QStringList({"Hill top"}));
  search("");
  EXPECT_TRUE(shown().isEmpty());
}

TEST_F(BrowserContentsTest, MediaItemsAreTheUsersSelection) {
  select(1, 0);
  // Right after the load: everything shown.
  EXPECT_EQ(titlesOf(window().mediaItems()), QStringList({"Dune walk", "Café crowd", "Sunset beach"}));
  browser().view()->setCurrentRow(2);
  EXPECT_EQ(titlesOf(window().mediaItems()), QStringList({"Sunset beach"}));
  // A late report (an import's) does not replace the user's selection.
  NotificationCenter::defaultCenter().post(KestraniImageBrowserSelectedNotification, QVariant(),
                                           {{kNumberOfItemsInBrowserKey, 0}});
  EXPECT_EQ(titlesOf(window().mediaItems()), QStringList({"Sunset beach"}));

  // A poster: its event's media, read off the main thread when it was selected.
  select(1);
  browser().view()->setCurrentRow(1);
  settle();
  EXPECT_EQ(titlesOf(window().mediaItems()), QStringList({"Hill top"}));
}

TEST_F(BrowserContentsTest, SetPosterChangesTheRecordAndTheShownImage) {
  select(1, 0);
  browser().view()->setCurrentRow(1);  // Café crowd, green; the poster was the first added
  ASSERT_EQ(window().mediaItems().first()->title(), "Café crowd");
  const int thumbnail = window().mediaItems().first()->orraThumbnail()->pk();
  window().browserContents()->setAsPoster();  // the application's responder forwards the menu item here
  settle();
  reopen();
  EXPECT_EQ(cli(QString("SELECT CAST(poster_thumbnail_id AS INTEGER) FROM orra_event WHERE pk = %1").arg(beach_)),
            QString::number(thumbnail));

  select(1);
  ASSERT_EQ(shown().first(), "Beach");
  const QString path = browser().items().first().posterPath;
  EXPECT_TRUE(path.endsWith(QString("/%1/%1.jpg").arg(thumbnail))) << path;
  browser().view()->grab();
  settle();
  QImage image = browser().posterCache()->poster(path, browser().delegate()->imageArea());
  ASSERT_FALSE(image.isNull());
  const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
  EXPECT_GT(centre.green(), 200);
  EXPECT_LT(centre.red(), 60);
}

TEST_F(BrowserContentsTest, DeleteAsksWithTheCountAndActsOnTheSelection) {
  RecordingAlertPresenter alerts;
  select(1, 0);
  QItemSelectionModel* selection = browser().view()->selectionModel();
  selection->select(browser().view()->model()->index(0, 0), QItemSelectionModel::Select);
  selection->select(browser().view()->model()->index(1, 0), QItemSelectionModel::Select);
  alerts.answer(1);  // Cancel
  window().performMenuAction("deleteMedia:", 0);
  settle();
  ASSERT_EQ(alerts.alerts().size(), 1u);
  EXPECT_TRUE(alerts.alerts()[0].informativeText.startsWith("2 ")) << alerts.alerts()[0].informativeText;
  reopen();
  EXPECT_EQ(cli(QString("SELECT count(*) FROM orra_event_medialist WHERE parent_pk = %1").arg(beach_)), "3");

  selection->select(browser().view()->model()->index(0, 0), QItemSelectionModel::Select);
  selection->select(browser().view()->model()->index(1, 0), QItemSelectionModel::Select);
  alerts.answer(0);  // OK
  window().performMenuAction("deleteMedia:", 0);
  settle();
  reopen();
  EXPECT_EQ(cli(QString("SELECT count(*) FROM orra_event_medialist WHERE parent_pk = %1").arg(beach_)), "1");
  EXPECT_EQ(shown(), QStringList({"Sunset beach"}));
}

TEST_F(BrowserContentsTest, AnObsoleteNodeLoadNeverFillsTheBrowser) {
  // Beach's load is held until Hills has been shown.
  std::atomic<bool> release{false};
  window().browserContents()->setLoadHook([&](const SourceListNode& n) {
    if (n.title != "Beach") return;
    for (int i = 0; i < 5000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  select(1, 0, false);
  select(1, 1, false);
  for (int i = 0; i < 500 && shown() != QStringList({"Hill top"}); ++i) windowtest::spin(10);
  EXPECT_EQ(shown(), QStringList({"Hill top"}));
  release = true;
  settle();
  EXPECT_EQ(shown(), QStringList({"Hill top"}));
  window().browserContents()->setLoadHook(nullptr);
}

TEST_F(BrowserContentsTest, SendToTakesTheNodeTitleAndTheSelection) {
  QList<std::tuple<QString, QString, QStringList>> sent;
  window().browserContents()->setSendHook(
      [&](const QString& action, const QString& title, const MediaList& media) { sent.append({action, title, titlesOf(media)}); });
  select(1, 0);
  browser().view()->setCurrentRow(0);
  window().mainToolbar()->validate();
  window().mainToolbar()->item(MainToolbar::kSendToEditorTag)->trigger();
  window().performMenuAction("sendToIMovie:", 0);
  window().performMenuAction("sendToSolvane:", 0);
  settle();
  // Each send runs on its own worker, one at a time, in no set order.
  std::sort(sent.begin(), sent.end());
  ASSERT_EQ(sent.size(), 3);
  EXPECT_EQ(sent[0], std::make_tuple(QString("sendToEditor:"), QString("Beach"), QStringList({"Dune walk"})));
  EXPECT_EQ(sent[1], std::make_tuple(QString("sendToIMovie:"), QString("Beach"), QStringList({"Dune walk"})));
  EXPECT_EQ(sent[2], std::make_tuple(QString("sendToSolvane:"), QString(), QStringList({"Dune walk"})));
  // Without an event or project selected, the editors get nothing.
  sent.clear();
  select(0);
  window().performMenuAction("sendToIMovie:", 0);
  window().performMenuAction("sendToEditor:", 0);
  settle();
  EXPECT_TRUE(sent.isEmpty());
}

TEST_F(BrowserContentsTest, TaskIndicatorFollowsFilmstripAndBatchTasks) {
  struct Case {
    int type, update;
    bool spinnerShown, buttonEnabled;
  };
  window();
  settle();
  // Nothing is listed (the start-up rows have ended): every end is the last one.
  TaskActivityController::sharedTaskActivityController().removeAllTasks();
  const Case cases[] = {
      {TaskActivityTypeFilmstrip, TaskUpdateRunning, true, true},
      {TaskActivityTypeFilmstrip, TaskUpdateCompleted, false, false},
      {TaskActivityTypeBatchImport, TaskUpdateRunning, true, true},
      {TaskActivityTypeBatchImport, TaskUpdateFailed, false, true},  // cleared; the window keeps the failure
      {3, TaskUpdateRunning, false, true},  // other task types leave it alone
  };
  QProgressBar* spinner = window().findChild<QProgressBar*>("taskProgressButton");
  QPushButton* button = window().findChild<QPushButton*>("taskActivityWindowButton");
  ASSERT_TRUE(spinner && button);
  for (const Case& c : cases) {
    NotificationCenter::defaultCenter().post(TaskActivityNotification, QVariant(),
                                             {{kTaskTypeKey, c.type}, {kTaskUpdateKey, c.update}});
    settle();
    EXPECT_EQ(spinner->isVisible(), c.spinnerShown) << c.type << "/" << c.update;
    EXPECT_EQ(button->isEnabled(), c.buttonEnabled) << c.type << "/" << c.update;
    EXPECT_FALSE(spinner->isTextVisible());
  }

  // Two rows: the end of one leaves the indicator going; the failure of the last one clears it,
  // with the failed row still reachable through the button.
  TaskActivityController& tasks = TaskActivityController::sharedTaskActivityController();
  tasks.listTaskWithoutStarting({{kTaskTypeKey, int(TaskActivityTypeFilmstrip)}, {kOrraEventKey, 901}});
  tasks.listTaskWithoutStarting({{kTaskTypeKey, int(TaskActivityTypeFilmstrip)}, {kOrraEventKey, 902}});
  const QList<QVariantMap> rows = tasks.tasks();
  ASSERT_EQ(rows.size(), 2);
  auto post = [](const QVariantMap& info) {
    NotificationCenter::defaultCenter().post(TaskActivityNotification, QVariant(), info);
  };
  post({{kTaskTypeKey, int(TaskActivityTypeFilmstrip)}, {kTaskUpdateKey, int(TaskUpdateRunning)}});
  settle();
  EXPECT_TRUE(spinner->isVisible());
  // The first row completes: its stop message, then its completed report.
  post({{kTaskTypeKey, int(TaskActivityTypeFilmstrip)}, {kOrraEventKey, 901},
        {TaskActivityController::kTaskIdKey, rows[0].value(TaskActivityController::kTaskIdKey)}});
  post({{kTaskTypeKey, int(TaskActivityTypeFilmstrip)}, {kTaskUpdateKey, int(TaskUpdateCompleted)}});
  settle();
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_EQ(spinner->maximum(), 0);  // still busy
  // The second one fails.
  post({{kTaskTypeKey, int(TaskActivityTypeFilmstrip)}, {kTaskUpdateKey, int(TaskUpdateFailed)}, {kOrraEventKey, 902},
        {TaskActivityController::kTaskIdKey, rows[1].value(TaskActivityController::kTaskIdKey)}});
  settle();
  EXPECT_FALSE(spinner->isVisible());
  EXPECT_EQ(spinner->value(), spinner->maximum());
  EXPECT_TRUE(button->isEnabled());
  tasks.removeAllTasks();
}
