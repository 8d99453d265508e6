// The main window: layout, modes, status line, progress page, menu validation and start-up.
#include "src/project/src/window/main/MainWindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <qguiapplication_platform.h>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <mutex>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "platform/cocoa/AlertPresenter.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/MainThread.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/base/NumberStuff.h"
#include "src/project/src/devices/DeviceManager.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/posters/OrraMediaPoster.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/records/SourceListSelection.h"
#include "src/project/src/files/FileKinds.h"
#include "src/project/src/managers/EventProjectManager.h"
#include "src/project/src/window/browser/BrowserContents.h"
#include "src/project/src/window/deviceimport/DeviceImportController.h"
#include "src/project/src/window/browser/ImageBrowserController.h"
#include "src/project/src/window/browser/ImageBrowserView.h"
#include "src/project/src/window/infopanel/InfoViewController.h"
#include "src/project/src/window/shared/OrraNSTextField.h"
#include "src/project/src/window/menus/MenuManager.h"
#include "src/project/src/models/OrraNSTreeController.h"
#include "src/project/src/window/sourcelist/SourceListController.h"
#include "src/project/src/window/main/MainToolbar.h"
#include "src/project/src/filmstrip/FilmstripPage.h"
#include "src/project/src/widgets/CollectionView.h"
#include "src/project/src/window/shared/OrraView.h"
#include "src/project/src/window/main/ProgressHUDController.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"

namespace {

// Built lazily by sharedMainWindowController. It is cleared both by releaseShared and by the
// destructor of the instance it points to, so it never keeps pointing at a deleted window.
MainWindowController* gShared = nullptr;
// Set through setDeviceManagerFactory and read once, in awakeFromNib. It must therefore be set
// before the shared window is first built. When it is empty, a default DeviceManager is made.
std::function<std::unique_ptr<DeviceManager>()> gDeviceManagerFactory;
// Guards gSelection. The main thread writes it when the source list's current item changes, and
// the selection provider reads it from any thread.
std::mutex gSelectionLock;
// A plain copy of the selected node's kind and id, so readers on other threads never touch the
// outline view or its model.
SourceListSelection::Node gSelection;


// The slider works in thousandths; the zoom is a float from 0 to 1.
constexpr double kSliderScale = 1000.0;


// A movie here is any file FileKinds calls AVCHD or QuickTime. It decides what the filmstrip page
// shows and how the filmstrip and editor rules judge the browser's items.
bool isMovieFile(const QString& fileName) { return FileKinds::isAVCHD(fileName) || FileKinds::isQuicktime(fileName); }

}  // namespace

// The first call builds the whole window, including its sub-controllers and the device monitor.
// Later calls return that same instance until releaseShared or the window's destruction clears
// gShared.
MainWindowController* MainWindowController::sharedMainWindowController() {
  if (!gShared) gShared = new MainWindowController();
  return gShared;
}

// After this, the next call to sharedMainWindowController builds a new window, which reads the
// device manager factory again.
void MainWindowController::releaseShared() {
  delete gShared;
  gShared = nullptr;
}

// The order matters: init sets the name, title and size first, then awakeFromNib builds every part
// and starts the observers and device monitoring.
MainWindowController::MainWindowController() {
  init();
  awakeFromNib();
}

void MainWindowController::setDeviceManagerFactory(std::function<std::unique_ptr<DeviceManager>()> factory) {
  gDeviceManagerFactory = std::move(factory);
}

MainWindowController::~MainWindowController() {
  // The monitor thread stops before the observers it reaches go.
  deviceManager_.reset();
  // Nothing reads the import road's mode once the road is gone.
  if (MenuManager::sharedMenuManager().windowHost() == this) {
    // The host and the import mode are cleared only when this window is still the registered host,
    // so a host registered by another window is left in place.
    MenuManager::sharedMenuManager().setWindowHost(nullptr);
    MenuManager::sharedMenuManager().setImportMode(nullptr);
  }
  // Each of these parts holds a pointer to the import road's mode state inside deviceImport_. They
  // are cleared before that object is deleted just below, so none of them reads freed state.
  OrraNSTextField::setImportModeQuery(nullptr);
  sourceList_->setImportMode(nullptr);
  imageBrowserController_->setImportMode(nullptr);
  // Its gather and import threads end before the window's parts go.
  delete deviceImport_;
  deviceImport_ = nullptr;
  // The observer callbacks capture this, so they are removed before the window's members go away.
  for (NotificationCenter::Token token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
  // Once the provider is cleared, readers on other threads stop getting the node of a window that
  // is going away.
  SourceListSelection::setProvider(nullptr);
  // qApp can already be null when the window outlives the application object.
  if (qApp) qApp->removeNativeEventFilter(this);
  // Waits for the window's own background loads, whose completions call back into its parts.
  loader_.joinAll();
  // Its loads read the browser, which as an older child is deleted first.
  if (browserContents_) browserContents_->waitForLoaders();
  // The browser's opens ask the window, which is going.
  if (imageBrowserController_) {
    imageBrowserController_->setHost(nullptr);
    imageBrowserController_->waitForLoaders();
  }
  // Covers a window deleted directly rather than through releaseShared. Without this,
  // sharedMainWindowController would hand out a dangling pointer.
  if (gShared == this) gShared = nullptr;
}

// Window name, the bundle's name as title, and a 1100 by 700 starting size.
void MainWindowController::init() {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(Bundle::name());
  resize(1100, 700);
}

// The build order follows the dependencies. The browser controller comes first because
// BrowserContents, the source list and the import road take references to it. deviceImport_ must
// exist before makeCentralPages reads its pages. makeBottomBar must run before the search field,
// status line and zoom slider are used below.
void MainWindowController::awakeFromNib() {
  // Sub-controllers (the browser and the information pane are place-holders).
  imageBrowserController_ = new ImageBrowserController(this);
  imageBrowserController_->setHost(this);
  browserContents_ = new BrowserContents(*this, *imageBrowserController_, this);
  // Made without a parent; it becomes a child of the left splitter when it is added there.
  infoViewController_ = new InfoViewController();

  splitView_ = new QSplitter(Qt::Horizontal);
  splitView_->setObjectName(QStringLiteral("splitView"));
  leftSplitView_ = new QSplitter(Qt::Vertical);
  leftSplitView_->setObjectName(QStringLiteral("leftSplitView"));
  // The source list shares the window's loader_, so the joins in waitForLoaders and in the
  // destructor also cover its loads.
  sourceList_ = new SourceListController(*this, *browserContents_, *imageBrowserController_, loader_, this);
  outlineView_ = sourceList_->outlineView();
  treeModel_ = sourceList_->treeController();
  // The parts that show what the selected node holds read it from the list.
  browserContents_->setSelection(sourceList_);
  imageBrowserController_->setSelection(sourceList_);
  infoViewController_->setSelection(sourceList_);
  deviceImport_ = new DeviceImportController(this, *sourceList_, *imageBrowserController_, this);
  // The import road's mode, read by the parts beside it.
  const ImportModeQuery* mode = &deviceImport_->importMode();
  sourceList_->setImportMode(mode);
  imageBrowserController_->setImportMode(mode);
  MenuManager::sharedMenuManager().setImportMode(mode);
  // The text field gets a function rather than the state itself. The function captures the raw
  // pointer and answers whether the road is in import mode.
  OrraNSTextField::setImportModeQuery([mode] { return mode->inImportMode(); });
  MenuManager::sharedMenuManager().setWindowHost(this);
  // A double-clicked poster selects its node once the double click is over.
  connect(imageBrowserController_, &ImageBrowserController::posterOpened, this, [this](const ImageBrowserItem& item) {
    // Only poster media select a node. Any other media item fails the cast and is ignored.
    auto poster = std::dynamic_pointer_cast<OrraMediaPoster>(item.media);
    if (poster) sourceList_->forceSelectedNode(poster.get());
  }, Qt::QueuedConnection);
  leftSplitView_->addWidget(outlineView_);
  leftSplitView_->addWidget(infoViewController_);
  // The outline gets 450 and the information pane 250 of the column's starting height.
  // infoButtonAction later moves this divider.
  leftSplitView_->setSizes({450, 250});
  // The left column stays between 200 and 400 wide.
  leftSplitView_->setMinimumWidth(200);
  leftSplitView_->setMaximumWidth(400);
  splitView_->addWidget(leftSplitView_);
  splitView_->addWidget(makeCentralPages());
  splitView_->setStretchFactor(1, 1);
  // The stretch factor on the pages gives any extra width to them, while the left column stays
  // within its 200 to 400 limits.
  splitView_->setSizes({260, 840});

  auto* central = new QWidget();
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(splitView_, 1);
  column->addWidget(makeBottomBar());
  setCentralWidget(central);
  // Built only after the central widget exists. build validates at once, which calls
  // validateToolbarItem, and that reads the browser controller, the source list and the import
  // road, all made above.
  toolbar_ = MainToolbar::build(this, *this);
  // These three items take their actions from the window. The tool bar sets the filmstrip and
  // task-activity handlers itself, and the filmstrips item has no handler, so pressing it only
  // logs.
  toolbar_->setHandler(MainToolbar::kSendToEditorTag, [this] { browserContents_->sendToEditor(); });
  toolbar_->setHandler(MainToolbar::kRenameNodeTag, [this] { sourceList_->editNodeAction(); });
  toolbar_->setHandler(MainToolbar::kRemoveNodeTag, [this] { sourceList_->removeNodeAction(); });
  // searchField_ exists only after makeBottomBar has run.
  browserContents_->setupSearchField(searchField_);

  // Selection changes of the source list drive the central pages. The model
  // asks for the selection from any thread, possibly holding the store lock:
  // it reads a copy and never waits for the main thread.
  connect(outlineView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex&, const QModelIndex&) {
            // Stays default-constructed when no node is selected, so readers then get an empty
            // node.
            SourceListSelection::Node copy;
            if (auto selected = selectedBaseNode()) {
              copy.kind = selected->nodeType;
              copy.orraId = selected->orraId;
            }
            {
              // The lock is held only for the assignment, so a reader holding other locks never
              // waits long.
              std::lock_guard guard(gSelectionLock);
              gSelection = copy;
            }
            // While the outline is being rebuilt, its selection changes do not change the central
            // pages.
            if (!sourceList_->buildingOutlineView()) changeItemView();
          });
  // Answers a copy taken under the lock.
  SourceListSelection::setProvider([] {
    std::lock_guard guard(gSelectionLock);
    return gSelection;
  });

  // The information panel's library page counts what the source list shows.
  connect(sourceList_, &SourceListController::buildFinished, this, [this] {
    // Top-level row 1 holds the events and row 2 the projects. Their child counts are taken now,
    // while the media count runs through loader_, and the summary gets all three values.
    int events = treeModel_->rowCount(treeModel_->index(1, 0));
    int projects = treeModel_->rowCount(treeModel_->index(2, 0));
    loader_.run<int>(this, [] { return OrraMedia::count(); },
                     [this, events, projects](int media) { infoViewController_->updateSummary(events, projects, media); });
  });
  // Called after both buildFinished connections are made, so the first build reaches them.
  sourceList_->populateOutlineContents();
  registerObservers();
  systemLog("Registered NoMediaAvailableNotification, FinishedImportingNotification, "
            "ImageBrowserFinishedSetupNotification, DeviceInsertedNotification, DeviceRemovedNotification, "
            "ImageBrowserSelectedNotification with notification center\n");
  // Devices already present are announced at once, through the observers above.
  deviceManager_ = gDeviceManagerFactory ? gDeviceManagerFactory() : std::make_unique<DeviceManager>();
  if (deviceManager_) deviceManager_->setupDeviceMonitoring();

  // The status line starts by reporting zero media until the first browser report arrives.
  statusTextField_->setText(QString("%1 %2").arg(0).arg(loc("browserMediaNone")));

  // An unset or non-positive stored zoom falls back to 0.3. That sets the slider to 0.3 × 1000 +
  // 0.5 = 300.5, truncated to 300. The page step is 0.025 × 1000 = 25.
  double zoom = UserDefaults::standard().doubleForKey(kOrraNonPosterZoomValueKey);
  if (zoom <= 0) zoom = 0.3;
  mainZoomSlider_->setPageStep(static_cast<int>(0.025 * kSliderScale));
  mainZoomSlider_->setValue(static_cast<int>(zoom * kSliderScale + 0.5));

  // In import mode a device or folder already holds the selection. Otherwise the integer 1 selects
  // top-level row 1.
  if (!importMode().inImportMode()) selectStartupView(1);

  watchWindowSystemClose();
  // Start of the media-update timing.
  lastMediaUpdate_ = QDateTime::currentDateTime();
  // The media-changed observer registered above answers this by refreshing the browser's media
  // cache.
  NotificationCenter::defaultCenter().post(OrraMediaChangedNotification);
  // The start-up filmstrip run reads every event: it waits until the source list is filled.
  connect(
      sourceList_, &SourceListController::buildFinished, this,
      [] { TaskActivityController::sharedTaskActivityController().startBackgroundTasks(); }, Qt::SingleShotConnection);
}

// Only sliderMoved is connected to the zoom logic, so this moves the slider without telling the
// browser or the filmstrip grid. Adding 0.5 rounds, for example 0.42 to 420.
void MainWindowController::setZoomSlider(double value) {
  mainZoomSlider_->setValue(static_cast<int>(value * kSliderScale + 0.5));
}

// The page indexes 0 to 3 are used directly by switchToTabWithIdentifier and updateStatusArea, so
// the order of the addWidget calls must stay.
QWidget* MainWindowController::makeCentralPages() {
  tabView_ = new QStackedWidget();
  tabView_->setObjectName(QStringLiteral("tabView"));

  // 0: the import road's progress page.
  progressBackground_ = deviceImport_->progressPage();
  tabView_->addWidget(progressBackground_);

  // 1: the browser above the import controls.
  auto* importPage = new QWidget();
  // The page object names are the identifiers that switchToTabWithIdentifier takes and
  // currentTabIdentifier answers.
  importPage->setObjectName(kImportPage);
  auto* importLayout = new QVBoxLayout(importPage);
  importLayout->setContentsMargins(0, 0, 0, 0);
  importFirstSubview_ = new QWidget();
  // The layout is given a parent here and reached later through layout(), when the browser view is
  // moved into it.
  new QVBoxLayout(importFirstSubview_);
  importFirstSubview_->layout()->setContentsMargins(0, 0, 0, 0);
  // The import panel sits below the browser and keeps its own height; the browser area takes the
  // stretch.
  importSecondSubview_ = deviceImport_->importPanel();
  importLayout->addWidget(importFirstSubview_, 1);
  importLayout->addWidget(importSecondSubview_);
  tabView_->addWidget(importPage);

  // 2: the browser.
  browsePage_ = new QWidget();
  browsePage_->setObjectName(kBrowsePage);
  new QVBoxLayout(browsePage_);
  browsePage_->layout()->setContentsMargins(0, 0, 0, 0);
  // There is only one browser view. switchToTabWithIdentifier moves it between this page and the
  // import page with addWidget.
  browsePage_->layout()->addWidget(imageBrowserController_->view());
  tabView_->addWidget(browsePage_);

  // 3: the filmstrip grid.
  filmstripPage_ = new QWidget();
  filmstripPage_->setObjectName(kFilmstripPage);
  auto* filmstripLayout = new QVBoxLayout(filmstripPage_);
  filmstripLayout->setContentsMargins(0, 0, 0, 0);
  FilmstripHost filmstripHost;
  // A request for one event's filmstrips goes to the shared task controller as a one-item list.
  filmstripHost.requestFilmstrip = [](int event) {
    TaskActivityController::sharedTaskActivityController().makeFilmstrips({event});
  };
  // The filmstrip page's context menu is the menu manager's media menu for that single item.
  filmstripHost.mediaMenu = [](QWidget* view, QPoint at, const std::shared_ptr<OrraMedia>& media) {
    MenuManager::sharedMenuManager().contextMediaMenuBrowserController(view, at, MenuManager::MediaList{media});
  };
  // The grid reads the zoom when it needs it, through this function, rather than holding a copy.
  filmstripGrid_ = new FilmstripPage([this] { return float(zoomValue()); }, std::move(filmstripHost));
  // Browser contents gets the grid so it can fill it.
  browserContents_->setFilmstrips(filmstripGrid_);
  filmstripLayout->addWidget(filmstripGrid_, 1);
  tabView_->addWidget(filmstripPage_);
  return tabView_;
}

QWidget* MainWindowController::makeBottomBar() {
  auto* bar = new QWidget();
  bar->setObjectName(QStringLiteral("bottomBar"));
  // A fixed 30-pixel bar. Its row below puts the status line in the only stretching slot.
  bar->setFixedHeight(30);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 0, 6, 0);

  treeActionPopupButton_ = new QToolButton();
  treeActionPopupButton_->setPopupMode(QToolButton::InstantPopup);
  treeActionPopupButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  treeActionPopupButton_->setIconSize(QSize(10, 10));
  // The pop-up button gets an empty menu here.
  treeActionPopupButton_->setMenu(new QMenu(treeActionPopupButton_));
  infoButton_ = new QToolButton();
  infoButton_->setObjectName(QStringLiteral("infoButton"));
  infoButton_->setCheckable(true);
  infoButton_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  // The button's checked state decides how infoButtonAction sets the left column's divider.
  connect(infoButton_, &QToolButton::clicked, this, [this] { infoButtonAction(); });

  viewModeBox_ = new QWidget();
  auto* segments = new QHBoxLayout(viewModeBox_);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  viewModeButton_ = new QButtonGroup(this);
  viewModeButton_->setExclusive(true);
  // Segment ids are 0 for the browser and 1 for the filmstrip. inFilmstripMode tests for id 1.
  const char* labels[] = {"labelBrowser", "labelFilmstrip"};
  for (int i = 0; i < 2; ++i) {
    auto* segment = new QToolButton();
    segment->setCheckable(true);
    segment->setText(loc(labels[i]));
    viewModeButton_->addButton(segment, i);
    segments->addWidget(segment);
  }
  // The browser segment starts checked.
  viewModeButton_->button(0)->setChecked(true);
  // idClicked comes only from clicks. Code that checks a segment itself, as filmstripMode and
  // posterMode do, must call changeItemView on its own.
  connect(viewModeButton_, &QButtonGroup::idClicked, this, [this](int) { viewModeAction(); });

  statusTextField_ = new QLabel();
  statusTextField_->setObjectName(QStringLiteral("statusTextField"));
  statusTextField_->setAlignment(Qt::AlignCenter);
  mainZoomSlider_ = new QSlider(Qt::Horizontal);
  // The range 0 to 1000 stands for zoom 0 to 1.
  mainZoomSlider_->setRange(0, static_cast<int>(kSliderScale));
  mainZoomSlider_->setFixedWidth(120);
  connect(mainZoomSlider_, &QSlider::sliderMoved, this,
          [this](int v) { zoomSliderDidChange(v / kSliderScale); });
  searchField_ = new QLineEdit();
  searchField_->setObjectName(QStringLiteral("searchField"));
  searchField_->setClearButtonEnabled(true);
  searchField_->setFixedWidth(180);
  taskActivityWindowButton_ = new QPushButton(loc("labelTaskActivity"));
  taskActivityWindowButton_->setObjectName(QStringLiteral("taskActivityWindowButton"));
  connect(taskActivityWindowButton_, &QPushButton::clicked, this,
          [] { TaskActivityController::sharedTaskActivityController().showWindow(); });
  taskProgressButton_ = new QProgressBar();
  taskProgressButton_->setObjectName(QStringLiteral("taskProgressButton"));
  // An equal minimum and maximum make the bar an indefinite busy indicator.
  taskProgressButton_->setRange(0, 0);
  taskProgressButton_->setTextVisible(false);
  taskProgressButton_->setFixedWidth(40);
  // Hidden until showTaskActivity reports running tasks.
  taskProgressButton_->hide();

  row->addWidget(treeActionPopupButton_);
  row->addWidget(infoButton_);
  row->addWidget(viewModeBox_);
  row->addWidget(statusTextField_, 1);
  row->addWidget(taskProgressButton_);
  row->addWidget(taskActivityWindowButton_);
  row->addWidget(mainZoomSlider_);
  row->addWidget(searchField_);
  return bar;
}

void MainWindowController::observe(const QString& name, void (MainWindowController::*handler)(const Notification&)) {
  // Posted on any thread; handled on the main thread.
  QPointer<MainWindowController> self(this);
  // Each token is kept in observers_ so the destructor can remove it. On the main thread the
  // handler runs at once. From other threads it is posted to this window with a copy of the
  // notification.
  observers_.append(NotificationCenter::defaultCenter().addObserver(name, [this, handler](const Notification& n) {
    if (MainThread::isMainThread()) {
      (this->*handler)(n);
    } else {
      MainThread::postTo(this, [this, handler, n] { (this->*handler)(n); });
    }
  }));
}

void MainWindowController::registerObservers() {
  // The import road registers its own observers first.
  deviceImport_->registerObservers();
  // Browser selection reports drive the status line and the information pane.
  observe(KestraniImageBrowserSelectedNotification, &MainWindowController::updateStatusArea);
  // Task updates are always posted to browserContents_, even from the main thread, so they run
  // later from the event loop.
  observers_.append(NotificationCenter::defaultCenter().addObserver(TaskActivityNotification, [this](const Notification& n) {
    MainThread::postTo(browserContents_, [this, n] { browserContents_->taskUpdate(n); });
  }));
  observers_.append(NotificationCenter::defaultCenter().addObserver(OrraMediaChangedNotification, [this](const Notification&) {
    // A media change only refreshes the browser's media cache. Its notification data is not used.
    MainThread::postTo(browserContents_, [this] { browserContents_->mediaCacheUpdate(); });
  }));
}

void MainWindowController::placeholderObserver(const Notification& notification) {
  // Logs the name of any notification routed here.
  systemLog("%s: its handler comes with a later change\n", qPrintable(notification.name));
}

bool MainWindowController::buildingOutlineView() const { return sourceList_->buildingOutlineView(); }

// Joins the window's own loads first, then those of the menu manager, browser contents and browser
// controller.
void MainWindowController::waitForLoaders() {
  loader_.joinAll();
  MenuManager::sharedMenuManager().waitForLoaders();
  browserContents_->waitForLoaders();
  imageBrowserController_->waitForLoaders();
}

QList<std::shared_ptr<OrraMedia>> MainWindowController::mediaItems() const {
  // Answers an empty list when browser contents has none.
  return browserContents_->mediaItems().value_or(QList<std::shared_ptr<OrraMedia>>());
}


// The actions are selector-style names with a trailing colon. The node actions go to the source
// list, and only ejectAction uses the tag. Anything else goes to browser contents, whose answer is
// returned.
bool MainWindowController::performMenuAction(const QString& action, int tag) {
  if (action == "addEventAction:") {
    sourceList_->addEventAction();
  } else if (action == "addProjectAction:") {
    sourceList_->addProjectAction();
  } else if (action == "editNodeAction:") {
    sourceList_->editNodeAction();
  } else if (action == "removeNodeAction:") {
    sourceList_->removeNodeAction();
  } else if (action == "regenerateFilmstripAction:") {
    sourceList_->regenerateFilmstripAction();
  } else if (action == "ejectAction:") {
    sourceList_->ejectAction(tag);
  } else {
    return browserContents_->performMediaAction(action);
  }
  return true;
}

std::optional<SourceListNode> MainWindowController::selectedBaseNode() const { return sourceList_->selectedBaseNode(); }

void MainWindowController::selectStartupView(const QVariant& which) {
  // A modal panel runs its own event loop: the re-try must not act under it.
  if (buildingOutlineView() || QApplication::activeModalWidget()) {
    systemLog("selectStartupView: Still building so wait a few secs ....\n");
    QTimer::singleShot(1000, this, [this] {
      // A device or folder taken up meanwhile keeps the selection it was given.
      if (importMode().inImportMode()) return;
      // The re-try passes an empty string, which is not a number, so it selects row 1.
      selectStartupView(QString());
    });
    return;
  }
  bool isNumber = which.typeId() == QMetaType::Int || which.typeId() == QMetaType::LongLong ||
                  which.typeId() == QMetaType::Double || which.typeId() == QMetaType::UInt;
  // Only a numeric 2 picks row 2. For example, 2 gives row 2, while 1, 3, 2.5 truncated to 2 as a
  // double, and any string work out as follows: 2.5 gives 2, and 1, 3 or a string give row 1.
  int row = isNumber && which.toInt() == 2 ? 2 : 1;
  QModelIndex index = treeModel_->index(row, 0);
  outlineView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  changeItemView();
  // Disables the whole view-mode box while leaving each segment's own enabled state as it was.
  setViewModeEnabled(false, viewModeButton_->button(0)->isEnabled(), viewModeButton_->button(1)->isEnabled());
}

void MainWindowController::setViewModeEnabled(bool control, bool segment0, bool segment1) {
  viewModeBox_->setEnabled(control);
  viewModeButton_->button(0)->setEnabled(segment0);
  viewModeButton_->button(1)->setEnabled(segment1);
}

QToolButton* MainWindowController::viewModeSegment(int index) const {
  // The cast holds because every button in the group was created as a QToolButton in
  // makeBottomBar.
  return static_cast<QToolButton*>(viewModeButton_->button(index));
}

bool MainWindowController::viewModeControlEnabled() const { return viewModeBox_->isEnabled(); }

void MainWindowController::setViewModeControlEnabled(bool enabled) { viewModeBox_->setEnabled(enabled); }

// Without a selected node nothing changes.
void MainWindowController::changeItemView() {
  std::optional<SourceListNode> node = selectedBaseNode();
  if (!node) return;
  bool hasId = node->orraId.isValid();
  // A node without a valid id disables the view-mode box and both segments.
  setViewModeEnabled(hasId, hasId, hasId);
  // A device leaf is shown by the import road instead of the browser.
  if (node->nodeType == "Device" && node->isLeaf) {
    deviceImport_->updateViewContentsForDevice();
    return;
  }
  // Nodes without a location, and any node chosen while importing is under way, leave the pages as
  // they are.
  if (node->urlString.isEmpty() || importMode().inImportingMode()) {
    systemLog("No url associated with this node or in IMPORTING mode so not changing \n");
    return;
  }
  updateViewContents(*node);
}

void MainWindowController::updateViewContents(const SourceListNode& node) { browserContents_->updateViewContents(node); }

void MainWindowController::switchToTabWithIdentifier(const QString& identifier) {
  // The progress page is painted white and repainted at once before it is shown.
  if (identifier == kProgressPage) {
    progressBackground_->setColour(Qt::white);
    progressBackground_->repaint();
    tabView_->setCurrentIndex(0);
  } else if (identifier == kImportPage) {
    // The import page is shown only once the import road reports its progress complete. Until then
    // the progress page stands in.
    if (!deviceImport_ || !deviceImport_->progressComplete()) {
      switchToTabWithIdentifier(kProgressPage);
      return;
    }
    tabView_->setCurrentIndex(1);
    // Adding the single browser view here moves it out of the browse page.
    importFirstSubview_->layout()->addWidget(imageBrowserController_->view());
  } else if (identifier == kBrowsePage) {
    tabView_->setCurrentIndex(2);
    browsePage_->layout()->addWidget(imageBrowserController_->view());
    // The filmstrip segment is enabled for media browsing but not in poster display mode.
    if (!imageBrowserController_->posterDisplayMode()) viewModeButton_->button(1)->setEnabled(true);
  } else if (identifier == kFilmstripPage) {
    std::optional<SourceListNode> node = selectedBaseNode();
    // Filmstrips exist only for events, and only a positive id counts as an event here.
    const bool event = node && node->nodeType == "Event" && node->orraId.toInt() > 0;
    TaskActivityController& tasks = TaskActivityController::sharedTaskActivityController();
    // While the event's filmstrips are still being made, a notice is shown and the browser segment
    // is checked again. The page itself is not changed.
    if (event && tasks.isGeneratingFilmstrip(node->orraId.toInt())) {
      if (!progressHUDController_) progressHUDController_ = new ProgressHUDController(false, this);
      progressHUDController_->show(this, false, loc("filmstripModeStillGenerating"));
      viewModeButton_->button(0)->setChecked(true);
      return;
    }
    // Filmstrips that could not be made are said to have failed, with the
    // task's error behind "More Info…", as in the task window.
    if (std::optional<QString> error = event ? tasks.failedFilmstrip(node->orraId.toInt()) : std::nullopt) {
      if (!progressHUDController_) progressHUDController_ = new ProgressHUDController(false, this);
      // Regenerating is offered only where trying again can change something.
      const bool forGood = tasks.filmstripRefusedForGood(node->orraId.toInt());
      progressHUDController_->showWithDetails(this, loc(forGood ? "filmstripModeRefused" : "filmstripModeFailed"),
                                              [error = *error] {
        AlertRequest request;
        request.style = AlertRequest::Style::Informational;
        request.message = QStringLiteral("Error generating filmstrip.");
        request.informativeText = error;
        AlertPresenter::present(request);
      });
      // A failed filmstrip, like a pending one, puts the browser segment back.
      viewModeButton_->button(0)->setChecked(true);
      return;
    }
    showFilmstrip();
  }
}

QString MainWindowController::currentTabIdentifier() const {
  QWidget* page = tabView_->currentWidget();
  // Answers the current page's object name, or an empty string when there is none.
  return page ? page->objectName() : QString();
}

void MainWindowController::showFilmstrip() {
  // The notice object is reused once made, so its first construction decides its kind.
  if (!progressHUDController_) progressHUDController_ = new ProgressHUDController(true, this);
  progressHUDController_->show(this, true, loc("labelLoading"));
  QList<std::shared_ptr<OrraMedia>> movies;
  movies.reserve(50);
  // Only the movies among the media last reported by updateStatusArea go to the grid, in that
  // method's order by filesystem date.
  for (const auto& media : mediaItems_) {
    if (isMovieFile(media->fileName())) movies.append(media);
  }
  viewModeButton_->button(1)->setEnabled(true);
  filmstripGrid_->setItems(movies);
  // The load finishes at once, so progress is set to 100 and the notice closed before the page is
  // shown.
  progressHUDController_->setProgress(100);
  progressHUDController_->finished();
  tabView_->setCurrentIndex(3);
  // The grid is laid out again after its page becomes current.
  filmstripGrid_->grid()->doLayout();
  // Comes back through the observer to updateStatusArea, which refreshes the counts for the
  // filmstrip page.
  NotificationCenter::defaultCenter().post(
      KestraniImageBrowserSelectedNotification, QVariant(),
      {{kInFilmstripModeKey, 1}, {kNumberOfItemsInBrowserKey, int(movies.size())}});
}

CollectionView* MainWindowController::mainFilmstripView() const { return filmstripGrid_->grid(); }

QList<std::shared_ptr<OrraMedia>> MainWindowController::filmstripItems() const { return filmstripGrid_->items(); }

void MainWindowController::checkBrowserSegment() { viewModeButton_->button(0)->setChecked(true); }

// While tasks run, the bar is a busy indicator. Afterwards it is set full, with range 0 to 1 and
// value 1, and hidden.
void MainWindowController::showTaskActivity(bool running, bool buttonEnabled) {
  taskActivityWindowButton_->setEnabled(buttonEnabled);
  if (running) {
    taskProgressButton_->setRange(0, 0);
    taskProgressButton_->show();
  } else {
    taskProgressButton_->setRange(0, 1);
    taskProgressButton_->setValue(1);
    taskProgressButton_->hide();
  }
}

void MainWindowController::showProgressSheet(const QString& text) {
  if (!progressHUDController_) progressHUDController_ = new ProgressHUDController(false, this);
  progressHUDController_->show(this, false, text);
}

bool MainWindowController::inFilmstripMode() const { return viewModeButton_->checkedId() == 1; }

void MainWindowController::filmstripMode() {
  // Checking a segment programmatically does not emit idClicked, so changeItemView is called here.
  // Being already in filmstrip mode changes nothing.
  if (inFilmstripMode()) return;
  viewModeButton_->button(1)->setChecked(true);
  changeItemView();
}

void MainWindowController::showBrowsePage() {
  // Poster mode is set before the switch, so the browse page does not open in filmstrip mode.
  posterMode();
  switchToTabWithIdentifier(kBrowsePage);
}

void MainWindowController::posterMode() {
  if (!inFilmstripMode()) return;
  viewModeButton_->button(0)->setChecked(true);
  changeItemView();
}

void MainWindowController::viewModeAction() { changeItemView(); }

// Slider thousandths as a 0 to 1 zoom, for example 300 as 0.3.
double MainWindowController::zoomValue() const { return mainZoomSlider_->value() / kSliderScale; }

void MainWindowController::zoomSliderMaximum() {
  // The browser, the slider notification and, in filmstrip mode, the grid's item sizes all take
  // the new extreme.
  mainZoomSlider_->setValue(mainZoomSlider_->maximum());
  imageBrowserController_->zoomSliderMaximum(zoomValue());
  NotificationCenter::defaultCenter().post(MainSliderChangedNotification, QVariant(),
                                           {{kMainSliderValueKey, float(zoomValue())}});
  if (inFilmstripMode()) filmstripGrid_->grid()->noteSizeForItemsChanged();
}

void MainWindowController::zoomSliderMinimum() {
  // Mirrors zoomSliderMaximum at the low end.
  mainZoomSlider_->setValue(mainZoomSlider_->minimum());
  imageBrowserController_->zoomSliderMinimum(zoomValue());
  NotificationCenter::defaultCenter().post(MainSliderChangedNotification, QVariant(),
                                           {{kMainSliderValueKey, float(zoomValue())}});
  if (inFilmstripMode()) filmstripGrid_->grid()->noteSizeForItemsChanged();
}

void MainWindowController::zoomSliderDidChange(double value) {
  // The slider clamps to its own limits.
  mainZoomSlider_->setValue(static_cast<int>(value * kSliderScale + 0.5));
  imageBrowserController_->zoomSliderDidChange(zoomValue());
  NotificationCenter::defaultCenter().post(MainSliderChangedNotification, QVariant(),
                                           {{kMainSliderValueKey, float(zoomValue())}});
  if (inFilmstripMode()) filmstripGrid_->grid()->noteSizeForItemsChanged();
}

void MainWindowController::updateStatusArea(const Notification& notification) {
  const QVariantMap& info = notification.userInfo;
  // A report without data only clears the status line. The previous media list is kept.
  if (info.isEmpty()) {
    statusTextField_->setText(QString());
    return;
  }
  mediaItems_.clear();
  // Only OrraMedia records are kept from the report's selected items.
  for (const QVariant& v : info.value(kSelectedMediaItemsKey).toList()) {
    if (auto m = std::dynamic_pointer_cast<OrraMedia>(v.value<std::shared_ptr<StoredRecord>>())) mediaItems_.append(m);
  }
  // The stable sort orders by filesystem date while keeping the reported order among equal dates.
  std::stable_sort(mediaItems_.begin(), mediaItems_.end(),
                   [](const auto& a, const auto& b) { return a->dateFilesystem() < b->dateFilesystem(); });
  if (info.value(kForPosterDisplayKey).toBool()) browserContents_->posterSelectionChanged();
  // The counts are those of what is shown now, not of the report: a report
  // posted on another thread (the end of an import says 0) may arrive after
  // a newer load has filled the browser.
  // The filmstrip page counts only while filmstrips are shown: an event
  // whose filmstrips failed falls back to the browser with that page still up.
  int n;
  // Page 3 with the filmstrip segment checked counts the grid's items and selection. Every other
  // case counts the browser's.
  if (tabView_->currentIndex() == 3 && inFilmstripMode()) {
    n = int(filmstripGrid_->items().size());
    numMediaItemsSelected_ = int(filmstripGrid_->grid()->selectionIndexes().size());
  } else {
    n = imageBrowserController_->totalNumberOfItemsInImageBrowser();
    numMediaItemsSelected_ = int(imageBrowserController_->view()->selectionModel()->selectedIndexes().size());
  }
  std::optional<SourceListNode> node = selectedBaseNode();

  QString text;
  // In poster display, n counts posters. For events, for example, this reads "4 events, 120 items,
  // " followed by the size text when a summary is cached. A node that is neither an event nor a
  // project leaves the text empty.
  if (imageBrowserController_->posterDisplayMode() && !inFilmstripMode()) {
    if (node && (node->nodeType == "Event")) {
      if (cachedSummary_) {
        text = QString::asprintf("%d events, %d items, ", n, cachedSummary_->totalMediaItems) +
               NumberStuff::sizeText(cachedSummary_->totalSizeForEvents);
      } else {
        text = QString::asprintf("%d events", n);
      }
    } else if (node && (node->nodeType == "Project")) {
      text = QString::asprintf("%d projects", n);
    }
  } else if (numMediaItemsSelected_ == 0 && info.contains(kNumberOfItemsInBrowserKey)) {
    text = QString::asprintf("%d media files", n);
  } else if (!node) {
    text = QString::asprintf("%d of %d media files", numMediaItemsSelected_, n);
  } else if (inFilmstripMode()) {
    text = QString::asprintf("%d media files in ", n) + node->title;
  } else {
    // For example, 3 selected out of 10 in node "Trip" reads "3 of 10 media files in Trip".
    text = QString::asprintf("%d of %d media files in ", numMediaItemsSelected_, n) + node->title;
  }

  // In import mode the shown media also go to the import road and the information pane stays on
  // tab 0. Otherwise tab 0 is shown only for exactly one selected item.
  if (importMode().inImportMode()) {
    deviceImport_->noteShownMedia(mediaItems_);
    infoViewController_->setTabView(0);
  } else {
    infoViewController_->setTabView(numMediaItemsSelected_ == 1 ? 0 : 1);
  }
  statusTextField_->setText(text);
}

const ImportModeQuery& MainWindowController::importMode() const {
  // The window's destruction runs the event loop after the road is gone.
  static const ImportModeState idle;
  // The static idle state answers for every query once deviceImport_ is gone.
  return deviceImport_ ? static_cast<const ImportModeQuery&>(deviceImport_->importMode()) : idle;
}

bool MainWindowController::nodeRule() const {
  std::optional<SourceListNode> node = selectedBaseNode();
  // True only for an event or project node with a valid id.
  return node && node->orraId.isValid() && (node->nodeType == "Event" || node->nodeType == "Project");
}

bool MainWindowController::ruleA() const {
  // The menu's filmstrip and editor items follow this rule, and it is false in poster display.
  if (imageBrowserController_->posterDisplayMode()) return false;
  auto hasMovie = [](const QList<ImageBrowserController::Item>& items) {
    return std::any_of(items.begin(), items.end(),
                       [](const auto& i) { return i.media && isMovieFile(i.media->fileName()); });
  };
  // A present selection that is empty or holds no movie answers true. One holding a movie defers
  // to the node rule.
  if (auto selection = imageBrowserController_->selectedItems()) {
    if (selection->isEmpty() || !hasMovie(*selection)) return true;
    return nodeRule();
  }
  const auto& all = imageBrowserController_->items();
  // With no selection at all, the whole browser must hold at least one movie, and then the node
  // rule decides.
  if (all.isEmpty() || !hasMovie(all)) return false;
  return nodeRule();
}

// The tool bar's version. It judges a non-empty selection, or else all items, and answers false
// unless they include a movie. For example, two selected stills disable the item even when the
// browser also holds movies.
bool MainWindowController::ruleB() const {
  if (imageBrowserController_->posterDisplayMode()) return false;
  auto selection = imageBrowserController_->selectedItems();
  QList<ImageBrowserController::Item> judged =
      selection && !selection->isEmpty() ? *selection : imageBrowserController_->items();
  bool movie = std::any_of(judged.begin(), judged.end(),
                           [](const auto& i) { return i.media && isMovieFile(i.media->fileName()); });
  if (judged.isEmpty() || !movie) return false;
  return nodeRule();
}

bool MainWindowController::validateMenuItem(int tag) const {
  bool poster = imageBrowserController_->posterDisplayMode();
  auto selection = imageBrowserController_->selectedItems();
  qsizetype selected = selection ? selection->size() : 0;
  std::optional<SourceListNode> node = selectedBaseNode();
  const bool anyImport = importMode().inAnyImportMode();
  switch (tag) {
    // These tags are enabled in every state.
    case 50: case 51: case 1003: case 1004: case 1005: case 1006:
      return true;
    case 1000: case 1001:
      // Enabled only outside every import mode.
      return !anyImport;
    case 2000:
      return !poster && selected >= 1;
    case 2001:
      // Always disabled.
      return false;
    case 2002: case 2008:
      // Needs exactly one selected item outside poster display.
      return !poster && selected == 1;
    case 2007:
      return !poster;
    case 2003: case 2004:
      return ruleA();
    case 2005: case 2006:
      // Needs no browser selection and an event or project node.
      return selected == 0 && node && (node->nodeType == "Project" || node->nodeType == "Event");
    case 4002: case 4003:
      // Needs no import under way and a selected node with a valid id.
      return !anyImport && node && node->orraId.isValid();
    default:
      return true;
  }
}

// The tags are MainToolbar's. The tool bar calls this for every item every 250 ms and again before
// running an item's handler. Unlisted tags, such as the task-activity item, stay enabled.
bool MainWindowController::validateToolbarItem(int tag) const {
  auto selection = imageBrowserController_->selectedItems();
  qsizetype selected = selection ? selection->size() : 0;
  std::optional<SourceListNode> node = selectedBaseNode();
  const bool anyImport = importMode().inAnyImportMode();
  switch (tag) {
    case 2003: case 2004:
      return ruleB();
    case 2005: case 2006:
      // Unlike the menu, rename and remove here also need the node to be a leaf.
      return selected == 0 && node && node->isLeaf && (node->nodeType == "Project" || node->nodeType == "Event");
    case 4001:
      return !anyImport && node && node->orraId.isValid();
    default:
      return true;
  }
}

void MainWindowController::infoButtonAction() {
  QList<int> sizes = leftSplitView_->sizes();
  // Does nothing unless the column has both its panes.
  if (sizes.size() < 2) return;
  int total = sizes[0] + sizes[1];
  if (infoButton_->isChecked()) {
    // Checked collapses the information pane, the second widget, to zero height.
    leftSplitView_->setSizes({total, 0});
  } else {
    // Unchecked gives the outline at most 500, leaving the rest to the pane. For example, a total
    // of 700 splits 500 and 200, and a total of 300 splits 299 and 1.
    int divider = std::min(500, std::max(0, total - 1));
    leftSplitView_->setSizes({divider, total - divider});
  }
}

void MainWindowController::bottomToolbar(bool enabled) {
  // The view-mode box and the zoom slider are not affected.
  treeActionPopupButton_->setEnabled(enabled);
  infoButton_->setEnabled(enabled);
  searchField_->setEnabled(enabled);
}

void MainWindowController::closeRequestedWhileBlocked() {
  // Only one poll runs at a time, however many close requests arrive.
  if (closePending_) return;
  closePending_ = true;
  auto* poll = new QTimer(this);
  poll->setInterval(100);
  connect(poll, &QTimer::timeout, this, [this, poll] {
    // The poll waits while any modal panel is up. It then stops, frees itself and closes, which
    // goes through closeEvent.
    if (QApplication::activeModalWidget()) return;
    poll->stop();
    poll->deleteLater();
    closePending_ = false;
    close();
  });
  poll->start();
}

bool MainWindowController::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  // Only XCB events are looked at, and only after both atoms were found.
  if (eventType != "xcb_generic_event_t" || !wmDeleteWindow_) return false;
  auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The mask drops the high bit X sets on events delivered through SendEvent, as window managers
  // send close requests.
  if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
  // A close request is a 32-bit WM_PROTOCOLS client message whose first value is WM_DELETE_WINDOW,
  // aimed at this window.
  if (client->format != 32 || client->type != wmProtocols_ || client->data.data32[0] != wmDeleteWindow_) return false;
  if (client->window != internalWinId()) return false;
  // Qt itself drops it while a modal panel blocks the window.
  QWidget* modal = QApplication::activeModalWidget();
  // A modal panel other than the window itself defers the close until it ends. The answer is
  // always false, so Qt still gets the event.
  if (modal && modal != this) closeRequestedWhileBlocked();
  return false;
}

void MainWindowController::watchWindowSystemClose() {
  // Off X11 there is no connection, and no close watching is set up.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  auto atom = [connection](const char* name) -> quint32 {
    // The atoms are created when missing. The reply is malloc'ed by XCB and freed here, and a
    // failed request gives atom 0.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(strlen(name)), name), nullptr);
    if (!reply) return 0;
    const quint32 value = reply->atom;
    free(reply);
    return value;
  };
  wmProtocols_ = atom("WM_PROTOCOLS");
  wmDeleteWindow_ = atom("WM_DELETE_WINDOW");
  // The filter is installed only when both atoms are known, and nativeEventFilter checks them
  // again.
  if (wmProtocols_ && wmDeleteWindow_) qApp->installNativeEventFilter(this);
}

void MainWindowController::closeEvent(QCloseEvent* event) {
  // Closing the main window quits through the application's quit path,
  // which may be refused; the window stays until the application ends.
  event->ignore();
  // Without a close handler the close is just ignored.
  if (closeHandler_) closeHandler_();
}
