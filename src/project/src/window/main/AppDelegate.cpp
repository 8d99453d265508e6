// The application delegate: start-up stages, the agreement panel, menus and the quit path.
#include "src/project/src/window/main/AppDelegate.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/cocoa/AlertPresenter.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/managers/DatabaseManager.h"
#include "src/project/src/base/ErrorPanel.h"
#include "src/project/src/import/ImportJournal.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/store/RecordStore.h"
#include "src/project/src/store/StoredRecord.h"
#include "src/project/src/base/SystemInformation.h"
#include "src/project/src/base/Alerts.h"
#include "src/project/src/window/browser/BrowserContents.h"
#include "src/project/src/window/main/MainToolbar.h"
#include "src/project/src/window/deviceimport/DeviceImportController.h"
#include "src/project/src/window/main/MainWindowController.h"
#include "src/project/src/window/menus/MenuManager.h"
#include "src/project/src/window/preferences/PreferencesController.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"
#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"

namespace {


// The path must be an existing directory and must pass the POSIX W_OK access check. A plain file
// or a missing path gives false.
bool canWrite(const QString& path) {
  QFileInfo info(path);
  return info.isDir() && access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// The menu titles of the "nib" and the keys of their localized titles.
const QList<QPair<QString, QString>>& menuTitleKeys() {
  // Maps the English titles that buildMainMenu sets to their localization keys. Both tool bar
  // titles share one key. A title with no entry here, such as Select All or Zoom In, keeps its
  // English text in setupMenu.
  static const QList<QPair<QString, QString>> table = {
      {"About Kestrani", "menuAbout"},
      {"Preferences...", "menuPreferences"},
      {"Hide Kestrani", "menuHide"},
      {"Quit Kestrani", "menuQuit"},
      {"Add Files...", "menuAdd"},
      {"Remove...", "menuRemove"},
      {"Delete", "menuDelete"},
      {"Close", "menuClose"},
      {"Import Media ...", "menuImportMedia"},
      {"Batch Import ...", "menuBatchImport"},
      {"[menuPosterMode]", "menuPosterMode"},
      {"[menuFilmstripMode]", "menuFilmstripMode"},
      {"Hide Toolbar", "menuShowToolbar"},
      {"Show Toolbar", "menuShowToolbar"},
      {"Customize Toolbar...", "menuCustomizeToolbar"},
      {"Minimize", "menuMinimize"},
      {"Zoom", "menuZoom"},
      {"Kestrani Help", "menuHelp"},
  };
  return table;
}

}  // namespace

// The destructor clears the responder only while it is still this delegate, so a responder set
// later is not erased.
AppDelegate::AppDelegate() { MenuManager::sharedMenuManager().setApplicationResponder(this); }

AppDelegate::~AppDelegate() {
  if (MenuManager::sharedMenuManager().applicationResponder() == this)
    MenuManager::sharedMenuManager().setApplicationResponder(nullptr);
  // The shared window is released only if applicationDidFinishLaunching obtained it.
  if (mainWindow_) MainWindowController::releaseShared();
}

// When the system gives no movies folder, Videos under the home folder is used instead. The bundle
// name is then appended, giving <home>/Videos/<bundle name>.
QString AppDelegate::defaultBaseDirectory() {
  QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  if (videos.isEmpty()) videos = QDir::homePath() + "/Videos";
  return videos + '/' + Bundle::name();
}

// The order matters. setupFolders stores the base and scratch paths that registeredDefaults reads
// next, and the database opens under that base. Any failing stage sets terminated_ and stops the
// sequence.
bool AppDelegate::init() {
  QByteArray rule(112, '-');
  systemLog("%s\n", rule.constData());
  systemLog("%s\n", rule.constData());
  systemLog("%s: %s\n", "AppDelegate", "init");
  systemLog("%s v%s (%s) starting up ... \n", qPrintable(Bundle::name()),
            qPrintable(Bundle::infoValue("CFBundleShortVersionString")),
            qPrintable(Bundle::infoValue("CFBundleVersion")));
  SystemInformation::logSystemInformation();
  reportDamagedPreferences();
  if (!setupFolders()) {
    terminated_ = true;
    return false;
  }
  UserDefaults& defaults = UserDefaults::standard();
  defaults.registerDefaults(registeredDefaults(defaults.stringForKey(OrraBaseDirectoryKey),
                                               defaults.stringForKey(OrraScratchDirectoryKey)));
  if (!setupDatabase()) {
    terminated_ = true;
    return false;
  }
  fPrefsController_ = std::make_unique<PreferencesController>();
  // Queued: the quit releases the preferences, whose button is still being clicked.
  fPrefsController_->setTerminateHandler(
      [this] { QMetaObject::invokeMethod(this, [this] { requestQuit(); }, Qt::QueuedConnection); });
  return true;
}

void AppDelegate::reportDamagedPreferences() {
  UserDefaults::DamageReport damage = UserDefaults::standard().takeDamageReport();
  // An empty keptAs means nothing was damaged, so no alert is shown.
  if (damage.keptAs.isEmpty()) return;
  AlertRequest request;
  request.style = AlertRequest::Style::Warning;
  request.message = loc("PREFERENCES_DAMAGED_MSG");
  request.informativeText =
      loc(damage.movedAside ? "PREFERENCES_DAMAGED_INFO" : "PREFERENCES_DAMAGED_KEPT_INFO").arg(damage.keptAs);
  AlertPresenter::present(request);
}

// A fresh machine may lack the videos folder itself: the default base
// folder is made with its parents.
QString AppDelegate::createDefaultBase(const char* successFormat) {
  QString base = defaultBaseDirectory();
  systemLog("Kestrani base path <%s> exists \n", qPrintable(base));
  // mkpath creates every missing parent and also reports success when the folder already exists.
  // Its result is only logged, so callers go on with the path either way.
  bool ok = QDir().mkpath(base);
  systemLog(successFormat, qPrintable(base), ok ? "YES" : "NO");
  return base;
}

bool AppDelegate::setupFolders() {
  UserDefaults& defaults = UserDefaults::standard();
  QString base = defaults.stringForKey(OrraBaseDirectoryKey);
  systemLog("Found KestraniBaseArea <%s> \n", qPrintable(base));
  const QStringList quitOrRevert = {"labelQuit", "labelReverttoDefault"};
  // There are three cases. An unset path gets the default; an existing folder is kept; a set but
  // missing path asks the user to quit or revert, and reverting creates the default.
  if (base.isEmpty()) {
    base = createDefaultBase("Kestrani base path <%sSuccess ?? %s ! \n");
  } else if (QFileInfo(base).isDir()) {
    systemLog("Kestrani base path <%s> exists \n", qPrintable(base));
  } else {
    // A false answer from the alert is taken as quitting. Otherwise the default base is used.
    if (!Alerts::showAlert(QString(), "BASE_AREA_UNAVAILABLE_MSG2", quitOrRevert)) {
      systemLog("User has requested to QUIT \n");
      return false;
    }
    base = createDefaultBase("Kestrani base path <%sSuccess ?? %s ! \n");
  }
  // Checked on whichever base the previous step chose. If that base is not writable, the default
  // is created first, and then the same quit-or-revert question is asked.
  if (canWrite(base)) {
    systemLog("Kestrani base path <%s> is writeable \n", qPrintable(base));
  } else {
    systemLog("Kestrani base path <%s> is NOT writeable \n", qPrintable(base));
    base = createDefaultBase(">>Retyring Kestrani base path <%sSuccess ?? %s ! \n");
    if (!Alerts::showAlert(QString(), "BASE_AREA_UNAVAILABLE_MSG2", quitOrRevert)) {
      systemLog("User has requested to QUIT \n");
      return false;
    }
  }
  // The chosen base is saved before its subfolders are made. mkpath would create Cache for
  // Cache/Thumbnails even without the line before it.
  defaults.setString(OrraBaseDirectoryKey, base);
  QDir root(base);
  root.mkpath("Library");
  root.mkpath("Cache");
  root.mkpath("Cache/Thumbnails");
  defaults.setString(OrraScratchDirectoryKey, setupScratchFolder(base));
  return true;
}

// Only a scratch folder we made (it holds our marker) is emptied; an empty
// one is adopted. Anything else is left alone and a folder of our own is used.
bool AppDelegate::scratchFolderIsOurs(const QString& path) { return ScratchFolder::isOurs(path); }

QString AppDelegate::setupScratchFolder(const QString& base) {
  auto isOurs = scratchFolderIsOurs;
  QString scratch = base + "/Temp";
  // Temp under the base is used when the check accepts it. Otherwise the fallback name is tried,
  // then the same name with 2, 3 and so on appended, until a candidate is accepted.
  if (!isOurs(scratch)) {
    systemLog("The scratch folder <%s> was not made by Kestrani; it is left as it is\n", qPrintable(scratch));
    Alerts::showAlert(QString(), "SCRATCH_AREA_NOT_OURS_MSG", {"labelOK"});
    scratch = base + "/KestraniTemp";
    for (int n = 2; !isOurs(scratch); ++n) scratch = QString("%1/KestraniTemp%2").arg(base).arg(n);
  }
  // The chosen folder is emptied by deleting it and making it again. The marker written next lets
  // a later launch accept the folder.
  if (QFileInfo::exists(scratch)) QDir(scratch).removeRecursively();
  QDir().mkpath(scratch);
  QFile marker(scratch + '/' + kScratchMarker);
  // Opening the marker file for writing creates it empty. A failure is only logged, and the folder
  // is still used.
  if (!marker.open(QIODevice::WriteOnly)) systemLog("Cannot mark the scratch folder <%s>\n", qPrintable(scratch));
  return scratch;
}

bool AppDelegate::setupDatabase() {
  // The Database folder is made under the stored base before the manager opens the library.
  QDir().mkpath(UserDefaults::standard().stringForKey(OrraBaseDirectoryKey) + "/Database");
  databaseManager_ = std::make_unique<DatabaseManager>();
  LibraryOpening opening = databaseManager_->initDatabase();
  // After an upgrade, the state is read again from upgradeLibrary. A refusal from either the
  // opening or the upgrade ends start-up below.
  if (opening.state == LibraryOpening::State::UpgradeNeeded) {
    // Asked here, before anything moves; its one button only lets the user go on.
    Alerts::showAlert(opening.suppressKey, opening.messageKey, opening.buttonKeys);
    opening = databaseManager_->upgradeLibrary();
  }
  if (opening.state == LibraryOpening::State::Refused) {
    // Nothing more is read or written: the library stays as the user left it.
    ErrorPanel::show(opening.errorCode);
    return false;
  }
  // Locking and the record locks are set up only once the library has been accepted.
  RecordStore::sharedManager().setLockingMode(1);
  StoredRecord::initLocks();
  systemLog("Database verification ...\n");
  systemLog(" %d Projects found.\n", OrraProject::count());
  systemLog(" %d Events found.\n", OrraEvent::count());
  systemLog(" %d media files found.\n", OrraMedia::count());
  systemLog("Database verification done.\n");
  // What an import killed last time left in the library.
  ImportJournal::cleanUp();
  return true;
}

// The helper path is set first, then the agreement check. The window's menus are built before it
// is shown, and they are localized after that.
bool AppDelegate::applicationDidFinishLaunching() {
  QString helper = Bundle::pathForResource("OrraQTHelper");
  systemLog("Setting QTProcess Executable in KRN to %s\n", qPrintable(helper));
  // Port 0: each launch gets a port of the system's choosing, so no other
  // instance or user shares this one's helper.
  OrraTaskObj::setProcessPath(1, helper, 0, false);

  QString accepted = UserDefaults::standard().stringForKey(kAcceptedEULAVersionKey);
  QString current = Bundle::infoValue("CFBundleShortVersionString");
  systemLog("lastAcceptedEULA %s currentVersion %s \n", qPrintable(accepted), qPrintable(current));
  // Any difference between the accepted version and the current short version shows the panel;
  // this includes an empty stored value. Declining it ends the launch.
  if (accepted != current && !openEULA()) {
    terminated_ = true;
    return false;
  }

  mainWindow_ = MainWindowController::sharedMainWindowController();
  // Closing the window goes through the same quit checks as the Quit item.
  mainWindow_->setCloseHandler([this] { requestQuit(); });
  buildMainMenu();
  mainWindow_->show();
  // Must run after buildMainMenu, because it finds items by the English titles that buildMainMenu
  // just set.
  setupMenu(mainWindow_->menuBar());
  updateCheck();
  return true;
}

bool AppDelegate::openEULA() {
  QDialog panel;
  panel.setObjectName(QStringLiteral("EULAPanel"));
  panel.setWindowTitle(loc("labelEULATitle"));
  panel.resize(560, 460);
  auto* layout = new QVBoxLayout(&panel);
  auto* licenceTextView = new QTextBrowser();
  QFile text(Bundle::pathForResource("EULA.html"));
  // If the agreement file cannot be read, the view stays blank but the panel is still shown.
  if (text.open(QIODevice::ReadOnly)) licenceTextView->setHtml(QString::fromUtf8(text.readAll()));
  layout->addWidget(licenceTextView);
  auto* buttons = new QDialogButtonBox();
  QPushButton* accept = buttons->addButton(loc("labelAccept"), QDialogButtonBox::AcceptRole);
  QPushButton* decline = buttons->addButton(loc("labelDecline"), QDialogButtonBox::RejectRole);
  accept->setObjectName(QStringLiteral("acceptEULAButton"));
  decline->setObjectName(QStringLiteral("declineEULAButton"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &panel, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &panel, &QDialog::reject);
  // Any result other than Accept, such as Decline, Escape or closing the panel, counts as
  // declining.
  if (panel.exec() != QDialog::Accepted) return false;
  // The version is stored only on acceptance, so the panel comes back whenever the short version
  // changes.
  UserDefaults::standard().setString(kAcceptedEULAVersionKey, Bundle::infoValue("CFBundleShortVersionString"));
  return true;
}

void AppDelegate::buildMainMenu() {
  QMenuBar* bar = mainWindow_->menuBar();
  bar->clear();
  MainWindowController* w = mainWindow_;
  // The tag is stored in the action's data, where the enabling code below reads it back. The slot
  // is connected with the menu as its context object, so the connection ends when the menu is
  // destroyed.
  auto item = [](QMenu* menu, const char* title, int tag, auto slot, const QKeySequence& keys = {}) {
    QAction* action = menu->addAction(QString::fromLatin1(title));
    action->setData(tag);
    action->setShortcut(keys);
    QObject::connect(action, &QAction::triggered, menu, slot);
    return action;
  };
  QMenu* file = bar->addMenu(QStringLiteral("File"));
  item(file, "Import Media ...", 1000, [w] { w->deviceImport()->addExistingContent(); },
       QKeySequence(Qt::CTRL | Qt::Key_I));
  item(file, "Batch Import ...", 1001, [w] { w->deviceImport()->batchImport(); });
  // No "Add Files...": Import Media takes a file as well as a folder.
  file->addSeparator();
  item(file, "Preferences...", 51, [this] { showPreferenceWindow(); }, QKeySequence::Preferences);
  item(file, "Close", 1005, [w] { w->close(); }, QKeySequence::Close);
  item(file, "Quit Kestrani", 50, [this] { requestQuit(); }, QKeySequence::Quit);
  QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
  item(edit, "Select All", 1006, [this] { selectAll(); }, QKeySequence::SelectAll);
  item(edit, "Delete", 2000, [this] { deleteMedia(); }, QKeySequence::Delete);
  item(edit, "Remove...", 2001, [] {});
  QMenu* view = bar->addMenu(QStringLiteral("View"));
  item(view, "[menuPosterMode]", 2007, [w] { w->posterMode(); });
  item(view, "[menuFilmstripMode]", 2003, [w] { w->filmstripMode(); });
  view->addSeparator();
  item(view, "Zoom In", 1003, [this] { zoomIn(); }, QKeySequence::ZoomIn);
  item(view, "Zoom Out", 1004, [this] { zoomOut(); }, QKeySequence::ZoomOut);
  view->addSeparator();
  // The tool bar's own show/hide item (no customisation: Qt tool bars have none).
  QAction* toolbar = w->mainToolbar()->toggleViewAction();
  toolbar->setText(QStringLiteral("Hide Toolbar"));
  toolbar->setData(1014);
  view->addAction(toolbar);
  QMenu* window = bar->addMenu(QStringLiteral("Window"));
  item(window, "Minimize", 1007, [w] { w->showMinimized(); }, QKeySequence(Qt::CTRL | Qt::Key_M));
  item(window, "Zoom", 1008, [w] { w->isMaximized() ? w->showNormal() : w->showMaximized(); });
  item(window, "Task Activity", 1009, [] { TaskActivityController::sharedTaskActivityController().showWindow(); });
  QMenu* help = bar->addMenu(QStringLiteral("Help"));
  item(help, "Kestrani Help", 1010, [this] { kestraniGuideAction(); }, QKeySequence::HelpContents);
  item(help, "Video Tutorials", 1011, [this] { kestraniVideoTutorialsAction(); });
  item(help, "Home Page", 1012, [this] { homePageAction(); });
  help->addSeparator();
  item(help, "About Kestrani", 1013, [this] { aboutWindow(); });
  // Items are enabled by their tags each time a menu opens.
  for (QMenu* menu : {file, edit, view, window, help}) {
    // Before each opening, every item that is not a separator is enabled or disabled by
    // validateMenuItem using its stored tag. An action without a tag reads as 0.
    connect(menu, &QMenu::aboutToShow, menu, [menu, w] {
      for (QAction* a : menu->actions()) {
        if (!a->isSeparator()) a->setEnabled(w->validateMenuItem(a->data().toInt()));
      }
    });
  }
}

// Only File, Window and Help have localized top-level titles; Edit and View keep their text. Items
// are matched by exact text, and the first matching entry wins.
void AppDelegate::setupMenu(QMenuBar* menuBar) {
  static const QMap<QString, QString> topKeys = {
      {"File", "menuMainFile"}, {"Window", "menuMainWindow"}, {"Help", "menuMainHelp"}};
  for (QAction* top : menuBar->actions()) {
    QMenu* submenu = top->menu();
    if (!submenu) continue;
    auto key = topKeys.constFind(top->text());
    if (key != topKeys.constEnd()) top->setText(loc(*key));
    for (QAction* action : submenu->actions()) {
      for (const auto& [title, titleKey] : menuTitleKeys()) {
        if (action->text() == title) {
          action->setText(loc(titleKey));
          break;
        }
      }
    }
  }
}

// Returns false in both branches. When the startup check setting is not 1, nothing is logged
// either.
bool AppDelegate::updateCheck() {
  if (UserDefaults::standard().integerForKey(OrraCheckOnStartupUpdateKey) != 1) return false;
  systemLog("Update check skipped: no update service exists for this system\n");
  return false;
}

// Returns false to keep running. Going by the button order, a true answer from an alert means
// Don't Quit. Only the batch import and filmstrip alerts carry suppress keys; the import alert is
// always asked.
bool AppDelegate::applicationShouldTerminate() {
  TaskActivityController& tasks = TaskActivityController::sharedTaskActivityController();
  const QStringList quitButtons = {"labelQuit", "labelDontQuit"};
  // A normal import is not a listed task, but quitting under it loses it too.
  if (mainWindow_ && (mainWindow_->deviceImport()->importMode().inImportingMode() || mainWindow_->deviceImport()->importRunning()) &&
      Alerts::showAlert(QString(), "actionImportingForQuit", quitButtons))
    return false;
  if (tasks.isTaskRunning(TaskActivityTypeBatchImport)) {
    if (Alerts::showAlert(kBatchImportQuitAlertSuppress, "actionBatchImportingForQuit", quitButtons)) return false;
  }
  if (tasks.isTaskRunning(TaskActivityTypeFilmstrip)) {
    if (Alerts::showAlert(kFilmstripQuitAlertSuppress, "actionFilmstripModeForQuit", quitButtons)) return false;
  }
  return true;
}

void AppDelegate::applicationWillTerminate() {
  // The preferences controller is released first. Its terminate handler was queued, so the quit
  // runs only after its button click has finished.
  fPrefsController_.reset();
  // The task rows' own threads read the library: they end before the
  // library is compacted and before the process tears its statics down.
  OrraTaskObj::abortAll();
  TaskActivityController::sharedTaskActivityController().removeAllTasks();
  // The library is compacted last, once the task threads have been aborted and the task rows
  // removed.
  if (databaseManager_) databaseManager_->database().vacuum();
}

// Returns false when any check refuses the quit. Otherwise the clean-up runs before the event loop
// is asked to quit, so it happens while the window still exists.
bool AppDelegate::requestQuit() {
  if (!applicationShouldTerminate()) return false;
  applicationWillTerminate();
  terminated_ = true;
  QCoreApplication::quit();
  return true;
}

void AppDelegate::aboutWindow() {
  QMessageBox about;
  about.setIcon(QMessageBox::Information);
  about.setText(QStringLiteral("Kestrani for Mac "));
  QString info = QString("Version : %1 (%2) \n\n")
                     .arg(Bundle::infoValue("CFBundleShortVersionString"), Bundle::infoValue("CFBundleVersion"));
  info += loc("labelRightsNotice") + "\n\n" + loc("labelAcknowledgements") + "\n";
  about.setInformativeText(info);
  about.exec();
}

void AppDelegate::showPreferenceWindow() {
  if (fPrefsController_) fPrefsController_->showWindow();
}

void AppDelegate::openHelp(const QString& anchor) {
  QUrl url = QUrl::fromLocalFile(Bundle::pathForResource("Help.html"));
  url.setFragment(anchor);
  QDesktopServices::openUrl(url);
}

void AppDelegate::kestraniVideoTutorialsAction() { openHelp("tutorials"); }
void AppDelegate::kestraniGuideAction() { openHelp("guide"); }
void AppDelegate::homePageAction() { openHelp("home"); }

void AppDelegate::zoomIn() {
  if (!mainWindow_) return;
  QSlider* slider = mainWindow_->zoomSlider();
  // The slider value is in thousandths. For example, a value of 500 with a pageStep of 100 passes
  // 0.6. The result is not limited to the slider's range here.
  mainWindow_->zoomSliderDidChange((slider->value() + slider->pageStep()) / 1000.0);
}

void AppDelegate::zoomOut() {
  if (!mainWindow_) return;
  QSlider* slider = mainWindow_->zoomSlider();
  // Mirrors zoomIn, stepping down by one pageStep: a value of 500 with a pageStep of 100 passes
  // 0.4.
  mainWindow_->zoomSliderDidChange((slider->value() - slider->pageStep()) / 1000.0);
}

void AppDelegate::selectAll() {
  if (mainWindow_) mainWindow_->mainImageBrowserController()->selectAllItems();
}

// Only these two actions are handled; any other returns false. For these two, the result is true
// even when there is no main window and nothing is done.
bool AppDelegate::performMenuAction(const QString& action, int) {
  if (action != "revealInFinderContext:" && action != "setAsPoster:") return false;
  // Both act on the media the main window names.
  if (mainWindow_) {
    BrowserContents* contents = mainWindow_->browserContents();
    if (action == "setAsPoster:") {
      contents->setAsPoster();
    } else {
      contents->revealInFinder();
    }
  }
  return true;
}

void AppDelegate::deleteMedia() {
  if (mainWindow_) mainWindow_->browserContents()->deleteMedia();
}
