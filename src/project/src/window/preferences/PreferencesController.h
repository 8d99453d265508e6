#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "src/project/src/window/preferences/PreferencesWindow.h"

class QAction;
class QActionGroup;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolBar;

// The preferences window's controller: a tool bar of panes, controls that
// edit user defaults as they change, four folder choosers that check and
// store folders (a new base folder restarts the application), the alert
// reset and the browser colour. The window is built when first asked for.
// Main thread.
class PreferencesController : public QObject {
  Q_OBJECT
 public:
  static inline const QString kToolbarGeneral = QStringLiteral("TOOLBAR_GENERAL");
  static inline const QString kToolbarPlugins = QStringLiteral("TOOLBAR_PLUGINS");
  static inline const QString kToolbarSolvane = QStringLiteral("TOOLBAR_SOLVANE");
  static inline const QString kToolbarQuintara = QStringLiteral("TOOLBAR_QUINTARA");
  static inline const QString kToolbarEditor = QStringLiteral("TOOLBAR_EDITOR");
  static inline const QString kToolbarAdvanced = QStringLiteral("TOOLBAR_ADVANCED");
  // The burn mode has no constant in the vocabulary.
  static inline const QString kQuintaraBurnModeKey = QStringLiteral("QuintaraBurnMode");
  // The tool bar's labels and the folder prompt come from this table.
  static inline const QString kDefaultStringsTable = QStringLiteral("Localizable");

  // Answers the chosen folders (empty when cancelled), starting at start.
  using FolderChooser = std::function<QStringList(QWidget* parent, const QString& start)>;

  PreferencesController();
  ~PreferencesController() override;

  // Centres the window when it is not shown, then brings it to the front.
  void showWindow();
  // Built and set up on first use.
  PreferencesWindow* window();
  bool hasLoaded() const { return fHasLoaded_; }

  // The tool bar's items, in order (the plug-in pane is never listed).
  static QStringList toolbarItemIdentifiers();
  // A new item for a known identifier, else null.
  QAction* toolbarItem(const QString& identifier);
  // Shows the item's pane (the General pane for null or an unknown one).
  void setPrefView(QAction* item);
  QAction* toolbarAction(const QString& identifier) const;
  QWidget* pane(const QString& identifier) const;

  void selectBasePath();
  void selectSolvaneOutputPath();
  void selectQuintaraExportPath();
  void selectAssetsBasePath();
  void resetSuppressCheckboxes();
  void changeBackgroundColour(const QColor& colour);
  void logPreferences();

  // "../<second-last>/<last>"; none for two path components or fewer
  // ("/Volumes" is "/" and "Volumes").
  static std::optional<QString> displayPath(const QString& path);

  // Tests choose folders without a panel; null puts the panel back.
  void setFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }
  // What ends the application after a new base folder (the quit path).
  void setTerminateHandler(std::function<void()> handler) { terminate_ = std::move(handler); }

  // Controls, for the window's tests and screenshots.
  QLineEdit* basePath() const { return basePath_; }
  QLineEdit* solvaneOutputPath() const { return solvaneOutputPath_; }
  QLineEdit* quintaraExportPath() const { return quintaraExportPath_; }
  QLineEdit* assetsPath() const { return assetsPath_; }
  QComboBox* autoSplitEventPopup() const { return autoSplitEventPopup_; }
  QSlider* thumbnailDensitySlider() const { return thumbnailDensitySlider_; }
  QButtonGroup* quintaraBurnMode() const { return quintaraBurnMode_; }
  QToolBar* toolbar() const { return toolbar_; }

 private:
  void awakeFromNib();
  void buildPanes();
  QCheckBox* boundCheckBox(const char* titleKey, const QString& key, bool inverted = false);
  QStringList chooseFolder(const QString& start);
  // Runs a chooser for one folder and checks it; an unusable one shows the
  // error panel of code. Answers the folder, or none.
  std::optional<QString> chooseWritableFolder(const QString& key, int code);
  void selectOutputFolder(const QString& key, int code, QLineEdit* field);

  bool fHasLoaded_ = false;
  std::unique_ptr<PreferencesWindow> window_;
  QToolBar* toolbar_ = nullptr;
  QActionGroup* toolbarGroup_ = nullptr;
  std::map<QString, QWidget*> panes_;
  QWidget* fGeneralView_ = nullptr;
  QWidget* fPluginsView_ = nullptr;
  QWidget* fSolvaneView_ = nullptr;
  QWidget* fQuintaraView_ = nullptr;
  QWidget* fAdvancedView_ = nullptr;
  QWidget* fEditorView_ = nullptr;

  QLineEdit* basePath_ = nullptr;
  QLineEdit* solvaneOutputPath_ = nullptr;
  QLineEdit* quintaraExportPath_ = nullptr;
  QLineEdit* assetsPath_ = nullptr;
  QStringList autoSplitEventList_;
  QComboBox* autoSplitEventPopup_ = nullptr;
  QSlider* thumbnailDensitySlider_ = nullptr;
  QButtonGroup* quintaraBurnMode_ = nullptr;
  QPushButton* colourWell_ = nullptr;
  QColor colour_ = QColor(51, 51, 51);

  FolderChooser folderChooser_;
  std::function<void()> terminate_;
};
