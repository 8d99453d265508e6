// The preferences window: the defaults each control writes and shows, panes, Escape, the folder choosers and the base-folder relaunch.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolBar>

#include "../window/WindowTestSupport.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/NotificationCenter.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/base/ErrorPanel.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/window/main/AppDelegate.h"
#include "src/project/src/window/preferences/PreferencesController.h"
#include "src/project/src/window/preferences/RelaunchWatcher.h"
#include "support/LibraryTestSupport.h"
#include "support/RecordingAlertPresenter.h"

namespace {

// These are all the defaults the tests write. SetUp removes each of them, so every test starts
// from the registered values rather than from what an earlier test stored.
const QStringList kTouchedKeys = {
    OrraImportHideMediaKey, OrraImportCopyMediaKey, OrraUnMountAfterImportKey, OrraShowFilsmtripHUDKey,
    SolvaneAudioCompletionAlertKey, SolvanePopupCompletionAlertKey, OrraCheckOnStartupUpdateKey,
    OrraImportAutoSplitEventsKey, OrraThumbnailDensitySliderKey, PreferencesController::kQuintaraBurnModeKey,
    SolvaneExportDirectoryKey, QuintaraExportDirectoryKey, AssetsBaseDirectoryKey};

class PreferencesTest : public LibraryTest {
 public:
  void SetUp() override {
    LibraryTest::SetUp();
    UserDefaults& d = UserDefaults::standard();
    for (const QString& key : kTouchedKeys) d.removeObject(key);
    // The removal happens first, so lookups fall back to these registered values, which are based
    // on the test library's folder and its Temp folder.
    d.registerDefaults(registeredDefaults(base(), base() + "/Temp"));
    // Error codes are collected instead of shown, so tests can compare the exact codes that were
    // raised.
    ErrorPanel::install([this](int code) { errorCodes_.push_back(code); });
    // A relaunch is recorded and reported as started, and "launch" goes into events_ so its order
    // against "terminate" can be checked.
    RelaunchWatcher::setLauncher([this](const RelaunchWatcher::Request& r) {
      launches_.push_back(r);
      events_ << "launch";
      return true;
    });
  }
  void TearDown() override {
    // The controller is destroyed while the error and launch hooks are still installed, and only
    // then are they cleared.
    controller_.reset();
    ErrorPanel::install(nullptr);
    RelaunchWatcher::setLauncher(nullptr);
    LibraryTest::TearDown();
  }

  // A controller whose window is up, as if just opened from the menu.
  PreferencesController& open() {
    // Each call replaces the previous controller, so a second open() builds a new window that must
    // read its values back from the defaults.
    controller_ = std::make_unique<PreferencesController>();
    // Quitting is replaced by a log entry, so the relaunch path can run without ending the test
    // process.
    controller_->setTerminateHandler([this] { events_ << "terminate"; });
    controller_->showWindow();
    return *controller_;
  }
  template <class W>
  W* control(const QString& name) {
    // Controls are found by object name, and the checkbox cases name them after their defaults
    // key.
    W* w = controller_->window()->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Folders the next chooser answers.
  void choose(const QStringList& folders) {
    // The chooser ignores its parent and prompt and returns the fixed list; an empty list stands
    // for Cancel.
    controller_->setFolderChooser([folders](QWidget*, const QString&) { return folders; });
  }

  std::unique_ptr<PreferencesController> controller_;
  std::vector<int> errorCodes_;
  std::vector<RelaunchWatcher::Request> launches_;
  QStringList events_;
};

TEST_F(PreferencesTest, EachControlWritesItsDefaultAndAReopenedWindowShowsIt) {
  // Each case holds a trace name, the key to check, the user action, the value expected in the
  // defaults (compared as text), and a check run against a freshly opened window.
  struct Case {
    const char* name;
    QString key;
    std::function<void(PreferencesTest&)> change;
    QVariant stored;
    std::function<bool(PreferencesTest&)> shows;
  };
  auto box = [](const QString& key) {
    return [key](PreferencesTest& t) { t.control<QCheckBox>(key)->click(); };
  };
  auto checked = [](const QString& key, bool on) {
    return [key, on](PreferencesTest& t) { return t.control<QCheckBox>(key)->isChecked() == on; };
  };
  // Each expected value is the opposite of the box's registered state. The update check is stored
  // as the number 0, and because the comparison is on text, a stored false would not match.
  const Case cases[] = {
      {"hide media", OrraImportHideMediaKey, box(OrraImportHideMediaKey), false, checked(OrraImportHideMediaKey, false)},
      {"copy media", OrraImportCopyMediaKey, box(OrraImportCopyMediaKey), true, checked(OrraImportCopyMediaKey, true)},
      // "Keep the device listed": a tick clears the unmount key.
      {"keep mounted", OrraUnMountAfterImportKey, box(OrraUnMountAfterImportKey), false,
       checked(OrraUnMountAfterImportKey, true)},
      {"filmstrip time", OrraShowFilsmtripHUDKey, box(OrraShowFilsmtripHUDKey), false,
       checked(OrraShowFilsmtripHUDKey, false)},
      {"audio alert", SolvaneAudioCompletionAlertKey, box(SolvaneAudioCompletionAlertKey), false,
       checked(SolvaneAudioCompletionAlertKey, false)},
      {"popup alert", SolvanePopupCompletionAlertKey, box(SolvanePopupCompletionAlertKey), false,
       checked(SolvanePopupCompletionAlertKey, false)},
      {"update check", OrraCheckOnStartupUpdateKey, box(OrraCheckOnStartupUpdateKey), 0,
       checked(OrraCheckOnStartupUpdateKey, false)},
      {"split", OrraImportAutoSplitEventsKey,
       [](PreferencesTest& t) {
         // setCurrentIndex alone does not emit activated, the signal a user's pick sends, so that
         // signal is emitted by hand.
         QComboBox* popup = t.controller_->autoSplitEventPopup();
         popup->setCurrentIndex(1);
         Q_EMIT popup->activated(1);
       },
       1, [](PreferencesTest& t) { return t.controller_->autoSplitEventPopup()->currentIndex() == 1; }},
      {"density", OrraThumbnailDensitySliderKey,
       [](PreferencesTest& t) { t.controller_->thumbnailDensitySlider()->setValue(7); }, 7,
       [](PreferencesTest& t) { return t.controller_->thumbnailDensitySlider()->value() == 7; }},
      {"burn mode", PreferencesController::kQuintaraBurnModeKey,
       [](PreferencesTest& t) { t.controller_->quintaraBurnMode()->button(1)->click(); }, 1,
       [](PreferencesTest& t) { return t.controller_->quintaraBurnMode()->checkedId() == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    c.change(*this);
    // The comparison is on text, so a bool, an int or a string stored under the key all compare on
    // their printed form.
    EXPECT_EQ(UserDefaults::standard().objectForKey(c.key).toString(), c.stored.toString());
    // A new controller is built, so the check below shows that the window reads the value back
    // from the defaults and not from the old widget.
    open();
    EXPECT_TRUE(c.shows(*this));
  }
  // The defaults file holds them for the next start.
  UserDefaults reread(UserDefaults::standard().filePath());
  // These are the last values the loop stored: density 7, and the unmount key cleared by the
  // keep-mounted tick.
  EXPECT_EQ(reread.integerForKey(OrraThumbnailDensitySliderKey), 7);
  EXPECT_FALSE(reread.boolForKey(OrraUnMountAfterImportKey));
}

TEST_F(PreferencesTest, FirstOpensOnGeneralWithRegisteredChoices) {
  PreferencesController& c = open();
  EXPECT_EQ(c.window()->windowTitle(), Bundle::localizedString("labelPrefsTitle"));
  // The General pane is the window's central widget on the first open.
  EXPECT_EQ(c.window()->centralWidget(), c.pane(PreferencesController::kToolbarGeneral));
  QStringList shown;
  for (QAction* a : c.toolbar()->actions()) shown << a->data().toString();
  // The toolbar shows exactly the listed identifiers, in order; the plugins item is not among
  // them, and an unknown identifier gives no item.
  EXPECT_EQ(shown, PreferencesController::toolbarItemIdentifiers());
  EXPECT_FALSE(shown.contains(PreferencesController::kToolbarPlugins));
  EXPECT_EQ(c.toolbarItem("TOOLBAR_NONE"), nullptr);
  // Registered split 2: the per-day-for-cameras entry, tags 0, 1, 2.
  EXPECT_EQ(c.autoSplitEventPopup()->currentIndex(), 2);
  // The popup's item data is the tag, so index 2 holds the one-per-day-for-cameras value.
  EXPECT_EQ(c.autoSplitEventPopup()->itemData(2).toInt(), int(OrraImportAutoSplitOnePerDayCameraKey));
  EXPECT_EQ(c.autoSplitEventPopup()->currentText(), Bundle::localizedString("labelAutoSplitOnePerDayCamera"));
}

TEST_F(PreferencesTest, APaneSwitchKeepsTheTopEdgeAndTakesThePaneTitle) {
  PreferencesController& c = open();
  // The event loop is run first so the window has its real geometry before it is measured.
  windowtest::spin(50);
  QRect before = c.window()->geometry();
  // The height of the General pane, used to compute how much the window should grow.
  int generalHeight = c.window()->centralWidget()->height();
  QAction* advanced = c.toolbarAction(PreferencesController::kToolbarAdvanced);
  QWidget* pane = c.pane(PreferencesController::kToolbarAdvanced);
  advanced->trigger();
  windowtest::spin(50);
  QRect after = c.window()->geometry();
  EXPECT_EQ(c.window()->centralWidget(), pane);
  EXPECT_EQ(c.window()->windowTitle(), advanced->text());
  EXPECT_EQ(after.top(), before.top());
  EXPECT_EQ(after.width(), before.width());
  // The window grows by the difference between the new pane's size hint and the old pane's height.
  // For example, a 300-pixel pane replacing a 200-pixel General pane makes the window 100 pixels
  // taller, with the top edge and width unchanged.
  EXPECT_EQ(after.height() - before.height(), pane->sizeHint().height() - generalHeight);
  // The pane already shown: nothing changes.
  c.window()->setWindowTitle("unchanged");
  c.setPrefView(advanced);
  EXPECT_EQ(c.window()->windowTitle(), "unchanged");
  EXPECT_EQ(c.window()->geometry(), after);
  // An unknown item shows General.
  c.setPrefView(nullptr);
  EXPECT_EQ(c.window()->centralWidget(), c.pane(PreferencesController::kToolbarGeneral));
}

TEST_F(PreferencesTest, EscapeClosesAndKeepsTheEditedValue) {
  PreferencesController& c = open();
  control<QCheckBox>(OrraImportCopyMediaKey)->click();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers the key press at once, so the window is already hidden when checked.
  QApplication::sendEvent(c.window(), &escape);
  EXPECT_FALSE(c.window()->isVisible());
  // The click's value survives the window closing on Escape.
  EXPECT_TRUE(UserDefaults::standard().boolForKey(OrraImportCopyMediaKey));
}

TEST_F(PreferencesTest, FolderFieldsShowTheLastTwoComponents) {
  const struct {
    const char* path;
    const char* shown;  // null: not shown
  } rules[] = {{"/Volumes/Media/Library", "../Media/Library"},
               {"/Volumes/Media/Clips/Library", "../Clips/Library"},
               {"/Volumes/Media", "../Volumes/Media"},
               {"/Volumes", nullptr},
               {"/", nullptr}};
  for (const auto& r : rules) {
    std::optional<QString> shown = PreferencesController::displayPath(r.path);
    EXPECT_EQ(shown.has_value(), r.shown != nullptr) << r.path;
    if (shown && r.shown) {
      EXPECT_EQ(*shown, r.shown);
    }
  }
  // Both folders are stored before the window opens, so the fields show what is read from the
  // defaults.
  UserDefaults::standard().setString(SolvaneExportDirectoryKey, "/Volumes");
  UserDefaults::standard().setString(AssetsBaseDirectoryKey, "/Volumes/Media/Assets");
  PreferencesController& c = open();
  // "/Volumes" has no displayable form, so its field stays empty.
  EXPECT_EQ(c.solvaneOutputPath()->text(), "");
  EXPECT_EQ(c.assetsPath()->text(), "../Media/Assets");
  EXPECT_EQ(c.basePath()->text(), *PreferencesController::displayPath(base()));
}

TEST_F(PreferencesTest, ResetClearsAllButTheEditorAlerts) {
  const QStringList cleared = {kSolvanePrepDoneAlertSuppress, kQuintaraPrepDoneAlertSuppress,
                               kIMovieHDPrepDoneAlertSuppress, kIMovieHDandSolvanePrepDoneAlertSuppress,
                               kFilmstripQuitAlertSuppress, kBatchImportQuitAlertSuppress,
                               kBatchImportStartAlertSuppress};
  const QStringList kept = {kEditorPrepDoneAlertSuppress, kEditorAndSolvanePrepDoneAlertSuppress};
  // Every key is set first, so a cleared key shows up as a change.
  for (const QString& key : cleared + kept) UserDefaults::standard().setBool(key, true);
  open();
  control<QPushButton>("resetSuppressCheckboxes")->click();
  for (const QString& key : cleared) EXPECT_FALSE(UserDefaults::standard().boolForKey(key)) << key;
  for (const QString& key : kept) EXPECT_TRUE(UserDefaults::standard().boolForKey(key)) << key;
  // These keys are not in kTouchedKeys, so SetUp would not remove them; they are removed here to
  // keep later tests unaffected.
  for (const QString& key : cleared + kept) UserDefaults::standard().removeObject(key);
}

TEST_F(PreferencesTest, OutputFolderChoosersStoreWritableFoldersAndRefuseOthers) {
  const QString good = base() + "/Exports/Out";
  QDir().mkpath(good);
  const QString readOnly = base() + "/Exports/ReadOnly";
  QDir().mkpath(readOnly);
  // Owner read and search only: the folder exists but cannot be written.
  QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
  // Root can write to the read-only folder anyway, so that refusal is skipped when running as
  // root.
  const bool root = geteuid() == 0;  // root writes anywhere
  struct Chooser {
    const char* name;
    QString key;
    int code;
    // Member pointers let one loop drive all three choosers and read back their fields.
    void (PreferencesController::*select)();
    QLineEdit* (PreferencesController::*field)() const;
  };
  // Each chooser passes its own code to the error panel when it refuses a folder.
  const Chooser choosers[] = {
      {"solvane", SolvaneExportDirectoryKey, 57, &PreferencesController::selectSolvaneOutputPath,
       &PreferencesController::solvaneOutputPath},
      {"quintara", QuintaraExportDirectoryKey, 58, &PreferencesController::selectQuintaraExportPath,
       &PreferencesController::quintaraExportPath},
      {"assets", AssetsBaseDirectoryKey, 59, &PreferencesController::selectAssetsBasePath,
       &PreferencesController::assetsPath},
  };
  for (const Chooser& ch : choosers) {
    SCOPED_TRACE(ch.name);
    PreferencesController& c = open();
    // Both a missing folder and a read-only one are refused with the chooser's code, and the
    // default stays empty.
    for (const QStringList& refused : {QStringList{base() + "/missing"}, QStringList{readOnly}}) {
      if (root && refused.first() == readOnly) continue;
      errorCodes_.clear();
      choose(refused);
      (c.*ch.select)();
      EXPECT_EQ(errorCodes_, std::vector<int>{ch.code});
      EXPECT_EQ(UserDefaults::standard().stringForKey(ch.key), "");
    }
    // Cancel, or more than one folder: nothing.
    errorCodes_.clear();
    // An empty answer and an answer of two folders are both ignored without an error.
    for (const QStringList& none : {QStringList{}, QStringList{good, good}}) {
      choose(none);
      (c.*ch.select)();
    }
    EXPECT_TRUE(errorCodes_.empty());
    EXPECT_EQ(UserDefaults::standard().stringForKey(ch.key), "");
    choose({good});
    (c.*ch.select)();
    EXPECT_EQ(UserDefaults::standard().stringForKey(ch.key), good);
    // The field shows only the last two components of the stored path.
    EXPECT_EQ(((c.*ch.field)())->text(), "../Exports/Out");
  }
  // None of the output choosers asks for a relaunch.
  EXPECT_TRUE(launches_.empty());
  // Write permission is given back at the end of the test.
  QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(PreferencesTest, ANewBaseFolderIsStoredAndRelaunchedAfterRestart) {
  // The presenter records every alert and answers it with the button index set through answer().
  RecordingAlertPresenter alerts;
  const QString chosen = base() + "/Movies/NewLibrary";
  QDir().mkpath(chosen);
  PreferencesController& c = open();
  const QString before = c.basePath()->text();
  choose({chosen});

  // Cancel in the restart alert: nothing changes.
  alerts.answer(0);
  // Answer 0 picks the first button, Cancel, so neither the default, the field nor the event log
  // changes.
  c.selectBasePath();
  ASSERT_EQ(alerts.alerts().size(), 1u);
  const AlertRequest ask = alerts.alerts()[0];
  EXPECT_EQ(ask.style, AlertRequest::Style::Warning);
  EXPECT_EQ(ask.message, Bundle::localizedString("GENERAL_RESTART_KESTRANI_MSG"));
  EXPECT_EQ(ask.informativeText, Bundle::localizedString("GENERAL_RESTART_KESTRANI_INFO"));
  EXPECT_EQ(ask.buttons, QStringList({Bundle::localizedString("labelCancel"), Bundle::localizedString("labelRestart")}));
  EXPECT_EQ(UserDefaults::standard().stringForKey(OrraBaseDirectoryKey), base());
  EXPECT_EQ(c.basePath()->text(), before);
  // Neither "launch" nor "terminate" was logged.
  EXPECT_TRUE(events_.isEmpty());

  // Restart: stored, shown, our own executable relaunched, then the quit path.
  alerts.answer(1);
  // Answer 1 picks Restart.
  c.selectBasePath();
  EXPECT_EQ(UserDefaults::standard().stringForKey(OrraBaseDirectoryKey), chosen);
  EXPECT_EQ(c.basePath()->text(), "../Movies/NewLibrary");
  ASSERT_EQ(launches_.size(), 1u);
  // The relaunch uses this executable, its arguments without the program name, and the
  // executable's path as the launch path.
  EXPECT_EQ(launches_[0].program, QCoreApplication::applicationFilePath());
  EXPECT_EQ(launches_[0].arguments, QCoreApplication::arguments().mid(1));
  EXPECT_EQ(launches_[0].launchPath, QCoreApplication::applicationFilePath());
  // The launch is requested before the terminate handler runs.
  EXPECT_EQ(events_, QStringList({"launch", "terminate"}));
  // The base folder is stored back, so later tests find the library where it was.
  UserDefaults::standard().setString(OrraBaseDirectoryKey, base());
}

TEST_F(PreferencesTest, UnusableBaseFoldersAreRefused) {
  RecordingAlertPresenter alerts;
  // Another program's Temp: a non-empty folder without our mark, or a file.
  const QString foreign = base() + "/Foreign";
  // A non-empty Temp folder that lacks the marker file.
  QDir().mkpath(foreign + "/Temp");
  QFile(foreign + "/Temp/their-work.dat").open(QIODevice::WriteOnly);
  const QString fileTemp = base() + "/FileTemp";
  QDir().mkpath(fileTemp);
  // Temp exists here as a plain file instead of a folder.
  QFile(fileTemp + "/Temp").open(QIODevice::WriteOnly);
  // Ours (marked) and none at all are accepted.
  const QString ours = base() + "/Ours";
  QDir().mkpath(ours + "/Temp");
  // The marker makes a non-empty Temp acceptable, even with other files beside it.
  QFile(ours + "/Temp/" + AppDelegate::kScratchMarker).open(QIODevice::WriteOnly);
  QFile(ours + "/Temp/left-over").open(QIODevice::WriteOnly);

  PreferencesController& c = open();
  choose({base() + "/missing"});
  c.selectBasePath();
  // A missing folder goes to the error panel with code 56 and raises no alert.
  EXPECT_EQ(errorCodes_, std::vector<int>{56});
  EXPECT_TRUE(alerts.alerts().empty());
  for (const QString& refused : {foreign, fileTemp}) {
    choose({refused});
    c.selectBasePath();
  }
  // Both unusable folders are refused with an alert instead of an error code, and nothing is
  // relaunched.
  ASSERT_EQ(alerts.alerts().size(), 2u);
  for (const AlertRequest& a : alerts.alerts())
    EXPECT_EQ(a.message, Bundle::localizedString("BASE_AREA_TEMP_NOT_OURS_MSG"));
  EXPECT_EQ(UserDefaults::standard().stringForKey(OrraBaseDirectoryKey), base());
  EXPECT_TRUE(launches_.empty());
  // A refused folder's contents are left untouched.
  EXPECT_TRUE(QFile::exists(foreign + "/Temp/their-work.dat"));

  // A Temp of our own goes on to the restart question.
  alerts.answer(0);
  choose({ours});
  c.selectBasePath();
  // The third alert is the restart question; answer 0 cancels it.
  ASSERT_EQ(alerts.alerts().size(), 3u);
  EXPECT_EQ(alerts.alerts()[2].message, Bundle::localizedString("GENERAL_RESTART_KESTRANI_MSG"));
}

TEST_F(PreferencesTest, TheColourIsBroadcastAndNotStored) {
  open();
  QVariantMap received;
  // The observer captures a local by reference.
  auto token = NotificationCenter::defaultCenter().addObserver(
      KestraniBGColourChanged, [&](const Notification& n) { received = n.userInfo; });
  controller_->changeBackgroundColour(QColor(10, 20, 30));
  // The observer is removed before the checks, so nothing can write to received after this scope
  // ends.
  NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(received.value(kColourKey).value<QColor>(), QColor(10, 20, 30));
  // Nothing is stored under "colour".
  EXPECT_FALSE(UserDefaults::standard().objectForKey("colour").isValid());
}

}  // namespace
