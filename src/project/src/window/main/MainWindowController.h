#pragma once

#include <QAbstractNativeEventFilter>
#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QVariant>
#include <memory>
#include <optional>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/managers/Utilities.h"
#include "src/project/src/base/BackgroundLoader.h"
#include "src/project/src/models/SourceListNode.h"
#include "src/project/src/window/browser/BrowserContentsHost.h"
#include "src/project/src/window/deviceimport/DeviceImportHost.h"
#include "src/project/src/window/browser/ImageBrowserController.h"
#include "src/project/src/window/browser/ImageBrowserHost.h"
#include "src/project/src/window/main/MainToolbarHost.h"
#include "src/project/src/window/shared/MainWindowPages.h"
#include "src/project/src/window/menus/MenuResponder.h"
#include "src/project/src/window/sourcelist/SourceListHost.h"

class BrowserContents;
class DeviceImportController;
class DeviceManager;
class ImportModeQuery;
class InfoViewController;
class OrraNSTreeController;
class SourceListController;
class MainToolbar;
class OrraMedia;
class OrraView;
class ProgressHUDController;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QTreeView;

// The main window: source list and information pane on the left, the
// central pages (progress, import, browser, filmstrips) on the right, a
// bottom bar with the status line and zoom. Views that later changes bring
// are place-holders here. Main thread only; observers that worker threads
// reach hop to the main thread. Its parts reach it only through their host
// interfaces, which it implements.
class MainWindowController : public QMainWindow,
                             public MainWindowPages,
                             public MenuResponder,
                             public BrowserContentsHost,
                             public ImageBrowserHost,
                             public MainToolbarHost,
                             public DeviceImportHost,
                             public SourceListHost,
                             public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  // The source list's host; selectStartupView, changeItemView and
  // setViewModeControlEnabled below answer it too.
  void showBrowsePage() override;

  // The one controller; created on first use (main thread).
  static MainWindowController* sharedMainWindowController();
  // Tests and quit: drops the shared controller.
  static void releaseShared();
  MainWindowController();
  ~MainWindowController() override;

  // Makes the device manager the window starts at start-up (tests give one
  // over a mount table of their own); none set means the system's.
  static void setDeviceManagerFactory(std::function<std::unique_ptr<DeviceManager>()> factory);

  // What closing the window does (the application's quit path).
  void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }
  // A close of the window that a modal panel kept from it (Qt drops the
  // window system's close while a modal panel is up): carried out once no
  // modal panel is left.
  void closeRequestedWhileBlocked();
  bool closePending() const { return closePending_; }
  // Sees the window system's close requests for this window (X11).
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  void selectStartupView(const QVariant& which);
  void changeItemView() override;
  void switchToTabWithIdentifier(const QString& identifier) override;
  QString currentTabIdentifier() const;
  void showFilmstrip();
  void posterMode();
  void viewModeAction();

  void zoomSliderMaximum();
  void zoomSliderMinimum();
  void zoomSliderDidChange(double value);
  double zoomValue() const;

  void updateStatusArea(const Notification& notification);
  bool validateMenuItem(int tag) const override;
  // The context-menu actions the window carries out.
  bool performMenuAction(const QString& action, int tag) override;
  bool validateToolbarItem(int tag) const override;
  void infoButtonAction();
  void bottomToolbar(bool enabled) override;
  void filmstripMode() override;

  bool inFilmstripMode() const override;
  bool buildingOutlineView() const;

  ImageBrowserController* mainImageBrowserController() const { return imageBrowserController_; }
  InfoViewController* infoViewController() const { return infoViewController_; }
  ProgressHUDController* progressHUDController() const { return progressHUDController_; }
  OrraNSTreeController* sourceListModel() const { return treeModel_; }
  SourceListController* sourceList() const { return sourceList_; }
  QTreeView* outlineView() const { return outlineView_; }
  QLabel* statusTextField() const { return statusTextField_; }
  QSlider* zoomSlider() const { return mainZoomSlider_; }
  QToolButton* viewModeSegment(int index) const;
  bool viewModeControlEnabled() const;
  void setViewModeControlEnabled(bool enabled) override;
  QStackedWidget* tabView() const { return tabView_; }
  QSplitter* splitView() const { return splitView_; }
  QSplitter* leftSplitView() const { return leftSplitView_; }
  QToolButton* infoButton() const { return infoButton_; }
  MainToolbar* mainToolbar() const { return toolbar_; }
  DeviceManager* deviceManager() const { return deviceManager_.get(); }
  // The import road: devices, gathering, its mode and candidates, the import controls and progress page.
  DeviceImportController* deviceImport() const { return deviceImport_; }
  // The import road's host (the rest of it is the window's own methods above and below).
  QWidget* importHostWidget() override { return this; }

  // The media the user acts on (empty for none).
  QList<std::shared_ptr<OrraMedia>> mediaItems() const;
  void setMediaItems(const QList<std::shared_ptr<OrraMedia>>& items) override { mediaItems_ = items; }
  int numMediaItemsSelected() const { return numMediaItemsSelected_; }
  // The clips the filmstrip page shows.
  QList<std::shared_ptr<OrraMedia>> filmstripItems() const;
  // The filmstrip page's grid.
  class CollectionView* mainFilmstripView() const;

  // Waits for the window's worker threads (tests).
  void waitForLoaders();

  // The browser contents (the media actions and the search are its own).
  BrowserContents* browserContents() const { return browserContents_; }
  QLineEdit* searchField() const { return searchField_; }

  // ---- What the media area reports back and asks of the window.
  void checkBrowserSegment() override;
  void setCachedSummary(const Utilities::SummaryInfo& summary) override { cachedSummary_ = summary; }
  void showTaskActivity(bool running, bool buttonEnabled) override;
  void showProgressSheet(const QString& text) override;

  // ---- What the thumbnail browser asks of the window.
  void setZoomSlider(double value) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::optional<SourceListNode> selectedBaseNode() const;
  // The import road's mode; idle once the road is gone.
  const ImportModeQuery& importMode() const;
  void init();
  void awakeFromNib();
  QWidget* makeCentralPages();
  QWidget* makeBottomBar();
  void registerObservers();
  void observe(const QString& name, void (MainWindowController::*handler)(const Notification&));
  void updateViewContents(const SourceListNode& node);
  bool ruleA() const;
  bool ruleB() const;
  bool nodeRule() const;
  void setViewModeEnabled(bool control, bool segment0, bool segment1);
  // Observers whose views later changes bring: logged, nothing else yet.
  void placeholderObserver(const Notification& notification);
  void watchWindowSystemClose();

  // Layout.
  QSplitter* splitView_ = nullptr;
  QSplitter* leftSplitView_ = nullptr;
  QTreeView* outlineView_ = nullptr;
  OrraNSTreeController* treeModel_ = nullptr;
  SourceListController* sourceList_ = nullptr;
  QStackedWidget* tabView_ = nullptr;
  // The import road's progress page, placed first.
  OrraView* progressBackground_ = nullptr;
  QWidget* importFirstSubview_ = nullptr;
  QWidget* importSecondSubview_ = nullptr;
  QWidget* browsePage_ = nullptr;
  QWidget* filmstripPage_ = nullptr;
  class FilmstripPage* filmstripGrid_ = nullptr;
  QToolButton* treeActionPopupButton_ = nullptr;
  QToolButton* infoButton_ = nullptr;
  QLabel* statusTextField_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QSlider* mainZoomSlider_ = nullptr;
  QButtonGroup* viewModeButton_ = nullptr;
  QWidget* viewModeBox_ = nullptr;
  QPushButton* taskActivityWindowButton_ = nullptr;
  QProgressBar* taskProgressButton_ = nullptr;

  MainToolbar* toolbar_ = nullptr;
  std::unique_ptr<DeviceManager> deviceManager_;
  DeviceImportController* deviceImport_ = nullptr;

  BrowserContents* browserContents_ = nullptr;
  ImageBrowserController* imageBrowserController_ = nullptr;
  InfoViewController* infoViewController_ = nullptr;
  ProgressHUDController* progressHUDController_ = nullptr;

  QList<std::shared_ptr<OrraMedia>> mediaItems_;
  int numMediaItemsSelected_ = 0;
  QDateTime lastMediaUpdate_;
  // The totals of the events library, read with its posters.
  std::optional<Utilities::SummaryInfo> cachedSummary_;
  QList<NotificationCenter::Token> observers_;
  std::function<void()> closeHandler_;
  bool closePending_ = false;
  quint32 wmProtocols_ = 0;
  quint32 wmDeleteWindow_ = 0;
  BackgroundLoader loader_;
};
