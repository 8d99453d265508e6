// The main window's import road: devices and their node, gathering, import controls, progress, new events, batch hand-over.
#include "src/project/src/window/deviceimport/DeviceImportController.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "platform/cocoa/AlertPresenter.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/MainThread.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/base/NumberStuff.h"
#include "src/project/src/managers/EventProjectManager.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/devices/ImageCaptureDevice.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/base/Alerts.h"
#include "src/project/src/files/FileKinds.h"
#include "src/project/src/managers/Utilities.h"
#include "src/project/src/window/deviceimport/DevicePopupController.h"
#include "src/project/src/window/shared/MainWindowPages.h"
#include "src/project/src/window/shared/OrraView.h"
#include "src/project/src/window/browser/ImageBrowserController.h"
#include "src/project/src/models/OrraNSTreeController.h"
#include "src/project/src/window/sourcelist/SourceListController.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"
#include "src/project/src/window/shared/VDialog.h"

namespace {


// Devices are compared by their key as an unsigned number. A null device gives 0.
qulonglong keyOf(const std::shared_ptr<OrraDevice>& device) {
  return device ? device->deviceKey().toULongLong() : 0;
}

// An open panel that takes a folder or, unlike the plain folder mode, a file.
class ContentOpenPanel : public QFileDialog {
 public:
  // Only the non-native dialog has Qt item views that can be found and switched to extended
  // selection. Directory mode with ShowDirsOnly turned off shows files too when files are wanted.
  explicit ContentOpenPanel(bool files, bool multiple) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, !files);
    files_ = files;
    if (multiple) {
      for (QListView* view : findChildren<QListView*>()) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
      for (QTreeView* view : findChildren<QTreeView*>()) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
  }
  // When files are allowed and a single file is chosen, the dialog closes through QDialog::accept,
  // going around QFileDialog's Directory-mode handling. selectedFiles then still returns that
  // file.
  void accept() override {
    QStringList chosen = selectedFiles();
    if (files_ && chosen.size() == 1 && QFileInfo(chosen.first()).isFile()) {
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }

 private:
  bool files_ = false;
};

// The result is the chosen paths, or an empty list when the panel is cancelled. files picks
// between the single-content prompt and the batch-folders prompt.
QStringList runOpenPanel(bool files, bool multiple) {
  ContentOpenPanel panel(files, multiple);
  // Not the dialog's own "Find Directory": a file may be chosen too.
  panel.setWindowTitle(loc(files ? "labelChooseImportContent" : "labelChooseBatchFolders"));
  panel.setWindowFlag(Qt::WindowStaysOnTopHint);  // floating
  if (panel.exec() != QDialog::Accepted) return {};
  return panel.selectedFiles();
}

}  // namespace

// Timers and path choosing go through the members schedule_ and choosePaths_. The default timer is
// a single shot owned by this object, so a pending call is dropped when the controller is
// destroyed.
DeviceImportController::DeviceImportController(DeviceImportHost* host, SourceListController& sourceList,
                                               ImageBrowserController& browser, QObject* parent)
    : QObject(parent), host_(host), sourceList_(sourceList), browser_(browser) {
  schedule_ = [this](int ms, std::function<void()> call) { QTimer::singleShot(ms, this, std::move(call)); };
  choosePaths_ = runOpenPanel;
}

// Observers are removed first, so no handler can post new work while the loader's jobs are being
// joined.
DeviceImportController::~DeviceImportController() {
  // Observers first (removal waits for a delivery in progress), then the jobs.
  for (NotificationCenter::Token token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
  waitForThreads();
}

// The panel is built on first use, and later calls return the same widget. Import All is the
// default button, so Return imports everything.
QWidget* DeviceImportController::importPanel() {
  if (panel_) return panel_;
  panel_ = new QWidget();
  panel_->setObjectName(QStringLiteral("importPanel"));
  eventName_ = new QLineEdit();
  eventName_->setObjectName(QStringLiteral("eventName"));
  hiddenMediaText_ = new QLabel();
  hiddenMediaText_->setObjectName(QStringLiteral("hiddenMediaText"));
  importSelected_ = new QPushButton(loc("labelImportSelected"));
  importSelected_->setObjectName(QStringLiteral("importSelectedButton"));
  importAll_ = new QPushButton(loc("labelImportAll"));
  importAll_->setObjectName(QStringLiteral("importAllButton"));
  importAll_->setDefault(true);
  connect(importSelected_, &QPushButton::clicked, this, [this] { importSelectedButton(); });
  connect(importAll_, &QPushButton::clicked, this, [this] { importAllButton(); });

  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel(loc("labelEventName")));
  row->addWidget(eventName_, 1);
  row->addSpacing(12);
  row->addWidget(importSelected_);
  row->addWidget(importAll_);
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(12, 6, 12, 6);
  column->addLayout(row);
  column->addWidget(hiddenMediaText_);
  return panel_;
}

// The page is built once. Its object name is the identifier that showProgressPage switches the
// host to.
OrraView* DeviceImportController::progressPage() {
  if (progressBackground_) return progressBackground_;
  progressBackground_ = new OrraView();
  progressBackground_->setObjectName(MainWindowPages::kProgressPage);
  auto* layout = new QVBoxLayout(progressBackground_);
  layout->addStretch();
  processingTextField_ = new QLabel();
  processingTextField_->setAlignment(Qt::AlignCenter);
  processingTextField_->setStyleSheet(QStringLiteral("color: black"));
  processingProgressIndicator_ = new QProgressBar();
  processingProgressIndicator_->setRange(0, 100);
  processingProgressIndicator_->setMaximumWidth(400);
  layout->addWidget(processingTextField_);
  layout->addWidget(processingProgressIndicator_, 0, Qt::AlignHCenter);
  layout->addStretch();
  return progressBackground_;
}

// 100 processed always means complete, whatever the total. A negative count or no total gives 0,
// and 99 percent or more rounds up to 100. Example: 45 of 50 gives 90; 99 of 100 gives 99, shown
// as 100.
double DeviceImportController::progressPercentage(int processed, int totalFiles) {
  if (processed == 100) return 100.0;
  if (processed < 0 || totalFiles <= 0) return 0.0;
  double p = static_cast<double>(processed) / totalFiles * 100.0;
  return p >= 99.0 ? 100.0 : p;
}

// A given total is stored in totalFilesForImport_ and reused by later calls that pass none. The
// label and bar take one of three states: preparing at 0, a percentage in between, and completed
// at 100.
void DeviceImportController::updateProgress(int processed, std::optional<int> totalFileCount) {
  progressPage();
  if (totalFileCount) totalFilesForImport_ = *totalFileCount;
  double p = progressPercentage(processed, totalFilesForImport_);
  QProgressBar* bar = processingProgressIndicator_;
  const bool importing = importMode_.inImportingMode();
  if (p == 0.0) {
    bar->setValue(0);
    const char* key = importMode_.inDeviceImportMode() ? "labelPreparingToImportFromDevice"
                      : importing                      ? "labelPreparingToImport"
                                                       : "labelProgressProcessing";
    processingTextField_->setText(loc(key));
  } else if (p < 100.0) {
    QString format = loc(importing ? "labelImportPercComplete" : "labelProgressPercComplete");
    // The localized format receives the percentage as a single double argument.
    processingTextField_->setText(QString::asprintf(format.toUtf8().constData(), p));
    bar->setValue(static_cast<int>(p));
  } else {
    processingTextField_->setText(loc(importing ? "labelImportCompleted" : "labelProgressCompleted"));
    bar->setValue(bar->maximum());
  }
}

// The result is false until the progress page has been built.
bool DeviceImportController::progressComplete() const {
  return processingProgressIndicator_ && processingProgressIndicator_->value() == 100;
}

// Passing -1 resets the bar to 0 and shows the preparing text before the page is brought forward.
void DeviceImportController::showProgressPage(std::optional<int> totalFileCount) {
  updateProgress(-1, totalFileCount);
  host_->switchToTabWithIdentifier(MainWindowPages::kProgressPage);
}

// The importing flag is kept, and candidates remembered for an earlier mode are dropped.
void DeviceImportController::startImportMode(bool device, bool dir) {
  importMode_.setFlags(device, dir, importMode_.inImportingMode());
  mediaItemsForImport_.clear();
}

// The bottom toolbar comes back, every import-mode flag is cleared, and the remembered candidates
// are forgotten.
void DeviceImportController::resetControls() {
  host_->bottomToolbar(true);
  importMode_.clear();
  mediaItemsForImport_.clear();
}

// Only the first list shown during an import mode is kept, and only while none is remembered.
void DeviceImportController::noteShownMedia(const QList<std::shared_ptr<OrraMedia>>& media) {
  if (importMode_.inImportMode() && mediaItemsForImport_.isEmpty()) mediaItemsForImport_ = media;
}

// The chooser is created on first use, with the host's import widget as its parent.
DevicePopupController* DeviceImportController::devicePopupController() {
  if (!devicePopupController_) devicePopupController_ = new DevicePopupController(host_->importHostWidget());
  return devicePopupController_;
}

void DeviceImportController::later(int ms, std::function<void()> call) { schedule_(ms, std::move(call)); }

// ---- Runs

std::shared_ptr<ImportRun> DeviceImportController::newRun() {
  // The run is told apart by its address alone: callbacks never keep it alive.
  auto run = std::make_shared<const ImportRun*>(nullptr);
  // The callbacks capture a shared cell holding the run's address, filled once create returns.
  // Handlers then compare that address with gather_ and import_ to ignore runs the window no
  // longer shows. A gather with no media takes the no-content path.
  ImportRun::Callbacks callbacks;
  callbacks.gatherProgress = [this, run](const ImportProgress& step) { updateProgress(step, *run); };
  callbacks.gathered = [this, run](const GatherResult& result) {
    if (result.media.isEmpty()) {
      importNoContentAvailable(result, *run);
    } else {
      gatherMediaForImportFinished(result, *run);
    }
  };
  callbacks.importProgress = [this, run](const ImportProgress& step) { updateProgress(step, *run); };
  callbacks.imported = [this, run](const ImportOutcome& outcome) { afterImport(outcome, *run); };
  // Filmstrip requests from the window's own runs go straight to the task activity controller, one
  // event key at a time.
  callbacks.requestFilmstrip = [](int eventKey) {
    TaskActivityController::sharedTaskActivityController().makeFilmstrips({eventKey});
  };
  // The cell is filled before newRun returns, so callbacks delivered after that see this run's
  // address.
  auto made = ImportRun::create(loader_, this, std::move(callbacks));
  *run = made.get();
  return made;
}

// This blocks until every job started on loader_ has ended.
void DeviceImportController::waitForThreads() { loader_.joinAll(); }

bool DeviceImportController::gathering() const { return gather_ && gather_->gathering(); }

bool DeviceImportController::importRunning() const { return import_ && import_->importing(); }

// Only the run in gather_ counts, and only while its gather is not cancelled. Null or older runs
// give false.
bool DeviceImportController::isCurrent(const ImportRun* run) const {
  return run && run == gather_.get() && !gather_->gatherCancelled();
}

// The gather is cancelled even when it is no longer gathering, so a result already on its way
// fails isCurrent.
void DeviceImportController::cancelGather() {
  if (!gather_) return;
  if (gather_->gathering()) systemLog("CANCELLING IMPORT THREAD\n");
  // Also a gather that has just ended: its result may still be on its way.
  gather_->cancelGather();
}

// ---- Observers

void DeviceImportController::registerObservers() {
  // Each handler runs on the main thread: directly when the notification arrives there, otherwise
  // posted to this object with a copy of the notification. The tokens are kept for removal in the
  // destructor.
  auto onMain = [this](const QString& name, void (DeviceImportController::*handler)(const Notification&)) {
    observers_.append(NotificationCenter::defaultCenter().addObserver(name, [this, handler](const Notification& n) {
      if (MainThread::isMainThread()) {
        (this->*handler)(n);
      } else {
        MainThread::postTo(this, [this, handler, n] { (this->*handler)(n); });
      }
    }));
  };
  onMain(KestraniDeviceInsertedNotification, &DeviceImportController::addDevice);
  onMain(KestraniDeviceRemovedNotification, &DeviceImportController::removeDevice);
  // The window's own gatherings and imports answer through their runs, batch imports through the task window.
  connect(&TaskActivityController::sharedTaskActivityController(), &TaskActivityController::batchImported, this,
          [this](const ImportOutcome& outcome) { afterImport(outcome, nullptr); });
  // A failed eject changes nothing. A successful one resets the controls and forgets the device
  // state without removing a node here.
  connect(&sourceList_, &SourceListController::ejectFinished, this, [this](bool ok) {
    if (!ok) return;
    resetControls();
    deviceNodeRemoved();
  });
}

// ---- Devices

void DeviceImportController::addDevice(const Notification& notification) {
  // While the source list is still being built, the same notification is retried after
  // kDeviceRetryMs, as often as needed.
  if (sourceList_.buildingOutlineView()) {
    systemLog("Still building so wait a few secs ....\n");
    later(kDeviceRetryMs, [this, notification] { addDevice(notification); });
    return;
  }
  // With a folder import shown, the device is ignored and never retried.
  if (importMode_.inDirImportMode()) {
    systemLog("addDevice: a folder import is shown, device ignored\n");
    return;
  }
  // During an import, the device is retried later instead of being taken up now.
  if (importRunning()) {
    // Taking a device up resets the controls and replaces the node the import ends with.
    systemLog("addDevice: an import is under way, wait a few secs ....\n");
    later(kDeviceRetryMs, [this, notification] { addDevice(notification); });
    return;
  }
  // Null entries are dropped, and a notification with none left is ignored.
  OrraDevice::List devices;
  for (const auto& d : notification.userInfo.value(kOrraDevicesKey).value<OrraDevice::List>())
    if (d) devices.append(d);
  if (devices.isEmpty()) return;

  std::shared_ptr<OrraDevice> chosen;
  // A single device is taken at once only when no device import is shown. Otherwise the new
  // devices join the ones already offered and the user picks one from the popup.
  if (!importMode_.inDeviceImportMode() && devices.size() == 1) {
    chosen = devices.first();
  } else {
    availableDevices_ += devices;
    QStringList names;
    for (const auto& d : availableDevices_) names << d->volumeName();
    // Two devices with the same volume name stop the choice with an alert and reset the controls.
    if (Utilities::duplicateDevices(names)) {
      Alerts::showAlert(QString(), QStringLiteral("actionDuplicateDevicesDetected"));
      resetControls();
      return;
    }
    DevicePopupController* chooser = devicePopupController();
    const OrraDevice::List offered = availableDevices_;
    chooser->popup(host_->importHostWidget(), offered);
    // A cancelled popup leaves chosen null. An index outside the offered list resets the controls.
    if (!chooser->wasCancelled()) {
      int index = chooser->deviceSelected();
      if (index < 0 || index >= offered.size()) {
        resetControls();
        return;
      }
      chosen = offered[index];
    }
  }

  // When a device node exists, a cancelled choice or the same device key leaves it alone, and
  // another device replaces it. When no device is recorded, any node at that slot is removed
  // first, and a cancelled choice ends there.
  if (existingOrraNodeDevice_) {
    if (!chosen || keyOf(chosen) == keyOf(existingOrraNodeDevice_)) {
      systemLog("Not doing anything for %s %s \n", qPrintable(chosen ? chosen->volumeName() : QString()),
                qPrintable(existingOrraNodeDevice_->volumeName()));
      return;
    }
    removeDeviceNode();
  } else {
    removeDeviceNode();
    if (!chosen) return;
  }
  // The previous gather is cancelled, device mode is set with the folder flag kept, and the list
  // is narrowed to the chosen device. Later callbacks check that list to know whether they still
  // apply.
  cancelGather();
  startImportMode(true, importMode_.inDirImportMode());
  availableDevices_ = {chosen};
  // Mountable devices are read as volumes. The others go through their image-capture side.
  if (chosen->isMountable()) {
    processMountableDevice(chosen);
  } else {
    processNonMountableDevice(chosen);
  }
}

void DeviceImportController::processMountableDevice(const std::shared_ptr<OrraDevice>& device) {
  // Recognition reads the volume: off the main thread.
  loader_.run<QStringList>(
      this, [device] { return device->processAVCHDStructure(); },
      [this, device](QStringList paths) {
        // Another device was taken up meanwhile.
        if (availableDevices_.size() != 1 || availableDevices_.first() != device || !importMode_.inDeviceImportMode())
          return;
        // A volume with several AVCHD or DCIM areas is not gathered. The alert names which kind,
        // or both, and the controls are reset.
        if (device->hasMultipleAVCHDAreas() || device->hasMultipleDCIMAreas()) {
          const char* key = device->hasMultipleAVCHDAreas() && device->hasMultipleDCIMAreas()
                                ? "actionMultipleAVCHDandPICContentDetected"
                            : device->hasMultipleAVCHDAreas() ? "actionMultipleAVCHDContentDetected"
                                                              : "actionMultipleDigitalImageContentDetected";
          Alerts::showAlert(QString(), QString::fromLatin1(key));
          resetControls();
          checkEventAvailability();
          return;
        }
        // Only AVCHD or camera volumes are gathered, from the paths the structure scan returned.
        // Any other volume just resets the controls.
        if (device->isAVCHDDevice() || device->isCameraDevice()) {
          gatherMediaForImport(paths, device, nodeSpecFor(device, paths));
        } else {
          resetControls();
        }
        checkEventAvailability();
      });
}

// A non-mountable device without an image-capture side resets the controls and is not taken up.
void DeviceImportController::processNonMountableDevice(const std::shared_ptr<OrraDevice>& device) {
  std::shared_ptr<ImageCaptureDevice> camera = device->imageCaptureDevice();
  if (!camera) {
    resetControls();
    return;
  }
  // This is what the worker reports back. The icon and the iPhone flag are read only when the
  // camera lists files.
  struct Listing {
    bool hasFiles = false;
    QByteArray icon;
    bool iPhone = false;
  };
  // The camera is asked off the main thread.
  loader_.run<Listing>(
      this,
      [camera] {
        Listing l;
        l.hasFiles = !camera->getFileList(false).isEmpty();
        if (l.hasFiles) {
          l.icon = camera->iconThumbnail();
          l.iPhone = camera->isIPhoneDevice();
        }
        return l;
      },
      [this, device](Listing l) {
        // The same check as for mountable devices drops a listing for a device that is no longer
        // the one taken up.
        if (availableDevices_.size() != 1 || availableDevices_.first() != device || !importMode_.inDeviceImportMode())
          return;
        // A camera with no files loses its node and gets the no-content alert.
        if (!l.hasFiles) {
          resetControls();
          removeDeviceNode();
          showNoContentAlert();
          return;
        }
        // No paths are given: the gather reads the device itself.
        gatherMediaForImport({}, device, nodeSpecFor(device, {}, l.icon, l.iPhone));
      });
}

// Examples: a mountable device that is both AVCHD and camera gives "Import"; AVCHD only gives
// "STREAM"; camera only gives "DCIM". Without a device, the single path "/a/b" is named "b", and
// "/a/b/c.jpg" is also named "b". Several paths give "Untitled Event".
DeviceImportController::NodeSpec DeviceImportController::nodeSpecFor(const std::shared_ptr<OrraDevice>& device,
                                                                     const QStringList& paths,
                                                                     const QByteArray& cameraIcon, bool iPhone) {
  NodeSpec spec;
  const QString untitled = QStringLiteral("Untitled Event");
  if (device) {
    spec.name = device->volumeName();
    QVariant key = device->deviceKey();
    if (device->isMountable()) {
      spec.url = device->isAVCHDDevice() && device->isCameraDevice() ? QStringLiteral("Import")
                 : device->isAVCHDDevice()                           ? QStringLiteral("STREAM")
                 : device->isCameraDevice()                          ? QStringLiteral("DCIM")
                                                                     : QStringLiteral("Import");
      // The key is stored as an unsigned number, and an invalid key becomes a null variant.
      spec.key = key.isValid() ? QVariant(key.toULongLong()) : QVariant();
      spec.proposedTitle = untitled;
    } else {
      spec.url = device->volumeName();
      spec.proposedTitle = device->volumeName();
      // A non-mountable device gets a key and a 16-pixel style icon only when it is a capture
      // device that returned an icon. The icon is a computer for an iPhone and a drive otherwise.
      if (device->imageCaptureDevice() && !cameraIcon.isEmpty()) {
        spec.key = key.isValid() ? QVariant(key.toULongLong()) : QVariant();
        QStyle* style = QApplication::style();
        spec.icon = QIcon(style->standardIcon(iPhone ? QStyle::SP_ComputerIcon : QStyle::SP_DriveHDIcon).pixmap(16, 16));
      }
    }
    return spec;
  }
  spec.url = QStringLiteral("Import");
  if (paths.size() == 1) {
    QFileInfo info(paths.first());
    spec.name = info.isDir() ? QDir(info.absoluteFilePath()).dirName() : info.absoluteDir().dirName();
  } else {
    spec.name = untitled;
  }
  spec.proposedTitle = spec.name;
  return spec;
}

// Empty user info is ignored. Only a notification naming exactly one device with a valid key
// changes anything, but event availability is checked in every case.
void DeviceImportController::removeDevice(const Notification& notification) {
  if (notification.userInfo.isEmpty()) return;
  OrraDevice::List devices = notification.userInfo.value(kOrraDevicesKey).value<OrraDevice::List>();
  QVariant key;
  if (devices.size() == 1) {
    for (const auto& d : devices)
      if (d && d->deviceKey().isValid()) key = d->deviceKey();
  }
  if (key.isValid()) {
    const qulonglong removed = key.toULongLong();
    OrraNSTreeController* tree = sourceList_.treeController();
    // The node at {0, 0} holds the device or import being shown. It is removed only when its
    // stored id equals the removed key.
    QModelIndex node = tree->nodeAtIndexPath({0, 0});
    if (node.isValid() && node.data(OrraNSTreeController::OrraIdRole).isValid() &&
        node.data(OrraNSTreeController::OrraIdRole).toULongLong() == removed) {
      removeDeviceNode();
    }
    // The loop runs backwards, so removeAt never skips the entry that follows a removed one.
    for (qsizetype i = availableDevices_.size() - 1; i >= 0; --i) {
      if (keyOf(availableDevices_[i]) != removed) continue;
      systemLog("removeDevice object1 %s \n", qPrintable(availableDevices_[i]->volumeName()));
      availableDevices_.removeAt(i);
    }
    if (existingOrraNodeDevice_ && keyOf(existingOrraNodeDevice_) == removed) existingOrraNodeDevice_.reset();
  }
  checkEventAvailability();
}

// The current node is read before removal, because removing the node changes the selection. When
// the removed node was shown, or nothing was selected, {1, 0} is selected, and the startup view is
// shown when that fails.
void DeviceImportController::removeDeviceNode() {
  OrraNSTreeController* tree = sourceList_.treeController();
  QModelIndex node = tree->nodeAtIndexPath({0, 0});
  if (!node.isValid()) return;
  systemLog("removeDeviceNode: removing %s\n", qPrintable(node.data().toString()));
  QModelIndex current = sourceList_.currentNode();
  bool wasShown = current == node || !current.isValid();
  tree->removeNode(node);
  cancelGather();
  resetControls();
  availableDevices_.clear();
  existingOrraNodeDevice_.reset();
  if (wasShown) {
    if (!sourceList_.selectIndexPath({1, 0})) host_->selectStartupView(1);
  }
}

// This clears the same state as removeDeviceNode without touching the tree, for a node that is
// already gone.
void DeviceImportController::deviceNodeRemoved() {
  cancelGather();
  availableDevices_.clear();
  existingOrraNodeDevice_.reset();
}

void DeviceImportController::checkEventAvailability() { sourceList_.checkEventAvailability(); }

// Each file is one line: its name alone when it has no reason text, otherwise name and reason in
// the localized format. All lines go into one warning.
void DeviceImportController::showNotImportedAlert(const QList<ImportFileResult>& files) {
  QStringList lines;
  for (const ImportFileResult& file : files) {
    const QString reason = file.reasonText();
    lines << (reason.isEmpty() ? file.name : loc("labelFileAndReason").arg(file.name, reason));
  }
  AlertRequest request;
  request.style = AlertRequest::Style::Warning;
  request.message = loc("actionImportFilesFailed");
  request.informativeText = lines.join('\n');
  AlertPresenter::present(request);
}

// The message depends on whether the preference hides some media.
void DeviceImportController::showNoContentAlert() {
  Alerts::showAlert(QString(), UserDefaults::standard().boolForKey(OrraImportHideMediaKey)
                                      ? QStringLiteral("actionimportNoContentAvailableForPrefs")
                                      : QStringLiteral("actionimportNoContentAvailable"));
}

// ---- Gathering

void DeviceImportController::gatherMediaForImport(const QStringList& paths, const std::shared_ptr<OrraDevice>& device,
                                                  const NodeSpec& spec) {
  // The progress page comes first, and the panel is built before its event-name field is written.
  // The bottom toolbar is hidden while candidates are gathered.
  importContentForDevice_ = device != nullptr;
  showProgressPage(std::nullopt);
  importPanel();
  eventName_->setText(spec.proposedTitle);
  hiddenMediaText_->clear();
  host_->bottomToolbar(false);

  QModelIndex added;
  // The {0} group is selected before the child is added, so the new node goes under it without
  // selection-change reactions.
  sourceList_.changeQuietly([&] {
    sourceList_.selectIndexPath({0});
    added = sourceList_.addChild(spec.url, spec.name, true, false, false, false, spec.key,
                                            QDateTime::currentDateTime(), spec.icon, device);
  });
  existingOrraNodeDevice_ = device;
  systemLog("RESETTING existingOrraNodeDevice to %s \n", qPrintable(device ? device->volumeName() : QString("none")));

  // The old gather is cancelled before gather_ is replaced, so anything it still delivers fails
  // isCurrent.
  cancelGather();
  std::shared_ptr<ImportRun> run = newRun();
  gather_ = run;
  const QString proposed = spec.proposedTitle;
  // The first title no event has yet; the library is read off the main thread.
  loader_.run<QString>(
      this, [proposed] { return EventProjectManager::determineNewEventTitle(proposed); },
      [this, current = run.get(), proposed](QString title) {
        // The computed title is used only while this run is current and the field still holds the
        // proposed text, so a name the user typed is kept.
        if (isCurrent(current) && eventName_->text() == proposed) eventName_->setText(title);
      });
  GatherRequest request;
  request.paths = paths;
  request.device = device;
  run->gather(request);

  // The node shown is the device's: its page is the progress page until the candidates come.
  if (added.isValid()) {
    sourceList_.selectNode(added);
  }
}

void DeviceImportController::gatherMediaForImportFinished(const GatherResult& result, const ImportRun* run) {
  // Results of an older or cancelled gather are logged and dropped.
  if (!isCurrent(run)) {
    systemLog("Ignoring the candidates of an older gathering\n");
    return;
  }
  const QList<std::shared_ptr<OrraMedia>>& media = result.media;
  mediaItemsForImport_ = media;
  // Example: 40 media shown with 5 hidden replaces X with 40 and Y with 45. With nothing hidden
  // the line is cleared.
  if (!media.isEmpty() && result.hiddenCount > 0) {
    QString text = loc("labelHidingMedia");
    text.replace('X', QString::number(media.size()));
    text.replace('Y', QString::number(media.size() + result.hiddenCount));
    hiddenMediaText_->setText(text);
  } else {
    hiddenMediaText_->clear();
  }
  // Passing 100 marks the bar complete before the candidates replace the page.
  updateProgress(100, std::nullopt);
  updateViewContentsForDevice();
}

// With no candidates, the progress page stays.
void DeviceImportController::updateViewContentsForDevice() {
  QList<std::shared_ptr<OrraMedia>> media = mediaItemsForImport_;
  if (media.isEmpty()) {
    host_->switchToTabWithIdentifier(MainWindowPages::kProgressPage);
    return;
  }
  // The browser describes its items off the main thread and shows them when they are ready.
  ImageBrowserController* browser = &browser_;
  // The ticket is taken on the main thread before the worker starts, so any later load of the
  // browser makes this one obsolete. The worker's own result is unused.
  const quint64 ticket = browser->beginLoad();
  loader_.run<int>(
      this,
      [browser, ticket, media] {
        browser->addMedia(ticket, media, false);
        return 0;
      },
      [](int) {});
  host_->switchToTabWithIdentifier(MainWindowPages::kImportPage);
}

void DeviceImportController::importNoContentAvailable(const GatherResult& result, const ImportRun* run) {
  // A gather whose device went away or was replaced has nothing to say.
  if (!isCurrent(run)) return;
  gather_.reset();
  removeDeviceNode();
  const QList<ImportFileResult> leftOut = result.notImported;
  const QStringList paths = result.paths;
  // A device gather has no paths to read again: it gets the no-content alert, followed by the
  // left-out files, if any.
  if (paths.isEmpty()) {
    showNoContentAlert();
    if (!leftOut.isEmpty()) showNotImportedAlert(leftOut);
    return;
  }
  // Nothing supported where the gather looked is not the same answer as
  // everything there being in the library already: the folder is read again.
  loader_.run<bool>(
      this, [paths] { return holdsSupportedFile(paths); },
      [this, leftOut](bool supported) {
        // When supported files are there, they were all left out, so the usual no-content alert
        // applies. Otherwise the folder holds nothing supported at all.
        if (supported) {
          showNoContentAlert();
        } else {
          AlertRequest request;
          request.style = AlertRequest::Style::Informational;
          request.message = loc("actionimportNothingSupportedHere");
          request.informativeText = loc("actionimportNothingSupportedHereInfo");
          AlertPresenter::present(request);
        }
        if (!leftOut.isEmpty()) showNotImportedAlert(leftOut);
      });
}

bool DeviceImportController::holdsSupportedFile(const QStringList& paths) {
  // Looks where the gather looks: a chosen file; a folder's own files; the
  // folders inside a DCIM folder one level down. Bounded, as a card may be
  // large.
  int budget = 20000;
  std::function<bool(const QString&, bool)> look = [&](const QString& path, bool descend) {
    QFileInfo info(path);
    auto supported = [](const QFileInfo& f) {
      // Hidden dot files and symbolic links never count, whatever their suffix.
      return f.isFile() && !f.isSymLink() && !f.fileName().startsWith('.') && FileKinds::isKestraniSupported(f.suffix());
    };
    // A path that is not a folder, or is a linked folder, is judged as a single file.
    if (!info.isDir() || info.isSymLink()) return supported(info);
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
      if (--budget < 0) return false;
      // Subfolders are read only one level down, and only under a DCIM folder. Example:
      // DCIM/100CANON/x.jpg is found, but other/sub/x.jpg is not.
      if (entry.isDir() && !entry.isSymLink()) {
        if (descend && look(entry.filePath(), false)) return true;
      } else if (supported(entry)) {
        return true;
      }
    }
    return false;
  };
  for (const QString& path : paths) {
    // Only a path whose own name is DCIM is descended.
    if (look(path, QFileInfo(path).fileName() == QLatin1String("DCIM"))) return true;
  }
  return false;
}

void DeviceImportController::updateProgress(const ImportProgress& step, const ImportRun* run) {
  // Only the gather or import this window shows moves its progress page.
  const bool importing = run && run == import_.get();
  if (!importing && !isCurrent(run)) return;
  // A step with only a count moves the bar, and a step with only a total shows the page with that
  // total. A step with both, or neither, does nothing.
  if (step.processedCount && !step.totalFileCount) {
    const int count = *step.processedCount;
    const quint64 size = step.bytesTotal;
    if (importing && step.hasBytes && size > 0 && importTotal_ > 0) {
      // Within a file: the bytes copied so far move the bar, so a long clip shows movement.
      const quint64 done = std::min(size, quint64(step.bytesCopied));
      // Example: 3 files done out of 10, with 50 MB of a 200 MB file copied, gives (3 + 0.25) / 10
      // = 32 percent. The bar stops at 99 until the import's outcome arrives, and the text names
      // file 4 of 10.
      double fraction = (count + double(done) / double(size)) / importTotal_;
      int percent = std::clamp(int(fraction * 100.0), 0, 99);
      progressPage();
      processingProgressIndicator_->setValue(percent);
      processingTextField_->setText(loc("labelImportFileProgress")
                                        .arg(std::min(count + 1, importTotal_))
                                        .arg(importTotal_)
                                        .arg(NumberStuff::sizeText(done))
                                        .arg(NumberStuff::sizeText(size)));
      return;
    }
    updateProgress(count, std::nullopt);
  } else if (step.totalFileCount && !step.processedCount) {
    // Only an import's total feeds the byte-level progress above.
    if (importing) importTotal_ = *step.totalFileCount;
    showProgressPage(*step.totalFileCount);
  }
}

// ---- Importing

void DeviceImportController::importAllButton() {
  // An empty event name stops Import All with an alert.
  if (eventName_->text().isEmpty()) {
    Alerts::showAlert(QString(), QStringLiteral("actionImportNoEventName"));
    return;
  }
  startImport(browser_.allItemsInImageBrowser());
}

void DeviceImportController::importSelectedButton() {
  systemLog(" importSelectedButton \n");
  // Here an empty event name stops the import with no alert.
  if (eventName_->text().isEmpty()) return;
  ImageBrowserController* browser = &browser_;
  // Nothing selected means every candidate.
  QList<std::shared_ptr<OrraMedia>> media = browser->itemsSelectedInImageBrowser().value_or(QList<std::shared_ptr<OrraMedia>>());
  if (media.isEmpty()) media = browser->allItemsInImageBrowser();
  startImport(media);
}

void DeviceImportController::startImport(const QList<std::shared_ptr<OrraMedia>>& media) {
  // An empty list, or an import already running, starts nothing.
  if (media.isEmpty() || importRunning()) return;
  const bool device = importMode_.inDeviceImportMode();
  // A device import always copies its files. A folder import copies only when the preference says
  // so.
  const bool copy = device ? true : UserDefaults::standard().boolForKey(OrraImportCopyMediaKey);
  importMode_.setImporting(true);
  ImportRequest request;
  request.media = media;
  request.eventName = eventName_->text();
  request.copyContent = copy;
  request.inDeviceImportMode = device;
  // The total is zeroed, so byte progress waits for this import's own total.
  importTotal_ = 0;
  showProgressPage(std::nullopt);
  // Both buttons stay disabled until the import's end or its refusal enables them again.
  importAll_->setEnabled(false);
  importSelected_->setEnabled(false);
  // The candidates' own run imports them: what its gathering left out is listed with the import's failures.
  std::shared_ptr<ImportRun> run = gather_;
  // The gather's run imports its own candidates unless it has already imported. A new run then
  // gets the gather's left-out files, so they are listed with the import's failures.
  if (!run || run->importStarted()) {
    run = newRun();
    if (gather_) request.notImported = gather_->gatherResult().notImported;
  }
  import_ = run;
  run->import(request);
}

void DeviceImportController::afterImport(const ImportOutcome& outcome, const ImportRun* run) {
  // A refused import ends here: no events are added and the candidates stay.
  if (outcome.refused) {
    importRefused(run);
    return;
  }
  // Some files could not be imported: the import went on and ends with what was.
  const QList<ImportFileResult> failures = outcome.failures();
  // The failures are shown first, then the events that were made get their nodes.
  if (!failures.isEmpty()) showNotImportedAlert(failures);
  addEventNodes(outcome.events, outcome.batchMode, true, run);
}

void DeviceImportController::addEventNodes(const QList<std::shared_ptr<OrraEvent>>& events, bool batch,
                                           bool hasEvents, const ImportRun* run) {
  // The new events' folders are looked at off the main thread, then their nodes shown.
  loader_.run<QList<EventNode>>(
      this,
      [events] {
        QList<EventNode> nodes;
        for (const auto& event : events) {
          // Null events are skipped. Each node's fields are read on the worker.
          if (!event) continue;
          nodes.append({event, event->baseLocation(), event->title(), event->isOnline(), event->orraEventId(),
                        event->dateFrom()});
        }
        return nodes;
      },
      [this, batch, hasEvents, run](QList<EventNode> nodes) { afterImportMainThread(nodes, batch, hasEvents, run); });
}

void DeviceImportController::afterImportMainThread(const QList<EventNode>& events, bool batch, bool hasEvents,
                                                   const ImportRun* run) {
  // import_ is cleared only for its own run. Batch outcomes carry no run and leave it in place.
  if (run && run == import_.get()) import_.reset();
  SourceListController* list = &sourceList_;
  // With the unmount preference set, a window import removes its device or import node and forgets
  // the device. Batch imports leave the node in place.
  if (!batch && UserDefaults::standard().boolForKey(OrraUnMountAfterImportKey)) {
    QModelIndex node = sourceList_.treeController()->nodeAtIndexPath({0, 0});
    if (node.isValid()) {
      sourceList_.treeController()->removeNode(node);
      // The node is gone: a device announced again is taken up afresh.
      deviceNodeRemoved();
    }
  }
  if (!hasEvents) return;
  QList<QModelIndex> added;
  sourceList_.changeQuietly([&] {
    for (const EventNode& e : events) {
      // The events group is selected again before each child is added, so every event node goes
      // under {1}.
      list->selectIndexPath({1});
      added.append(list->addChild(e.url, e.title, false, true, false, e.online, e.key, e.date, QIcon()));
    }
  });
  // A run of this window asks for its events' filmstrips itself.
  if (!run)
    for (const EventNode& e : events) TaskActivityController::sharedTaskActivityController().makeFilmstrips({e.key.toInt()});
  // A window import resets the controls, enables the buttons again and selects the first new
  // event. Without one, the startup view is shown.
  if (!batch) {
    resetControls();
    importAll_->setEnabled(true);
    importSelected_->setEnabled(true);
    // The first new event is shown: with one event, its media.
    QPersistentModelIndex first = added.isEmpty() ? QModelIndex() : added.first();
    if (first.isValid()) {
      sourceList_.selectNode(first);
    } else {
      host_->selectStartupView(1);
    }
  }
  // The media-changed notification is posted after batch and window imports alike.
  NotificationCenter::defaultCenter().post(OrraMediaChangedNotification);
}

void DeviceImportController::importRefused(const ImportRun* run) {
  // The whole import was refused (no room): nothing follows, the candidates stay.
  const bool mine = run && run == import_.get();
  if (mine) {
    import_.reset();
    importMode_.setImporting(false);
    importAll_->setEnabled(true);
    importSelected_->setEnabled(true);
  }
  VDialog panel;
  panel.throwError(55, 1);
  // Returning to the import page with a full bar shows the candidates again while an import mode
  // is still on.
  if (mine && importMode_.inImportMode()) {
    updateProgress(100, std::nullopt);
    host_->switchToTabWithIdentifier(MainWindowPages::kImportPage);
  }
}

// ---- Existing content and batch import

void DeviceImportController::addExistingContent() {
  // While the source list is being built, the call is retried after kImportRetryMs.
  if (sourceList_.buildingOutlineView()) {
    systemLog("addExistingContent: Still building so wait a few secs ....\n");
    later(kImportRetryMs, [this] { addExistingContent(); });
    return;
  }
  // A device import being shown blocks this. A folder import being shown is dropped: its node is
  // removed and its gather cancelled before the panel opens.
  if (importMode_.inDeviceImportMode()) return;
  if (importMode_.inDirImportMode()) {
    QModelIndex node = sourceList_.treeController()->nodeAtIndexPath({0, 0});
    if (node.isValid()) sourceList_.treeController()->removeNode(node);
    cancelGather();
    host_->selectStartupView(QVariant());
  }
  QStringList paths = choosePaths_(true, false);
  if (paths.isEmpty()) {
    systemLog("No path selected, return...\n");
    return;
  }
  // Only the first chosen path is gathered.
  paths = {paths.first()};
  startImportMode(false, true);
  gatherMediaForImport(paths, nullptr, nodeSpecFor(nullptr, paths));
}

void DeviceImportController::batchImport() {
  if (sourceList_.buildingOutlineView()) {
    systemLog("batchImport: Still building so wait a few secs ....\n");
    later(kImportRetryMs, [this] { batchImport(); });
    return;
  }
  // Batch import takes several folders and never shows candidates. Its results return through the
  // task window's batchImported signal.
  QStringList paths = choosePaths_(false, true);
  if (paths.isEmpty()) {
    systemLog("No path selected, return...\n");
    return;
  }
  Alerts::showAlert(kBatchImportStartAlertSuppress, QStringLiteral("actionBatchImportModeStarting"));
  // The task activity window numbers the batch and runs it.
  TaskActivityController::sharedTaskActivityController().batchImport(paths);
}
