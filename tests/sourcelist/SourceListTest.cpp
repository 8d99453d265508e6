// The source list against a real library: its model, building off the main thread, devices, drops, editing, menus, eject.
#include <gtest/gtest.h>

#include <QLabel>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <mutex>

#include "platform/cocoa/Bundle.h"
#include "src/project/src/managers/EventProjectManager.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/devices/OrraDevice.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/window/sourcelist/ChildEditController.h"
#include "src/project/src/window/deviceimport/DeviceImportController.h"
#include "src/project/src/window/main/MainWindowController.h"
#include "src/project/src/models/MediaDragData.h"
#include "src/project/src/window/menus/MenuManager.h"
#include "src/project/src/window/menus/MenuResponder.h"
#include "src/project/src/models/OrraNSTreeController.h"
#include "src/project/src/window/sourcelist/SourceListController.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"
#include "support/LibraryTestSupport.h"
#include "support/RecordingAlertPresenter.h"
#include "support/TestMedia.h"
#include "window/WindowTestSupport.h"

namespace {

// Records each eject request under its lock and returns the fixed answer, so a test can check the
// mount point and device number and choose whether the eject succeeds or fails.
class FakeEjector : public VolumeEjector {
 public:
  explicit FakeEjector(Result answer) : answer_(std::move(answer)) {}
  Result eject(const QString& mountPoint, std::uint64_t deviceNumber) override {
    std::lock_guard guard(lock_);
    calls.append({mountPoint, deviceNumber});
    return answer_;
  }
  std::mutex lock_;
  QList<QPair<QString, std::uint64_t>> calls;

 private:
  Result answer_;
};

class SourceListTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Every test needs the library open; the test stops here if it cannot be opened.
    ASSERT_TRUE(openLibrary());
  }

  void TearDown() override {
    // The tester refers to the model the window owns, so it is destroyed first.
    tester_.reset();
    window_.reset();
    // Clears the shared task controller so no task carries over into the next test.
    TaskActivityController::sharedTaskActivityController().removeAllTasks();
    LibraryTest::TearDown();
  }

  std::shared_ptr<OrraEvent> event(const QString& title, int day, const QStringList& files = {}) {
    return librarytest::internalEvent(title, day, files);
  }

  MainWindowController& window() {
    if (!window_) {
      // The tester goes on before the built nodes arrive (they are queued to this thread).
      window_ = windowtest::openMainWindow([this](MainWindowController& w) {
        tester_ = std::make_unique<QAbstractItemModelTester>(
            w.sourceListModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
      });
    }
    return *window_;
  }
  void settle() { windowtest::settle(*window_); }

  OrraNSTreeController& model() { return *window().sourceListModel(); }
  SourceListController& list() { return *window().sourceList(); }
  // A negative row answers the section's own index; any other row answers that child of the
  // section.
  QModelIndex node(int section, int row = -1) {
    QModelIndex at = model().index(section, 0);
    return row < 0 ? at : model().index(row, 0, at);
  }
  QStringList titles(int section) {
    QStringList out;
    for (int i = 0; i < model().rowCount(node(section)); ++i) out << node(section, i).data().toString();
    return out;
  }
  void select(const QModelIndex& index) {
    // ClearAndSelect makes this the only selection; settle lets the source list react before the
    // test goes on.
    window().outlineView()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    settle();
  }
  // A camcorder volume below the library's folder, holding one clip, announced or removed.
  void postDevice(const QString& name, const QString& mountPoint, qulonglong key, bool inserted) {
    // The window is opened first so it exists to receive the notification.
    window();
    // The mount point lies below the library folder, so the test's files stay in its own area.
    const QString root = base() + mountPoint;
    if (inserted) {
      // The volume gets the camcorder folder layout with one real clip in it.
      QDir().mkpath(root + "/AVCHD/BDMV/STREAM");
      QFile::copy(QString::fromStdString(testmedia::path("ts/avchd/avchd-1080p25-lpcm-2ch.m2ts")),
                  root + "/AVCHD/BDMV/STREAM/00000.MTS");
    }
    auto device = std::make_shared<OrraDevice>();
    device->setVolumeName(name);
    device->setMountableVolumeName(root);
    device->setDeviceKey(QVariant::fromValue(key));
    device->setMountable(true);
    device->setAVCHDDevice(true);
    NotificationCenter::defaultCenter().post(
        inserted ? KestraniDeviceInsertedNotification : KestraniDeviceRemovedNotification, QVariant(),
        {{kOrraDevicesKey, QVariant::fromValue(OrraDevice::List{device})}});
    // Recognition, then the gathering of its candidates.
    for (int i = 0; i < 2; ++i) {
      // Each round runs the loop, settles the window and waits for the import threads, once for
      // recognition and once for gathering.
      windowtest::spin(20);
      settle();
      window().deviceImport()->waitForThreads();
    }
    settle();
  }

  std::unique_ptr<MainWindowController> window_;
  std::unique_ptr<QAbstractItemModelTester> tester_;
};

}  // namespace

TEST_F(SourceListTest, SectionsComeInOrderAndNodesByDate) {
  // The days 1, 9 and 5 put Zebra first, Mango second and Apple last, the reverse of alphabetical
  // order.
  event("Zebra", 1);
  event("Apple", 9);
  event("Mango", 5);
  auto untitled = OrraEvent::create();
  // This event has a date but no title, and it must not appear in the list.
  untitled->setDateFrom(QDateTime(QDate(2009, 1, 1), QTime(0, 0)));
  ASSERT_TRUE(untitled->save());
  auto project = OrraProject::create();
  project->setTitle("Reel");
  project->setDateCreated(QDateTime::currentDateTime());
  ASSERT_TRUE(project->save());

  EXPECT_EQ(model().rowCount(), 3);
  EXPECT_EQ(node(0).data().toString(), "DEVICES");
  EXPECT_EQ(node(1).data().toString(), "EVENTS LIBRARY");
  EXPECT_EQ(node(2).data().toString(), "PROJECTS LIBRARY");
  // Each top-level row is marked as a section.
  for (int s = 0; s < 3; ++s) EXPECT_TRUE(node(s).data(OrraNSTreeController::SectionRole).toBool());
  // By first media date, whatever the titles; the untitled event is left out.
  EXPECT_EQ(titles(1), QStringList({"Zebra", "Mango", "Apple"}));
  EXPECT_EQ(titles(2), QStringList({"Reel"}));
  // A project row's URL role holds the project id as text.
  EXPECT_EQ(node(2, 0).data(OrraNSTreeController::UrlRole).toString(),
            QString::number(project->orraProjectId().toInt()));
  EXPECT_EQ(node(1, 0).data(OrraNSTreeController::NodeTypeRole).toString(), "Event");
  EXPECT_TRUE(node(1, 0).data(OrraNSTreeController::OnlineRole).toBool());

  // A device comes and goes; the model stays consistent (the tester watches every change).
  postDevice("CAM", "/media/cam", 2049, true);
  ASSERT_EQ(titles(0), QStringList({"CAM"}));
  EXPECT_EQ(node(0, 0).data(OrraNSTreeController::UrlRole).toString(), "STREAM");
  EXPECT_EQ(node(0, 0).data(OrraNSTreeController::NodeTypeRole).toString(), "Device");
  postDevice("CAM", "/media/cam", 2049, true);  // the same device again: one node
  EXPECT_EQ(titles(0).size(), 1);
  postDevice("CAM", "/media/cam", 2049, false);
  EXPECT_TRUE(titles(0).isEmpty());

  // An event whose folder goes offline keeps its node and changes its look.
  QDir(LibraryPaths::addLibraryBaseArea(QString(), node(1, 0).data(OrraNSTreeController::OrraIdRole))).removeRecursively();
  list().checkEventAvailability();
  settle();
  EXPECT_FALSE(node(1, 0).data(OrraNSTreeController::OnlineRole).toBool());
  EXPECT_EQ(titles(1), QStringList({"Zebra", "Mango", "Apple"}));
}

TEST_F(SourceListTest, FiveHundredEventsBuildWhileTheEventLoopTurns) {
  for (int i = 0; i < 500; ++i) {
    auto e = OrraEvent::create();
    e->setTitle(QStringLiteral("Event %1").arg(i));
    e->setInternal(true);
    // Dates fall as i grows: i=0 is 500 hours after the start and i=499 only 1 hour, so Event 499
    // is the earliest and comes first.
    e->setDateFrom(QDateTime(QDate(2009, 1, 1), QTime(0, 0)).addSecs(3600LL * (500 - i)));
    ASSERT_TRUE(e->save());
  }
  // The window is built directly, not through the helper, so the timing below covers the whole
  // build; the tester is attached right after construction.
  window_ = std::make_unique<MainWindowController>();
  tester_ = std::make_unique<QAbstractItemModelTester>(window_->sourceListModel(),
                                                       QAbstractItemModelTester::FailureReportingMode::Fatal);
  // The longest gap between two turns of the event loop while the list is built.
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, longest = 0;
  int turns = 0;
  QTimer tick;
  // A zero-interval timer fires on every turn of the loop, so the gap between two ticks measures
  // how long the main thread was blocked.
  tick.setInterval(0);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
    ++turns;
  });
  tick.start();
  while (window_->buildingOutlineView() && clock.elapsed() < 60000) QApplication::processEvents();
  tick.stop();
  printf("500 events: built in %lld ms, longest main-thread stall %lld ms, %d turns of the event loop\n",
         clock.elapsed(), longest, turns);
  EXPECT_FALSE(window_->buildingOutlineView());
  // The stall is printed, not checked: a time limit fails on a loaded machine. What must hold is
  // that the loop kept turning while the list came in, in chunks, from the worker thread.
  EXPECT_GE(turns, 5);
  ASSERT_EQ(model().rowCount(node(1)), 500);
  // Sorted by date: Event 499 is first and Event 0 is last.
  EXPECT_EQ(node(1, 0).data().toString(), "Event 499");
  EXPECT_EQ(node(1, 499).data().toString(), "Event 0");
}

TEST_F(SourceListTest, MediaKeysDroppedOnAnEventAndAProjectChangeTheRecords) {
  auto from = event("Beach", 1, {"a.MTS", "b.MTS"});
  auto to = event("Party", 2);
  auto project = OrraProject::create();
  project->setTitle("Best of");
  project->setDateCreated(QDateTime::currentDateTime());
  ASSERT_TRUE(project->save());
  // The media keys are read before the drop, and the folders before the files move.
  int mediaA = from->medialist()->at(0)->pk();
  int mediaB = from->medialist()->at(1)->pk();
  QString fromFolder = from->baseLocation(), toFolder = to->baseLocation();

  select(node(1, 0));  // Beach: the source whose media the browser shows
  QMimeData data;
  data.setData(OrraMediaItemsDropType, mediadrag::encode({mediaA}));
  // Sections and devices refuse before the drop.
  EXPECT_FALSE(model().canDropMimeData(&data, Qt::MoveAction, -1, -1, node(1)));
  EXPECT_FALSE(model().canDropMimeData(&data, Qt::MoveAction, 0, -1, node(1)));
  bool moved = false;
  QObject::connect(&list(), &SourceListController::dropFinished, [&](bool ok) { moved = ok; });
  // Row 1 of the events section is Party; the drop moves the media key into it.
  ASSERT_TRUE(model().dropMimeData(&data, Qt::MoveAction, -1, -1, node(1, 1)));
  settle();
  EXPECT_TRUE(moved);
  // The media now belongs to Party, has exactly one medialist entry, and its file has moved from
  // Beach's folder to Party's.
  EXPECT_EQ(cli(QStringLiteral("SELECT CAST(event_id AS INTEGER) FROM orra_media WHERE pk = %1").arg(mediaA)),
            QString::number(to->pk()));
  EXPECT_EQ(cli(QStringLiteral("SELECT COUNT(*) FROM orra_event_medialist WHERE fk = %1").arg(mediaA)), "1");
  EXPECT_FALSE(QFile::exists(fromFolder + "/a.MTS"));
  EXPECT_TRUE(QFile::exists(toFolder + "/a.MTS"));

  // Onto the project: the media join it and stay in their event.
  data.setData(OrraMediaItemsDropType, mediadrag::encode({mediaB}));
  ASSERT_TRUE(model().dropMimeData(&data, Qt::MoveAction, -1, -1, node(2, 0)));
  settle();
  EXPECT_TRUE(moved);
  // The project's medialist holds only mediaB, and mediaB stays in Beach.
  EXPECT_EQ(cli("SELECT group_concat(fk) FROM orra_project_medialist"), QString::number(mediaB));
  EXPECT_EQ(cli(QStringLiteral("SELECT CAST(event_id AS INTEGER) FROM orra_media WHERE pk = %1").arg(mediaB)),
            QString::number(from->pk()));

  // A row of the source list carries no media: taken, nothing changes.
  std::unique_ptr<QMimeData> row(model().mimeData({node(1, 1)}));
  // The drop is accepted, yet the project medialist still holds one row.
  ASSERT_TRUE(model().dropMimeData(row.get(), Qt::MoveAction, -1, -1, node(1, 1)));
  settle();
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_project_medialist"), "1");

  // During an import every drop is refused with a message.
  RecordingAlertPresenter alerts;
  // These flags put the import controller into the state where drops are refused; they are reset
  // right after so later steps are not affected.
  window().deviceImport()->importMode().setFlags(false, true, false);
  EXPECT_FALSE(model().dropMimeData(&data, Qt::MoveAction, -1, -1, node(1, 1)));
  window().deviceImport()->importMode().setFlags(false, false, false);
  ASSERT_EQ(alerts.alerts().size(), 1u);
  EXPECT_EQ(alerts.alerts()[0].message, Bundle::localizedString("browserUnableToMove"));
}

TEST_F(SourceListTest, RenamesRefuseUsedTitlesAndKeepTheLengthLimit) {
  event("Beach", 1);
  event("Party", 2);
  RecordingAlertPresenter alerts;
  // In place: a used title is refused, a new one is stored.
  EXPECT_FALSE(model().setData(node(1, 0), "Party"));
  settle();
  EXPECT_EQ(node(1, 0).data().toString(), "Beach");
  EXPECT_EQ(cli("SELECT title FROM orra_event ORDER BY pk"), "Beach\nParty");
  // Closes any editor left open on the row before the next edit.
  window().outlineView()->closePersistentEditor(node(1, 0));
  EXPECT_TRUE(list().textShouldEndEditing(node(1, 0), "Sea"));
  settle();
  EXPECT_EQ(node(1, 0).data().toString(), "Sea");
  EXPECT_EQ(cli("SELECT title FROM orra_event ORDER BY pk"), "Sea\nParty");
  // 81 characters and an empty title are both refused; the limit is 80.
  EXPECT_FALSE(list().textShouldEndEditing(node(1, 0), QString(81, 'x')));
  EXPECT_FALSE(list().textShouldEndEditing(node(1, 0), QString()));
  window().outlineView()->closePersistentEditor(node(1, 0));
  windowtest::spin(20);

  // The sheet: 81 characters are refused with the alert, 80 accepted.
  select(node(1, 0));
  // The callback runs when the sheet appears; the 81-character attempt leaves the sheet open, and
  // only the 80-character title closes it.
  windowtest::answerNextModal([](QWidget* modal) {
    auto* sheet = qobject_cast<ChildEditController*>(modal);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->nameField()->text(), "Sea");
    // Labelled: what the sheet is for, and what the field holds.
    EXPECT_EQ(sheet->heading()->text(), "Rename");
    EXPECT_EQ(sheet->windowTitle(), "Rename");
    EXPECT_EQ(sheet->nameLabel()->text(), Bundle::localizedString("labelInfoName"));
    sheet->nameField()->setText(QString(81, 'y'));
    sheet->done();
    EXPECT_TRUE(sheet->isVisible());
    sheet->nameField()->setText(QString(80, 'y'));
    sheet->done();
  });
  list().editNodeAction();
  settle();
  // Exactly one alert, raised by the 81-character attempt.
  ASSERT_EQ(alerts.alerts().size(), 1u);
  EXPECT_EQ(alerts.alerts()[0].message, Bundle::localizedString("EVENT_TITLE_SIZE_WARNING_MSG"));
  EXPECT_EQ(node(1, 0).data().toString(), QString(80, 'y'));

  // A new event whose name differs from a title only in case is refused.
  windowtest::answerNextModal([](QWidget* modal) {
    auto* sheet = qobject_cast<ChildEditController*>(modal);
    EXPECT_EQ(sheet->heading()->text(), "New Event");
    EXPECT_TRUE(sheet->heading()->isVisible());
    EXPECT_TRUE(sheet->nameField()->text().isEmpty());
    sheet->nameField()->setText("PARTY");
    sheet->done();
  });
  list().addEventAction();
  settle();
  ASSERT_EQ(alerts.alerts().size(), 2u);
  EXPECT_EQ(alerts.alerts()[1].message, Bundle::localizedString("actionEventExists"));
  // The refused name adds no row; the section still holds two events.
  EXPECT_EQ(model().rowCount(node(1)), 2);
}

TEST_F(SourceListTest, ContextMenuItemsReachTheirHandlers) {
  event("Beach", 1);
  // Records the action names the menus send, and allows every item.
  struct AppResponder : MenuResponder {
    QStringList seen;
    bool performMenuAction(const QString& action, int) override {
      seen << action;
      return true;
    }
    bool validateMenuItem(int) const override { return true; }
  } app;
  MenuManager& menus = MenuManager::sharedMenuManager();
  // The responder is set back to null at the end of the test.
  menus.setApplicationResponder(&app);
  auto items = [](QMenu& menu) {
    QStringList keys;
    for (QAction* a : menu.actions()) {
      if (!a->isSeparator()) keys << a->objectName();
    }
    return keys;
  };
  window();
  // A null node gives only the no-action item.
  EXPECT_EQ(items(*menus.buildTreeMenu(nullptr, std::nullopt, false, false)), QStringList({"treeMenuNoAction"}));
  BaseNode* events = model().nodeForIndex(node(1));
  BaseNode* beach = model().nodeForIndex(node(1, 0));
  EXPECT_EQ(items(*menus.buildTreeMenu(events, std::nullopt, false, false)), QStringList({"treeMenuAddEvent"}));
  EXPECT_EQ(items(*menus.buildTreeMenu(model().nodeForIndex(node(2)), std::nullopt, false, false)),
            QStringList({"treeMenuAddProject"}));
  EXPECT_EQ(items(*menus.buildTreeMenu(model().nodeForIndex(node(0)), std::nullopt, true, false)),
            QStringList({"treeMenuRemove"}));
  // An event row offers these items, in this order.
  EXPECT_EQ(items(*menus.buildTreeMenu(beach, std::nullopt, false, false)),
            QStringList({"treeMenuAddEvent", "treeMenuRename", "browserMenuDelete", "treeMenuRegenerateFilmstrip",
                         "treeMenuSendToIMovie", "treeMenuSendToEditor"}));

  // "New Event" from the menu reaches the window, which adds and selects the event.
  select(node(1, 0));
  auto menu = menus.buildTreeMenu(beach, std::nullopt, false, false);
  windowtest::answerNextModal([](QWidget* modal) {
    auto* sheet = qobject_cast<ChildEditController*>(modal);
    sheet->nameField()->setText("Party");
    sheet->done();
  });
  // The first item of an event's menu is "New Event".
  menu->actions().at(0)->trigger();
  settle();
  EXPECT_EQ(titles(1), QStringList({"Beach", "Party"}));
  EXPECT_EQ(window().sourceList()->selectedBaseNode()->title, "Party");
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_event WHERE title = 'Party'"), "1");

  // Media actions the application carries out reach its responder.
  auto m = OrraMedia::create();
  m->setFileName("a.MTS");
  auto media = menus.buildMediaMenu(MenuManager::MediaList{m});
  for (QAction* a : media->actions()) {
    if (a->objectName() == "browserMenuSetAsPoster") a->trigger();
  }
  // Only the set-as-poster action reached the responder, under its selector-style name.
  EXPECT_EQ(app.seen, QStringList({"setAsPoster:"}));
  menus.setApplicationResponder(nullptr);
}

TEST_F(SourceListTest, DeletingAnEventAsksWithTheCountAndRemovesRecordsThenTheNode) {
  auto beach = event("Beach", 1, {"a.MTS", "b.MTS"});
  QString folder = beach->baseLocation();
  RecordingAlertPresenter alerts;
  select(node(1, 0));
  alerts.answer(1);  // Cancel
  list().removeNodeAction();
  settle();
  ASSERT_EQ(alerts.alerts().size(), 1u);
  EXPECT_EQ(alerts.alerts()[0].message, Bundle::localizedString("actionDeleteEvent"));
  // The informative text names the event and its media count of 2.
  EXPECT_TRUE(alerts.alerts()[0].informativeText.contains("2")) << alerts.alerts()[0].informativeText;
  EXPECT_TRUE(alerts.alerts()[0].informativeText.contains("Beach"));
  EXPECT_EQ(titles(1), QStringList({"Beach"}));
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_event"), "1");

  list().removeNodeAction();  // confirmed
  settle();
  EXPECT_TRUE(titles(1).isEmpty());
  // The event, its media records and its folder are all removed.
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_event"), "0");
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_media"), "0");
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(SourceListTest, EjectUsesTheRecordedMountPointAndReportsAFailure) {
  RecordingAlertPresenter alerts;
  // The mount point contains a space, and it must reach the ejector unchanged.
  postDevice("CAM", "/media/user/CAM 1", 2049, true);
  auto failing = std::make_unique<FakeEjector>(VolumeEjector::Result{false, "target is busy"});
  FakeEjector* fake = failing.get();
  // setEjector takes ownership; the raw pointer is kept only to read the recorded calls.
  list().setEjector(std::move(failing));
  select(node(0, 0));
  list().ejectAction(50);
  settle();
  ASSERT_EQ(fake->calls.size(), 1);
  // The ejector receives the recorded mount point and the device number given when the device was
  // posted.
  EXPECT_EQ(fake->calls[0].first, base() + "/media/user/CAM 1");
  EXPECT_EQ(fake->calls[0].second, 2049u);
  ASSERT_EQ(alerts.alerts().size(), 1u);
  // The message carries the volume name, and the informative text carries the ejector's reason.
  EXPECT_EQ(alerts.alerts()[0].message, Bundle::localizedString("actionEjectFailed").arg("CAM"));
  EXPECT_EQ(alerts.alerts()[0].informativeText, "target is busy");
  EXPECT_EQ(titles(0), QStringList({"CAM"}));  // still mounted: the node stays

  // A successful eject removes the device's node.
  auto working = std::make_unique<FakeEjector>(VolumeEjector::Result{true, QString()});
  fake = working.get();
  list().setEjector(std::move(working));
  select(node(0, 0));
  window().sourceList()->ejectAction(50);
  settle();
  EXPECT_EQ(fake->calls.size(), 1);
  EXPECT_TRUE(titles(0).isEmpty());
}
