// The main window's import road against the fixture card, a fake mount table and a real library.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "WindowTestSupport.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/devices/DeviceManager.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/devices/OrraDevice.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/store/StoredRecord.h"
#include "src/project/src/window/main/AppDelegate.h"
#include "src/project/src/window/deviceimport/DeviceImportController.h"
#include "src/project/src/window/deviceimport/DevicePopupController.h"
#include "src/project/src/window/browser/ImageBrowserController.h"
#include "src/project/src/models/ImageBrowserModel.h"
#include "src/project/src/window/browser/ImageBrowserView.h"
#include "src/project/src/window/main/MainWindowController.h"
#include "src/project/src/models/OrraNSTreeController.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"
#include "support/FakeVolumeSource.h"
#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"
#include "support/ImportTestSupport.h"
#include "support/RecordingAlertPresenter.h"
#include "support/TestMedia.h"
#include "videotools/core/VDLogging.h"

namespace {

QString text(const char* key) { return Bundle::localizedString(QString::fromLatin1(key)); }

std::shared_ptr<OrraDevice> cardDevice(const QString& root, const QString& name, qulonglong key) {
  auto device = std::make_shared<OrraDevice>();
  device->setVolumeName(name);
  device->setMountableVolumeName(root);
  device->setDeviceKey(QVariant::fromValue(key));
  device->setMountable(true);
  return device;
}

class DeviceImportTest : public importtest::ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    ASSERT_TRUE(openLibrary());
    UserDefaults::standard().setBool(OrraImportCopyMediaKey, false);
    UserDefaults::standard().setBool(OrraUnMountAfterImportKey, true);
    // QuickTime movies are read by the helper executable, on a port of the system's choosing.
    OrraTaskObj::setProcessPath(1, QString::fromStdString(testmedia::besideProgram(KESTRANI_HELPER)), 0, false);
    UserDefaults::standard().removeObject(kBatchImportStartAlertSuppress);
    TaskActivityController::sharedTaskActivityController().removeAllTasks();
    alerts_ = std::make_unique<RecordingAlertPresenter>();
  }

  void TearDown() override {
    window_.reset();
    alerts_.reset();
    MainWindowController::setDeviceManagerFactory(
        [] { return std::make_unique<DeviceManager>(std::make_unique<FakeVolumeSource>(), nullptr); });
    TaskActivityController::sharedTaskActivityController().removeAllTasks();
    // Stops the helper; aborting raises the toolkit's abort flag.
    OrraTaskObj::abortAll();
    g_userAbort = false;
    ImportTest::TearDown();
  }

  // A window over a mount table the test holds (cards mounted before it starts are announced at once).
  MainWindowController& window(std::vector<std::pair<QString, QString>> mounted = {}) {
    if (!window_) {
      MainWindowController::setDeviceManagerFactory([this, mounted] {
        auto volumes = std::make_unique<FakeVolumeSource>();
        volumes_ = volumes.get();
        std::uint64_t number = 31;
        for (const auto& [root, label] : mounted) volumes->mount(number++, root, label);
        return std::make_unique<DeviceManager>(std::move(volumes), nullptr);
      });
      window_ = std::make_unique<MainWindowController>();
      // Retries come sooner, but after the start-up view's (1 s), as they do with the real delays.
      window_->deviceImport()->setRetryScheduler([this](int ms, std::function<void()> call) {
        delays_.append(ms);
        QTimer::singleShot(1200, window_.get(), std::move(call));
      });
      window_->show();
    }
    return *window_;
  }

  DeviceImportController& road() { return *window().deviceImport(); }

  void settle() {
    for (int i = 0; i < 3; ++i) {
      window_->waitForLoaders();
      windowtest::spin(10);
    }
  }
  // Spins until done() holds, at most ms milliseconds.
  bool waitFor(const std::function<bool()>& done, int ms = 60000) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (done()) return true;
      windowtest::spin(20);
    }
    return done();
  }
  // The source list built and the start-up view (a one-second re-try) shown.
  void waitForBuild() {
    ASSERT_TRUE(waitFor([this] { return !window().buildingOutlineView(); }));
    windowtest::spin(1100);
    settle();
  }

  QModelIndex node(int section, int row = -1) {
    QModelIndex at = window().sourceListModel()->index(section, 0);
    return row < 0 ? at : window().sourceListModel()->index(row, 0, at);
  }
  QStringList titles(int section) {
    QStringList out;
    for (int i = 0; i < window().sourceListModel()->rowCount(node(section)); ++i) out << node(section, i).data().toString();
    return out;
  }
  QStringList browserTitles() {
    QStringList out;
    for (const auto& item : window().mainImageBrowserController()->items()) out << item.title;
    return out;
  }
  bool candidatesShown() {
    return window().currentTabIdentifier() == MainWindowController::kImportPage &&
           !window().mainImageBrowserController()->items().isEmpty();
  }
  QStringList alertTexts() {
    QStringList out;
    for (const auto& a : alerts_->alerts()) out << a.message;
    return out;
  }
  void post(const QString& name, const std::shared_ptr<OrraDevice>& device) {
    NotificationCenter::defaultCenter().post(name, QVariant(),
                                             {{kOrraDevicesKey, QVariant::fromValue(OrraDevice::List{device})}});
  }

  std::unique_ptr<RecordingAlertPresenter> alerts_;
  std::unique_ptr<MainWindowController> window_;
  FakeVolumeSource* volumes_ = nullptr;
  QList<int> delays_;
};

}  // namespace

// A card present at start: announced while the source list is still built, taken up after the
// re-try, gathered, shown, imported with Import All into the library.
TEST_F(DeviceImportTest, CardImportedWithImportAllEndsInTheSourceListAndTheLibrary) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  ASSERT_FALSE(card.isEmpty());
  window({{card, "CAM"}});
  ASSERT_TRUE(waitFor([this] { return candidatesShown(); })) << window().currentTabIdentifier().toStdString();
  EXPECT_TRUE(window().deviceImport()->importMode().inDeviceImportMode());
  EXPECT_EQ(titles(0), QStringList({"CAM"}));
  EXPECT_EQ(node(0, 0).data(OrraNSTreeController::UrlRole).toString(), "Import");  // AVCHD and DCIM
  EXPECT_EQ(node(0, 0).data(OrraNSTreeController::OrraIdRole).toULongLong(), 31u);
  EXPECT_EQ(window().outlineView()->currentIndex(), node(0, 0));
  EXPECT_EQ(browserTitles(),
            QStringList({"00000.MTS", "00001.MTS", "IMG_0001.JPG", "IMG_0001.JPG", "MVI_0002.MOV"}));
  EXPECT_EQ(road().eventName()->text(), "Untitled Event");
  EXPECT_EQ(road().existingOrraNodeDevice()->volumeName(), "CAM");
  EXPECT_EQ(window().deviceImport()->processingProgressIndicator()->value(), 100);

  // Copy progress moves within files, never backwards.
  QList<int> seen;
  QObject::connect(window().deviceImport()->processingProgressIndicator(), &QProgressBar::valueChanged,
                   [&seen](int v) { seen.append(v); });
  importtest::Recorder recorder;
  // A device import copies even with the copy preference off.
  road().importAllControl()->click();
  EXPECT_TRUE(window().deviceImport()->importMode().inImportingMode());
  // A card announced during the import waits for its end.
  auto second = cardDevice(card, "SECOND", 99);
  second->setAVCHDDevice(true);
  QList<std::function<void()>> waiting;
  road().setRetryScheduler([&](int ms, std::function<void()> call) {
    delays_.append(ms);
    waiting.append(std::move(call));
  });
  post(KestraniDeviceInsertedNotification, second);
  EXPECT_EQ(delays_.value(delays_.size() - 1), 3000);
  ASSERT_TRUE(waitFor([this] { return !window().deviceImport()->importMode().inImportingMode(); }));
  settle();

  EXPECT_EQ(titles(1), QStringList({"Untitled Event"}));
  EXPECT_TRUE(titles(0).isEmpty());  // the node goes after the import (the default)
  EXPECT_FALSE(window().deviceImport()->importMode().inImportMode());
  EXPECT_EQ(window().outlineView()->currentIndex(), node(1, 0));
  EXPECT_EQ(window().currentTabIdentifier(), MainWindowController::kBrowsePage);
  ASSERT_TRUE(waitFor([this] { return browserTitles().size() == 5; }));
  settle();
  // The import's own end reports no items from its thread; the line counts what is shown.
  EXPECT_EQ(window().statusTextField()->text(), "5 media files");
  int key = node(1, 0).data(OrraNSTreeController::OrraIdRole).toInt();
  // The event's filmstrip row is listed (or has already made its frames).
  EXPECT_TRUE(TaskActivityController::sharedTaskActivityController().isGeneratingFilmstrip(key) ||
              QDir(base() + "/Cache/Filmstrip").exists());
  EXPECT_EQ(recorder.count(OrraMediaChangedNotification), 1);

  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_event"), "1");
  EXPECT_EQ(cli("SELECT title, internal FROM orra_event"), "Untitled Event|1.0");
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_media"), "5");
  expectLibraryMatches(card);
  EXPECT_EQ(QDir(base() + "/Library/" + QString::number(key)).entryList(QDir::Files).size(), 5);

  bool withBytes = false;
  for (const auto& info : recorder.all(ImportProgressNotification)) withBytes |= info.contains("bytesCopied");
  EXPECT_TRUE(withBytes);
  bool between = false;
  for (int i = 0; i < seen.size(); ++i) {
    between |= seen[i] > 0 && seen[i] < 100;
    if (i > 0 && seen[i] != 0) {
      EXPECT_GE(seen[i], seen[i - 1]) << i;
    }
  }
  EXPECT_TRUE(between);
  EXPECT_TRUE(alerts_->alerts().empty());
  // The task indicator clears once the event's filmstrip row has ended.
  QProgressBar* indicator = window().findChild<QProgressBar*>("taskProgressButton");
  ASSERT_TRUE(waitFor([key] {
    return !TaskActivityController::sharedTaskActivityController().isGeneratingFilmstrip(key);
  }));
  settle();
  EXPECT_FALSE(indicator->isVisible());

  // Then the waiting card is taken up.
  ASSERT_FALSE(waiting.isEmpty());
  waiting.takeLast()();
  ASSERT_TRUE(waitFor([this] { return titles(0) == QStringList({"SECOND"}) && candidatesShown(); }));
}

// Import Selected takes the browser's selection; a folder import follows the copy preference and
// names its node and event after the folder.
TEST_F(DeviceImportTest, ImportSelectedOfAFolderLeavesTheSelectedMediaInPlace) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  UserDefaults::standard().setBool(OrraUnMountAfterImportKey, false);
  window();
  waitForBuild();
  road().setPathChooser([card](bool files, bool multiple) {
    EXPECT_TRUE(files);
    EXPECT_FALSE(multiple);
    return QStringList{card + "/DCIM"};
  });
  road().addExistingContent();
  EXPECT_TRUE(window().deviceImport()->importMode().inDirImportMode());
  ASSERT_TRUE(waitFor([this] { return candidatesShown(); }));
  EXPECT_EQ(titles(0), QStringList({"DCIM"}));
  EXPECT_EQ(road().eventName()->text(), "DCIM");
  EXPECT_EQ(browserTitles(), QStringList({"IMG_0001.JPG", "IMG_0001.JPG", "MVI_0002.MOV"}));

  // A device announced meanwhile is ignored: the folder import owns the road.
  post(KestraniDeviceInsertedNotification, cardDevice(card, "OTHER", 77));
  settle();
  EXPECT_EQ(titles(0), QStringList({"DCIM"}));

  // An empty name: Import Selected does nothing, Import All asks for one.
  road().eventName()->setText(QString());
  road().importSelectedControl()->click();
  EXPECT_FALSE(window().deviceImport()->importMode().inImportingMode());
  EXPECT_TRUE(alerts_->alerts().empty());
  road().importAllControl()->click();
  EXPECT_EQ(alertTexts(), QStringList({text("actionImportNoEventName")}));
  EXPECT_FALSE(window().deviceImport()->importMode().inImportingMode());

  road().eventName()->setText("Picked");
  ImageBrowserController* browser = window().mainImageBrowserController();
  browser->view()->selectionModel()->select(browser->model()->index(2, 0), QItemSelectionModel::Select);
  road().importSelectedControl()->click();
  ASSERT_TRUE(waitFor([this] { return !window().deviceImport()->importMode().inImportingMode(); }));
  settle();
  EXPECT_EQ(titles(1), QStringList({"Picked"}));
  EXPECT_EQ(titles(0), QStringList({"DCIM"}));  // kept: unmounting after import is off
  EXPECT_EQ(cli("SELECT file_name FROM orra_media"), "MVI_0002.MOV");
  EXPECT_EQ(cli("SELECT internal, external_base_location FROM orra_event"), "0.0|" + card + "/DCIM/100CANON");
  EXPECT_FALSE(QFileInfo::exists(base() + "/Library/1/MVI_0002.MOV"));
  expectLibraryMatches(card);
}

// Where the gather looks for media, so where a no-content answer looks again.
TEST_F(DeviceImportTest, SupportedFilesAreLookedForWhereTheGatherLooks) {
  const QString root = base() + "/look";
  auto file = [&](const QString& path) {
    QDir().mkpath(QFileInfo(root + "/" + path).path());
    QFile f(root + "/" + path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };
  file("empty/.keep");
  file("notes/readme.txt");
  file("clips/00000.MTS");
  file("card/AVCHD/BDMV/STREAM/00000.MTS");
  file("card/DCIM/100CANON/IMG_0001.JPG");
  file("deep/sub/IMG_0002.JPG");
  struct Case {
    const char* path;
    bool supported;
  };
  for (const Case& c : {Case{"empty", false}, Case{"notes", false}, Case{"notes/readme.txt", false},
                        Case{"clips", true}, Case{"clips/00000.MTS", true}, Case{"card", false},
                        Case{"card/DCIM", true}, Case{"card/AVCHD/BDMV/STREAM", true}, Case{"deep", false},
                        Case{"missing", false}}) {
    EXPECT_EQ(DeviceImportController::holdsSupportedFile({root + "/" + c.path}), c.supported) << c.path;
  }
  EXPECT_TRUE(DeviceImportController::holdsSupportedFile({root + "/card", root + "/clips"}));
}

// Choosing a card's root finds nothing at that level: the answer points to its folders, and does
// not claim that everything is in the library already. The chooser says what it takes.
TEST_F(DeviceImportTest, NothingFoundIsNotEverythingKnown) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  UserDefaults::standard().setBool(OrraImportHideMediaKey, true);
  window();
  waitForBuild();
  QString title;
  QTimer::singleShot(0, [&title] {
    for (int waited = 0; waited < 5000 && !QApplication::activeModalWidget(); waited += 20) windowtest::spin(20);
    if (QWidget* chooser = QApplication::activeModalWidget()) {
      title = chooser->windowTitle();
      chooser->close();
    }
  });
  road().addExistingContent();  // the real chooser, cancelled
  EXPECT_EQ(title, text("labelChooseImportContent"));
  EXPECT_FALSE(window().deviceImport()->importMode().inDirImportMode());

  road().setPathChooser([card](bool, bool) { return QStringList{card}; });
  road().addExistingContent();
  ASSERT_TRUE(waitFor([this] { return !alerts_->alerts().empty(); }));
  settle();
  ASSERT_EQ(alerts_->alerts().size(), 1u);
  EXPECT_EQ(alerts_->alerts()[0].message, text("actionimportNothingSupportedHere"));
  EXPECT_EQ(alerts_->alerts()[0].informativeText, text("actionimportNothingSupportedHereInfo"));
  EXPECT_TRUE(titles(0).isEmpty());
  EXPECT_FALSE(window().deviceImport()->importMode().inDirImportMode());

  // A folder whose media are all hidden as known gets the answer that says so.
  const QString known = base() + "/known";
  QDir().mkpath(known);
  QFile::copy(card + "/DCIM/100CANON/MVI_0002.MOV", known + "/MVI_0002.MOV");
  road().setPathChooser([known](bool, bool) { return QStringList{known}; });
  road().addExistingContent();
  ASSERT_TRUE(waitFor([this] { return candidatesShown(); }));
  road().importAllControl()->click();
  ASSERT_TRUE(waitFor([this] { return !window().deviceImport()->importMode().inImportingMode() && !window().deviceImport()->importMode().inImportMode(); }));
  settle();
  road().addExistingContent();
  ASSERT_TRUE(waitFor([this] { return alerts_->alerts().size() == 2; }));
  EXPECT_EQ(alerts_->alerts()[1].message, text("actionimportNoContentAvailableForPrefs"));
}

// The node of each kind of device and import.
TEST_F(DeviceImportTest, NodeOfADeviceOrPathFollowsItsKind) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  auto flags = [&](bool avchd, bool camera) {
    auto d = cardDevice(card, "CAM", 0x100000002ull);
    d->setAVCHDDevice(avchd);
    d->setCameraDevice(camera);
    return d;
  };
  struct Case {
    std::shared_ptr<OrraDevice> device;
    QStringList paths;
    const char* url;
    const char* name;
    QVariant key;
    const char* title;
  };
  auto camera = std::make_shared<OrraDevice>();
  camera->setVolumeName("Phone");
  camera->setMountable(false);
  camera->setDeviceKey(5);
  const Case cases[] = {
      {flags(true, true), {}, "Import", "CAM", QVariant(0x100000002ull), "Untitled Event"},
      {flags(true, false), {}, "STREAM", "CAM", QVariant(0x100000002ull), "Untitled Event"},
      {flags(false, true), {}, "DCIM", "CAM", QVariant(0x100000002ull), "Untitled Event"},
      {camera, {}, "Phone", "Phone", QVariant(), "Phone"},
      {nullptr, {card + "/DCIM"}, "Import", "DCIM", QVariant(), "DCIM"},
      {nullptr, {card + "/DCIM/100CANON/MVI_0002.MOV"}, "Import", "100CANON", QVariant(), "100CANON"},
      {nullptr, {card + "/DCIM", card + "/MISC"}, "Import", "Untitled Event", QVariant(), "Untitled Event"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + std::string(" ") + c.name);
    auto spec = DeviceImportController::nodeSpecFor(c.device, c.paths);
    EXPECT_EQ(spec.url, c.url);
    EXPECT_EQ(spec.name, c.name);
    EXPECT_EQ(spec.key, c.key);
    EXPECT_EQ(spec.proposedTitle, c.title);
  }
}

// A card pulled while it is gathered: its node goes, nothing of it is shown and no alert comes.
TEST_F(DeviceImportTest, DeviceRemovedMidGatherLeavesNoNodeAndNoCandidates) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  window();
  waitForBuild();
  auto device = cardDevice(card, "CAM", 31);
  post(KestraniDeviceInsertedNotification, device);
  ASSERT_TRUE(waitFor([this] { return road().gathering(); }, 5000));
  EXPECT_EQ(titles(0), QStringList({"CAM"}));
  EXPECT_EQ(window().currentTabIdentifier(), MainWindowController::kProgressPage);
  QDir(card).removeRecursively();
  post(KestraniDeviceRemovedNotification, device);
  EXPECT_TRUE(titles(0).isEmpty());
  EXPECT_FALSE(window().deviceImport()->importMode().inImportMode());
  road().waitForThreads();
  settle();
  EXPECT_TRUE(titles(0).isEmpty());
  EXPECT_FALSE(window().deviceImport()->importMode().inImportMode());
  EXPECT_NE(window().currentTabIdentifier(), MainWindowController::kImportPage);
  EXPECT_TRUE(window().deviceImport()->mediaItemsForImport().isEmpty());
  EXPECT_TRUE(alerts_->alerts().empty()) << alertTexts().join('|').toStdString();
  EXPECT_EQ(road().existingOrraNodeDevice(), nullptr);
}

// While the source list is built, a device waits 3 seconds and the import actions 2, as often as needed.
TEST_F(DeviceImportTest, ActionsRetryWhileTheSourceListIsBuilt) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  window();
  ASSERT_TRUE(window().buildingOutlineView());
  QList<std::function<void()>> pending;
  road().setRetryScheduler([&](int ms, std::function<void()> call) {
    delays_.append(ms);
    pending.append(std::move(call));
  });
  post(KestraniDeviceInsertedNotification, cardDevice(card, "CAM", 31));
  road().addExistingContent();
  road().batchImport();
  EXPECT_EQ(delays_, QList<int>({3000, 2000, 2000}));
  EXPECT_TRUE(titles(0).isEmpty());
  // The device re-tries once more while the build still runs.
  pending.takeFirst()();
  EXPECT_EQ(delays_.size(), 4);
  EXPECT_EQ(delays_.last(), 3000);
  auto retry = pending.takeLast();
  pending.clear();
  waitForBuild();
  retry();
  ASSERT_TRUE(waitFor([this] { return candidatesShown(); }));
  EXPECT_EQ(titles(0), QStringList({"CAM"}));

  // A second device while the first is shown opens the chooser; taking the first again changes nothing.
  windowtest::answerNextModal([](QWidget* modal) {
    auto* chooser = qobject_cast<DevicePopupController*>(modal);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->deviceSelect()->count(), 2);
    EXPECT_EQ(chooser->deviceSelect()->itemText(1), "SECOND");
    chooser->deviceSelect()->setCurrentIndex(0);
    chooser->okButton()->click();
  });
  post(KestraniDeviceInsertedNotification, cardDevice(card, "SECOND", 32));
  settle();
  EXPECT_EQ(titles(0), QStringList({"CAM"}));
  EXPECT_TRUE(candidatesShown());
  // Two devices of one name cannot be told apart in the chooser.
  post(KestraniDeviceInsertedNotification, cardDevice(card, "CAM", 33));
  EXPECT_EQ(alertTexts(), QStringList({text("actionDuplicateDevicesDetected")}));

  // Batch import hands its folders to the task window.
  road().setPathChooser([card](bool files, bool multiple) {
    EXPECT_FALSE(files);
    EXPECT_TRUE(multiple);
    return QStringList{card + "/DCIM", card + "/AVCHD"};
  });
  const QStringList before = titles(1);
  importtest::Recorder recorder;
  road().batchImport();
  EXPECT_EQ(alertTexts().value(1), text("actionBatchImportModeStarting"));
  TaskActivityController& tasks = TaskActivityController::sharedTaskActivityController();
  EXPECT_TRUE(tasks.isTaskRunning(TaskActivityTypeBatchImport));
  // Its new events come back to the source list, each asking for its filmstrips.
  ASSERT_TRUE(waitFor([&] { return !tasks.isTaskRunning(TaskActivityTypeBatchImport); }));
  const auto events = OrraEvent::allObjects();
  ASSERT_TRUE(waitFor([&] { return titles(1).size() == before.size() + events.size(); }));
  std::set<int> asked;
  for (const QVariantMap& m : recorder.all(TaskActivityNotification))
    if (m.value(kTaskTypeKey).toInt() == TaskActivityTypeFilmstrip) asked.insert(m.value(kOrraEventKey).toInt());
  ASSERT_FALSE(events.isEmpty());
  for (const auto& event : events) {
    EXPECT_TRUE(titles(1).contains(event->title())) << event->title().toStdString();
    EXPECT_TRUE(asked.count(event->pk()) || tasks.isGeneratingFilmstrip(event->pk())) << event->pk();
  }
}

// Quitting while an import runs asks first; once it has ended the application quits.
TEST_F(DeviceImportTest, QuitDuringAnImportAsks) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  const QString home = QString::fromStdString(testmedia::tempDir("home"));
  const QString oldHome = qEnvironmentVariable("HOME");
  setenv("HOME", home.toUtf8().constData(), 1);
  UserDefaults::standard().setString(kAcceptedEULAVersionKey, "1.0");
  {
    AppDelegate delegate;
    ASSERT_TRUE(delegate.init());
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    MainWindowController* w = delegate.mainWindow();
    ASSERT_TRUE(waitFor([w] { return !w->buildingOutlineView(); }));
    windowtest::spin(1100);  // the start-up view first
    w->deviceImport()->setPathChooser([card](bool, bool) { return QStringList{card + "/AVCHD/BDMV/STREAM"}; });
    w->deviceImport()->addExistingContent();
    ASSERT_TRUE(waitFor([w] {
      return w->currentTabIdentifier() == MainWindowController::kImportPage &&
             !w->mainImageBrowserController()->items().isEmpty();
    }));
    w->deviceImport()->importAllControl()->click();
    alerts_->answer(1);  // Don't Quit
    EXPECT_FALSE(delegate.requestQuit());
    EXPECT_EQ(alertTexts(), QStringList({text("actionImportingForQuit")}));
    EXPECT_FALSE(delegate.terminated());
    ASSERT_TRUE(waitFor([w] { return !w->deviceImport()->importMode().inImportingMode(); }));
    w->deviceImport()->waitForThreads();
    windowtest::spin(50);
    EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_media"), "2");
    TaskActivityController::sharedTaskActivityController().removeAllTasks();
    EXPECT_TRUE(delegate.requestQuit());
    EXPECT_EQ(alerts_->alerts().size(), 1u);
  }
  g_userAbort = false;
  MainWindowController::releaseShared();
  setenv("HOME", oldHome.toUtf8().constData(), 1);
  QDir(home).removeRecursively();
}

// The failure alert names every file that did not reach the library with
// why: one left out by the gathering (a link out of the card), one gone from
// the card after the candidates were shown.
TEST_F(DeviceImportTest, FailureAlertListsEachFileWithItsReason) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  ASSERT_FALSE(card.isEmpty());
  ASSERT_TRUE(QFile::link(base() + "/Database/Kestrani.sqlite3", card + "/DCIM/100CANON/SHADOW.MOV"));
  window({{card, "CAM"}});
  ASSERT_TRUE(waitFor([this] { return candidatesShown(); }));
  EXPECT_FALSE(browserTitles().contains("SHADOW.MOV"));
  ASSERT_TRUE(QFile::remove(card + "/DCIM/100CANON/MVI_0002.MOV"));
  road().importAllControl()->click();
  ASSERT_TRUE(waitFor([this] { return !window().deviceImport()->importMode().inImportingMode(); }));
  settle();
  ASSERT_EQ(alerts_->alerts().size(), 1u);
  EXPECT_EQ(alerts_->alerts()[0].message, text("actionImportFilesFailed"));
  EXPECT_EQ(alerts_->alerts()[0].informativeText,
            text("labelFileAndReason").arg("SHADOW.MOV", text("reasonLinkSkipped")) + '\n' +
                text("labelFileAndReason").arg("MVI_0002.MOV", text("reasonUnreadable")));
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_media"), "4");
}
