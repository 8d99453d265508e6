#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "src/project/src/files/ScratchFolder.h"
#include "src/project/src/window/menus/MenuResponder.h"

class DatabaseManager;
class MainWindowController;
class PreferencesController;
class QMenuBar;

// The application delegate: start-up (folders, registered defaults, the
// library database, the helper, the agreement panel, the main window and
// its menus) and the quit path (confirmation, vacuum, abort). Main thread.
class AppDelegate : public QObject, public MenuResponder {
  Q_OBJECT
 public:
  // The marker file that makes a scratch folder ours to empty.
  static inline const QString kScratchMarker = ScratchFolder::kMarker;
  // A scratch folder start-up may empty: missing, marked as ours, or empty.
  static bool scratchFolderIsOurs(const QString& path);

  AppDelegate();
  ~AppDelegate() override;

  // The first start-up stage; false when the user chose to quit or the
  // library cannot be used.
  bool init();
  // Tells the user, once, of a preferences file that could not be read.
  void reportDamagedPreferences();
  bool setupFolders();
  // False, after the error panel, when the library cannot be used.
  bool setupDatabase();
  // The second stage; false when the agreement was declined.
  bool applicationDidFinishLaunching();
  bool openEULA();
  void setupMenu(QMenuBar* menuBar);
  // Answers whether the update check ran (it never does here: there is no
  // update service; the setting is kept).
  bool updateCheck();

  bool applicationShouldTerminate();
  void applicationWillTerminate();
  // The whole quit path: ask, then clean up and end the event loop. Answers
  // false when the user chose not to quit.
  bool requestQuit();

  void aboutWindow();
  void showPreferenceWindow();
  void kestraniVideoTutorialsAction();
  void kestraniGuideAction();
  void homePageAction();
  void zoomIn();
  void zoomOut();
  void selectAll();
  void deleteMedia();
  // The context-menu actions that reach the application: reveal and set as poster.
  bool performMenuAction(const QString& action, int tag) override;
  bool validateMenuItem(int) const override { return true; }

  DatabaseManager* databaseManager() const { return databaseManager_.get(); }
  MainWindowController* mainWindow() const { return mainWindow_; }
  PreferencesController* preferencesController() const { return fPrefsController_.get(); }
  bool terminated() const { return terminated_; }

  // The default base folder: <XDG videos folder>/<bundle name>.
  static QString defaultBaseDirectory();

 private:
  void buildMainMenu();
  QString createDefaultBase(const char* successFormat);
  QString setupScratchFolder(const QString& base);
  void openHelp(const QString& anchor);

  std::unique_ptr<DatabaseManager> databaseManager_;
  std::unique_ptr<PreferencesController> fPrefsController_;
  MainWindowController* mainWindow_ = nullptr;
  bool terminated_ = false;
};
