// The main window's import road: devices and their node, gathering, import controls, progress, new events, batch hand-over.
#include "src/project/src/window/DeviceImportController.h"

#include <pthread.h>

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
#include "src/project/src/NumberStuff.h"
#include "src/project/src/EventProjectManager.h"
#include "src/project/src/GlobalValues.h"
#include "src/project/src/ImageCaptureDevice.h"
#include "src/project/src/ImportManager.h"
#include "src/project/src/MediaManager.h"
#include "src/project/src/OrraEvent.h"
#include "src/project/src/Alerts.h"
#include "src/project/src/FileKinds.h"
#include "src/project/src/Utilities.h"
#include "src/project/src/window/DevicePopupController.h"
#include "src/project/src/window/ImageBrowserController.h"
#include "src/project/src/window/MainWindowController.h"
#include "src/project/src/models/OrraNSTreeController.h"
#include "src/project/src/window/SourceListController.h"
#include "src/project/src/window/TaskActivityController.h"
#include "src/project/src/window/VDialog.h"

namespace {

// Looks up a localized string by its ASCII key, such as "labelImportAll". Every user-facing label
// and alert text in this file goes through here.
QString loc(const char* key) { return Bundle::localizedString(QString::fromLatin1(key)); }

// The gather or import run of the thread that posts a notification.
thread_local std::shared_ptr<void> tCurrentRun;

// Gives a device's key as an unsigned integer, or 0 for a null device. A key that QVariant cannot
// convert also gives 0, so such devices compare equal to a null one. Every key comparison in this
// file goes through here or `toULongLong`.
qulonglong keyOf(const std::shared_ptr<OrraDevice>& device) {
  return device ? device->deviceKey().toULongLong() : 0;
}

// An open panel that takes a folder or, unlike the plain folder mode, a file.
class ContentOpenPanel : public QFileDialog {
 public:
  // Uses the non-native dialog so that its child list and tree views exist and can be reached. It
  // stays in Directory mode, and turning `ShowDirsOnly` off when `files` is set lists files beside
  // folders. With `multiple`, every list and tree view found among the children gets extended
  // selection.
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
  // A single regular file goes straight to `QDialog::accept`, skipping QFileDialog's own
  // directory-mode handling. `exec` then returns Accepted with that file still in `selectedFiles`.
  // Folders and multiple choices take the normal path.
  void accept() override {
    QStringList chosen = selectedFiles();
    if (files_ && chosen.size() == 1 && QFileInfo(chosen.first()).isFile()) {
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }

 private:
  // Whether the panel was opened to allow a file as well as folders.
  bool files_ = false;
};

// Returns the chosen paths, or an empty list when the panel is cancelled. Callers treat an empty
// list as "nothing chosen". The constructor installs this function as `choosePaths_`.
QStringList runOpenPanel(bool files, bool multiple) {
  ContentOpenPanel panel(files, multiple);
  // Not the dialog's own "Find Directory": a file may be chosen too.
  panel.setWindowTitle(loc(files ? "labelChooseImportContent" : "labelChooseBatchFolders"));
  panel.setWindowFlag(Qt::WindowStaysOnTopHint);  // floating
  if (panel.exec() != QDialog::Accepted) return {};
  return panel.selectedFiles();
}

}  // namespace

// The main window is the QObject parent. Delayed calls and the open panel are reached through the
// `schedule_` and `choosePaths_` members, not called directly.
DeviceImportController::DeviceImportController(MainWindowController* window) : QObject(window), window_(window) {
  // The timer takes this controller as its context, so a pending call is dropped if the controller
  // is destroyed before it fires.
  schedule_ = [this](int ms, std::function<void()> call) { QTimer::singleShot(ms, this, std::move(call)); };
  choosePaths_ = runOpenPanel;
}

// Removes every observer before joining. A notification delivered after this point would otherwise
// call into a half-destroyed controller.
DeviceImportController::~DeviceImportController() {
  // Observers first (removal waits for a delivery in progress), then the threads.
  for (NotificationCenter::Token token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
  // Joins the loader's threads and every run thread; those lambdas capture `this`.
  waitForThreads();
}

// Builds the panel on the first call and returns the same widget afterwards.
// `gatherMediaForImport` calls it before touching `eventName_` and `hiddenMediaText_`, so those
// pointers are set by the time gathered results arrive.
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
  // The buttons call member functions with `this` as the connection context, so the connections
  // end with the controller.
  connect(importSelected_, &QPushButton::clicked, this, [this] { importSelectedButton(); });
  connect(importAll_, &QPushButton::clicked, this, [this] { importAllButton(); });

  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel(loc("labelEventName")));
  row->addWidget(eventName_, 1);
  row->addSpacing(12);
  row->addWidget(importSelected_);
  row->addWidget(importAll_);
  // Constructing the layout with `panel_` installs it on the panel; the row layout becomes its
  // child through `addLayout`.
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(12, 6, 12, 6);
  column->addLayout(row);
  column->addWidget(hiddenMediaText_);
  return panel_;
}

// Created on first use and reused, so the same chooser is asked again when another device arrives.
DevicePopupController* DeviceImportController::devicePopupController() {
  if (!devicePopupController_) devicePopupController_ = new DevicePopupController(window_);
  return devicePopupController_;
}

// All retries in this file go through here, so changing `schedule_` changes how every delayed call
// is run.
void DeviceImportController::later(int ms, std::function<void()> call) { schedule_(ms, std::move(call)); }

// ---- Threads

void DeviceImportController::startThread(std::shared_ptr<Run> run, std::function<void()> body) {
  // Guards `threads_` against `waitForThreads` swapping it out at the same time.
  std::lock_guard guard(threadsLock_);
  // The lambda holds its own `shared_ptr` to the Run. The Run therefore outlives `importThread_`
  // or `currentImport_` being reset or replaced while the thread still works.
  threads_.emplace_back([run, body = std::move(body)] {
    if (!run->name.isEmpty()) {
      // Thread names are at most 15 bytes.
      QByteArray name = run->name.toUtf8().left(15);
      pthread_setname_np(pthread_self(), name.constData());
    }
    // Set for the whole body, so any notification posted on this thread during the body is tagged
    // with this run by the observers in `observe`.
    tCurrentRun = run;
    body();
    tCurrentRun.reset();
    // Set only after the body returns; `gathering()` and `importRunning()` read this flag from the
    // main thread.
    run->finished = true;
  });
}

// Joins the loader's threads first, then those started here. Swapping the vector out under the
// lock lets the joins, which may be long, run without holding `threadsLock_`.
void DeviceImportController::waitForThreads() {
  loader_.joinAll();
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(threadsLock_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
}

// True while the latest gather's thread is still in its body. A finished or reset gather gives
// false.
bool DeviceImportController::gathering() const { return importThread_ && !importThread_->finished; }

// True while the latest import's thread is still running; `afterImportMainThread` or
// `importFailed` reset `currentImport_`.
bool DeviceImportController::importRunning() const { return currentImport_ && !currentImport_->finished; }

// A result belongs to the live gather only if it comes from the run held in `importThread_` and
// that run was not cancelled. A null run never counts.
bool DeviceImportController::isCurrent(const std::shared_ptr<Run>& run) const {
  return run && run == importThread_ && !run->cancelled;
}

// Only marks the run cancelled; its thread runs to the end. Results it posts are then dropped by
// `isCurrent` and `updateProgressNotification`.
void DeviceImportController::cancelGather() {
  if (!importThread_) return;
  if (!importThread_->finished) systemLog("CANCELLING IMPORT THREAD\n");
  // Also a gather that has just ended: its result may still be on its way.
  importThread_->cancelled = true;
}

// ---- Observers

void DeviceImportController::observe(const QString& name,
                                     void (DeviceImportController::*handler)(const Notification&, std::shared_ptr<Run>)) {
  // The run is read from `tCurrentRun` on the delivering thread and captured before hopping to the
  // main thread. On the main thread `tCurrentRun` belongs to no run. The notification is copied
  // into the posted call, so its userInfo outlives the sender.
  observers_.append(NotificationCenter::defaultCenter().addObserver(name, [this, handler](const Notification& n) {
    // On a thread not started by `startThread`, this is null, and handlers treat the notification
    // as coming from no run.
    auto run = std::static_pointer_cast<Run>(tCurrentRun);
    if (MainThread::isMainThread()) {
      (this->*handler)(n, run);
    } else {
      MainThread::postTo(this, [this, handler, n, run] { (this->*handler)(n, run); });
    }
  }));
}

// Device insertion and removal need no run, so they take the simpler route. Gather, progress and
// failure notifications go through `observe` so the handlers can tell whose result arrived.
void DeviceImportController::registerObservers() {
  auto onMain = [this](const QString& name, void (DeviceImportController::*handler)(const Notification&)) {
    observers_.append(NotificationCenter::defaultCenter().addObserver(name, [this, handler](const Notification& n) {
      if (MainThread::isMainThread()) {
        (this->*handler)(n);
      } else {
        MainThread::postTo(this, [this, handler, n] { (this->*handler)(n); });
      }
    }));
  };
  // Device insertion and removal handlers run on the main thread whichever thread posts the
  // notification.
  onMain(KestraniDeviceInsertedNotification, &DeviceImportController::addDevice);
  onMain(KestraniDeviceRemovedNotification, &DeviceImportController::removeDevice);
  observe(FinishedMediaGatherForImportNotification, &DeviceImportController::gatherMediaForImportFinished);
  observe(NoMediaAvailableForImportNotification, &DeviceImportController::importNoContentAvailable);
  observe(ImportProgressNotification, &DeviceImportController::updateProgressNotification);
  // The new events' nodes are read on the import's thread (their folders are looked at), then shown.
  observers_.append(NotificationCenter::defaultCenter().addObserver(
      KestraniFinishedImportingNotification,
      [this](const Notification& n) { afterImport(n, std::static_pointer_cast<Run>(tCurrentRun)); }));
  observe(FailedImportNotification, &DeviceImportController::importFailed);
  // Only a successful eject clears the device state. The tree node is not touched here, so the
  // eject is left to handle the node itself.
  connect(window_->sourceList(), &SourceListController::ejectFinished, this, [this](bool ok) {
    if (ok) deviceNodeRemoved();
  });
}

// ---- Devices

void DeviceImportController::addDevice(const Notification& notification) {
  // While the outline is being built, the same notification is retried after `kDeviceRetryMs`; the
  // copied notification keeps its device list.
  if (window_->buildingOutlineView()) {
    systemLog("Still building so wait a few secs ....\n");
    later(kDeviceRetryMs, [this, notification] { addDevice(notification); });
    return;
  }
  // A shown folder import wins: the device is dropped, not retried.
  if (window_->inDirImportMode()) {
    systemLog("addDevice: a folder import is shown, device ignored\n");
    return;
  }
  if (importRunning()) {
    // Taking a device up resets the controls and replaces the node the import ends with.
    systemLog("addDevice: an import is under way, wait a few secs ....\n");
    later(kDeviceRetryMs, [this, notification] { addDevice(notification); });
    return;
  }
  // Null entries are skipped, and a notification with no usable device ends here.
  OrraDevice::List devices;
  for (const auto& d : notification.userInfo.value(kOrraDevicesKey).value<OrraDevice::List>())
    if (d) devices.append(d);
  if (devices.isEmpty()) return;

  std::shared_ptr<OrraDevice> chosen;
  // A lone device is taken directly only when no device import is already shown. Otherwise new
  // devices join `availableDevices_` and the user chooses. For example, with A shown and B
  // arriving, the popup offers A and B.
  if (!window_->inDeviceImportMode() && devices.size() == 1) {
    chosen = devices.first();
  } else {
    availableDevices_ += devices;
    QStringList names;
    for (const auto& d : availableDevices_) names << d->volumeName();
    // Two devices with the same volume name cannot be told apart in the chooser, so the user is
    // warned and nothing is taken up.
    if (Utilities::duplicateDevices(names)) {
      Alerts::showAlert(QString(), QStringLiteral("actionDuplicateDevicesDetected"));
      window_->resetControls();
      return;
    }
    DevicePopupController* chooser = devicePopupController();
    // The chooser's index refers to this copy, the list that was actually shown.
    const OrraDevice::List offered = availableDevices_;
    chooser->popup(window_, offered);
    // A cancelled chooser leaves `chosen` null, which the checks below treat as "keep what is
    // shown".
    if (!chooser->wasCancelled()) {
      int index = chooser->deviceSelected();
      // An index outside the offered list resets the controls and takes nothing up.
      if (index < 0 || index >= offered.size()) {
        window_->resetControls();
        return;
      }
      chosen = offered[index];
    }
  }

  // With a device node already shown, choosing nothing or the same device by key changes nothing.
  // Choosing another device removes the old node before the new one is taken up.
  if (existingOrraNodeDevice_) {
    if (!chosen || keyOf(chosen) == keyOf(existingOrraNodeDevice_)) {
      systemLog("Not doing anything for %s %s \n", qPrintable(chosen ? chosen->volumeName() : QString()),
                qPrintable(existingOrraNodeDevice_->volumeName()));
      return;
    }
    removeDeviceNode();
  } else {
    // Without a device node, any node at {0,0} is still cleared, such as a folder gather's, before
    // a device is taken up or none is.
    removeDeviceNode();
    if (!chosen) return;
  }
  cancelGather();
  // Switches the window to device import mode, keeping its folder and importing flags as they are.
  window_->setImportFlags(true, window_->inDirImportMode(), window_->inImportingMode());
  window_->setMediaItemsForImport({});
  // Left holding only the chosen device. The workers' callbacks test `size() == 1` and `first() ==
  // device` to learn whether this device is still the one shown.
  availableDevices_ = {chosen};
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
        if (availableDevices_.size() != 1 || availableDevices_.first() != device || !window_->inDeviceImportMode())
          return;
        // More than one AVCHD or DCIM area is refused with an alert. Both kinds together use the
        // combined key; otherwise the key names the one kind found.
        if (device->hasMultipleAVCHDAreas() || device->hasMultipleDCIMAreas()) {
          const char* key = device->hasMultipleAVCHDAreas() && device->hasMultipleDCIMAreas()
                                ? "actionMultipleAVCHDandPICContentDetected"
                            : device->hasMultipleAVCHDAreas() ? "actionMultipleAVCHDContentDetected"
                                                              : "actionMultipleDigitalImageContentDetected";
          Alerts::showAlert(QString(), QString::fromLatin1(key));
          window_->resetControls();
          checkEventAvailability();
          return;
        }
        if (device->isAVCHDDevice() || device->isCameraDevice()) {
          // Only AVCHD or camera devices are gathered, using the paths recognition returned; other
          // mountable volumes just reset the controls.
          gatherMediaForImport(paths, device, nodeSpecFor(device, paths));
        } else {
          window_->resetControls();
        }
        checkEventAvailability();
      });
}

// A device that cannot be mounted is reached only through its image-capture interface; without one
// there is nothing to list.
void DeviceImportController::processNonMountableDevice(const std::shared_ptr<OrraDevice>& device) {
  std::shared_ptr<ImageCaptureDevice> camera = device->imageCaptureDevice();
  if (!camera) {
    window_->resetControls();
    return;
  }
  // The worker's answer. `icon` and `iPhone` are filled only when the camera lists files.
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
        if (availableDevices_.size() != 1 || availableDevices_.first() != device || !window_->inDeviceImportMode())
          return;
        // A camera with no files loses its node and gets the same "no content" alert as an empty
        // gather.
        if (!l.hasFiles) {
          window_->resetControls();
          removeDeviceNode();
          showNoContentAlert();
          return;
        }
        // A camera gather passes no paths; the device in the request tells the media manager where
        // to look.
        gatherMediaForImport({}, device, nodeSpecFor(device, {}, l.icon, l.iPhone));
      });
}

// Builds the name, URL, key, icon and proposed title of the node for a device or a folder gather.
DeviceImportController::NodeSpec DeviceImportController::nodeSpecFor(const std::shared_ptr<OrraDevice>& device,
                                                                     const QStringList& paths,
                                                                     const QByteArray& cameraIcon, bool iPhone) {
  NodeSpec spec;
  const QString untitled = QStringLiteral("Untitled Event");
  if (device) {
    spec.name = device->volumeName();
    QVariant key = device->deviceKey();
    if (device->isMountable()) {
      // For a mountable device, an AVCHD camera gives "Import", AVCHD only gives "STREAM", a
      // camera only gives "DCIM", and anything else gives "Import".
      spec.url = device->isAVCHDDevice() && device->isCameraDevice() ? QStringLiteral("Import")
                 : device->isAVCHDDevice()                           ? QStringLiteral("STREAM")
                 : device->isCameraDevice()                          ? QStringLiteral("DCIM")
                                                                     : QStringLiteral("Import");
      // Stored as an unsigned integer so that `removeDevice` can compare it with the tree node's
      // OrraIdRole through `toULongLong`.
      spec.key = key.isValid() ? QVariant(key.toULongLong()) : QVariant();
      spec.proposedTitle = untitled;
    } else {
      spec.url = device->volumeName();
      spec.proposedTitle = device->volumeName();
      // A camera gets a key and an icon only when its thumbnail bytes are non-empty. The bytes
      // themselves are not drawn; a standard style icon is used instead, a computer for an iPhone
      // and a drive otherwise.
      if (device->imageCaptureDevice() && !cameraIcon.isEmpty()) {
        spec.key = key.isValid() ? QVariant(key.toULongLong()) : QVariant();
        QStyle* style = QApplication::style();
        spec.icon = QIcon(style->standardIcon(iPhone ? QStyle::SP_ComputerIcon : QStyle::SP_DriveHDIcon).pixmap(16, 16));
      }
    }
    return spec;
  }
  spec.url = QStringLiteral("Import");
  // For a folder gather, one path names the node after that folder, or after a chosen file's
  // parent folder. For example, "/x/Trip" and "/x/Trip/a.jpg" both give "Trip". More paths, or
  // none, give "Untitled Event".
  if (paths.size() == 1) {
    QFileInfo info(paths.first());
    spec.name = info.isDir() ? QDir(info.absoluteFilePath()).dirName() : info.absoluteDir().dirName();
  } else {
    spec.name = untitled;
  }
  spec.proposedTitle = spec.name;
  return spec;
}

// An empty notification is ignored entirely, without even a recheck of event availability.
void DeviceImportController::removeDevice(const Notification& notification) {
  if (notification.userInfo.isEmpty()) return;
  OrraDevice::List devices = notification.userInfo.value(kOrraDevicesKey).value<OrraDevice::List>();
  QVariant key;
  // Only a notification naming exactly one device yields a key. A notification naming several
  // removes nothing and only rechecks event availability.
  if (devices.size() == 1) {
    for (const auto& d : devices)
      if (d && d->deviceKey().isValid()) key = d->deviceKey();
  }
  if (key.isValid()) {
    const qulonglong removed = key.toULongLong();
    OrraNSTreeController* tree = window_->sourceListModel();
    QModelIndex node = tree->nodeAtIndexPath({0, 0});
    // The node at {0,0} is removed only when its stored id equals the removed key, so another
    // device's node stays.
    if (node.isValid() && node.data(OrraNSTreeController::OrraIdRole).isValid() &&
        node.data(OrraNSTreeController::OrraIdRole).toULongLong() == removed) {
      removeDeviceNode();
    }
    // Walks backwards so `removeAt` does not skip the entry after a removed one; every entry with
    // that key goes.
    for (qsizetype i = availableDevices_.size() - 1; i >= 0; --i) {
      if (keyOf(availableDevices_[i]) != removed) continue;
      systemLog("removeDevice object1 %s \n", qPrintable(availableDevices_[i]->volumeName()));
      availableDevices_.removeAt(i);
    }
    if (existingOrraNodeDevice_ && keyOf(existingOrraNodeDevice_) == removed) existingOrraNodeDevice_.reset();
  }
  checkEventAvailability();
}

// The node at {0,0} is the one `gatherMediaForImport` adds under group {0}. Without such a node
// this returns at once, leaving the gather and the device state as they are.
void DeviceImportController::removeDeviceNode() {
  OrraNSTreeController* tree = window_->sourceListModel();
  QModelIndex node = tree->nodeAtIndexPath({0, 0});
  if (!node.isValid()) return;
  systemLog("removeDeviceNode: removing %s\n", qPrintable(node.data().toString()));
  QModelIndex current = window_->outlineView()->selectionModel()->currentIndex();
  // Decided before removal, because removing the node invalidates `node`. An empty current index
  // also counts as the node having been shown.
  bool wasShown = current == node || !current.isValid();
  tree->removeNode(node);
  cancelGather();
  window_->resetControls();
  availableDevices_.clear();
  existingOrraNodeDevice_.reset();
  if (wasShown) {
    // Moves to the first node of the second group when one exists, otherwise to startup view 1, so
    // the view is not left on a removed node.
    if (!window_->sourceList()->selectIndexPath({1, 0})) window_->selectStartupView(1);
  }
}

// Clears the state for a node that was already removed elsewhere, without touching the tree.
void DeviceImportController::deviceNodeRemoved() {
  cancelGather();
  availableDevices_.clear();
  existingOrraNodeDevice_.reset();
}

void DeviceImportController::checkEventAvailability() { window_->sourceList()->checkEventAvailability(); }

// Names and reasons are paired by index, and each reason is itself a localization key. For names
// {a, b} and one reason, "a" gets its reason through "labelFileAndReason" and "b" stands alone.
void DeviceImportController::showNotImportedAlert(const QStringList& names, const QStringList& reasons) {
  QStringList lines;
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QString reason = i < reasons.size() ? loc(qPrintable(reasons[i])) : QString();
    lines << (reason.isEmpty() ? names[i] : loc("labelFileAndReason").arg(names[i], reason));
  }
  AlertRequest request;
  request.style = AlertRequest::Style::Warning;
  request.message = loc("actionImportFilesFailed");
  request.informativeText = lines.join('\n');
  AlertPresenter::present(request);
}

// When the preference to hide media is on, a different text is used.
void DeviceImportController::showNoContentAlert() {
  Alerts::showAlert(QString(), UserDefaults::standard().boolForKey(OrraImportHideMediaKey)
                                      ? QStringLiteral("actionimportNoContentAvailableForPrefs")
                                      : QStringLiteral("actionimportNoContentAvailable"));
}

// ---- Gathering

template <class F>
void DeviceImportController::quietly(F change) {
  QItemSelectionModel* selection = window_->outlineView()->selectionModel();
  QPersistentModelIndex before = selection->currentIndex();
  {
    QSignalBlocker block(selection);
    change();
    selection->setCurrentIndex(before, QItemSelectionModel::ClearAndSelect);
  }
  // Repaints by hand, since the blocked signals also stopped the view's own update.
  window_->outlineView()->viewport()->update();
}

void DeviceImportController::gatherMediaForImport(const QStringList& paths, const std::shared_ptr<OrraDevice>& device,
                                                  const NodeSpec& spec) {
  // Recorded for the rest of the gather; a null device means a folder gather.
  importContentForDevice_ = device != nullptr;
  notImportedFiles_.clear();
  notImportedReasons_.clear();
  window_->updateProgress(-1, std::nullopt);
  window_->switchToTabWithIdentifier(MainWindowController::kProgressPage);
  // Makes sure `eventName_` and `hiddenMediaText_` exist before they are set below.
  importPanel();
  eventName_->setText(spec.proposedTitle);
  hiddenMediaText_->clear();
  window_->bottomToolbar(false);

  QModelIndex added;
  // Group {0} is selected first so that `addChild` places the new node under it, which is where
  // `removeDeviceNode` looks.
  quietly([&] {
    window_->sourceList()->selectIndexPath({0});
    added = window_->sourceList()->addChild(spec.url, spec.name, true, false, false, false, spec.key,
                                            QDateTime::currentDateTime(), spec.icon, device);
  });
  existingOrraNodeDevice_ = device;
  systemLog("RESETTING existingOrraNodeDevice to %s \n", qPrintable(device ? device->volumeName() : QString("none")));

  // Called after the node is added and before `importThread_` is replaced, so results of the
  // previous gather are dropped from now on.
  cancelGather();
  auto run = std::make_shared<Run>();
  // Device gathers name their thread after the volume; folder gathers leave the name empty and the
  // thread is not renamed.
  run->name = importContentForDevice_ ? device->volumeName() : QString();
  run->paths = paths;
  importThread_ = run;
  QVariantMap request{{"forBatchMode", false}, {"mediaList", paths}};
  if (device) request.insert(kMediaDeviceKey, QVariant::fromValue(device));
  const QString proposed = spec.proposedTitle;
  // On the worker, the title is worked out first and posted back. The media manager then posts its
  // finished or no-media notification on this same thread, tagged with this run.
  startThread(run, [this, run, request, proposed] {
    // The first title no event has yet; the library is read here, not on the main thread.
    QString title = EventProjectManager::determineNewEventTitle(proposed);
    MainThread::postTo(this, [this, run, proposed, title] {
      // The title is replaced only while this gather is current and the user has not edited the
      // proposed text.
      if (isCurrent(run) && eventName_->text() == proposed) eventName_->setText(title);
    });
    MediaManager::sharedMediaManager().determineMediaForImport(request);
  });

  // The node shown is the device's: its page is the progress page until the candidates come.
  if (added.isValid()) {
    window_->outlineView()->selectionModel()->setCurrentIndex(added, QItemSelectionModel::ClearAndSelect);
  }
}

void DeviceImportController::gatherMediaForImportFinished(const Notification& notification, std::shared_ptr<Run> run) {
  const QVariantMap& info = notification.userInfo;
  // Batch results and empty notifications are ignored here.
  if (info.isEmpty() || info.value(kBatchModeKey).toBool()) return;
  if (!isCurrent(run)) {
    systemLog("Ignoring the candidates of an older gathering\n");
    return;
  }
  // The candidates and the lists of files left out are kept; `startImport` hands the left-out
  // lists on to the import request.
  auto media = info.value(QStringLiteral("mediaList")).value<QList<std::shared_ptr<OrraMedia>>>();
  window_->setMediaItemsForImport(media);
  notImportedFiles_ = info.value(MediaManager::kNotImportedFilesKey).toStringList();
  notImportedReasons_ = info.value(MediaManager::kNotImportedReasonsKey).toStringList();
  // The label's X and Y are replaced by the shown count and by that count plus the hidden ones.
  // For example, 40 shown and 10 hidden give X=40 and Y=50.
  if (info.contains(kTotalHiddenFileCountKey) && !media.isEmpty() && info.value(kTotalHiddenFileCountKey).toInt() > 0) {
    QString text = loc("labelHidingMedia");
    text.replace('X', QString::number(media.size()));
    text.replace('Y', QString::number(media.size() + info.value(kTotalHiddenFileCountKey).toInt()));
    hiddenMediaText_->setText(text);
  } else {
    hiddenMediaText_->clear();
  }
  window_->updateProgress(100, std::nullopt);
  updateViewContentsForDevice();
}

void DeviceImportController::updateViewContentsForDevice() {
  // With no candidates, the progress page stays up instead of an empty browser.
  QList<std::shared_ptr<OrraMedia>> media = window_->mediaItemsForImport();
  if (media.isEmpty()) {
    window_->switchToTabWithIdentifier(MainWindowController::kProgressPage);
    return;
  }
  // The browser describes its items off the main thread and shows them when they are ready.
  ImageBrowserController* browser = window_->mainImageBrowserController();
  // The ticket from `beginLoad` is passed along with this batch of media, tying the batch to the
  // load just begun. The completion callback does nothing.
  const quint64 ticket = browser->beginLoad();
  loader_.run<int>(
      this,
      [browser, ticket, media] {
        browser->addMedia(ticket, media, false);
        return 0;
      },
      [](int) {});
  window_->switchToTabWithIdentifier(MainWindowController::kImportPage);
}

void DeviceImportController::importNoContentAvailable(const Notification& notification, std::shared_ptr<Run> run) {
  if (notification.userInfo.isEmpty() || notification.userInfo.value(kBatchModeKey).toBool()) return;
  // A gather whose device went away or was replaced has nothing to say.
  if (!isCurrent(run)) return;
  // Resetting `importThread_` makes `gathering()` false before the node is removed.
  importThread_.reset();
  removeDeviceNode();
  const QStringList leftOut = notification.userInfo.value(MediaManager::kNotImportedFilesKey).toStringList();
  const QStringList reasons = notification.userInfo.value(MediaManager::kNotImportedReasonsKey).toStringList();
  const QStringList paths = run->paths;
  // Without gather paths, as for a camera, the plain "no content" alert is shown, followed by any
  // left-out files.
  if (paths.isEmpty()) {
    showNoContentAlert();
    if (!leftOut.isEmpty()) showNotImportedAlert(leftOut, reasons);
    return;
  }
  // Nothing supported where the gather looked is not the same answer as
  // everything there being in the library already: the folder is read again.
  loader_.run<bool>(
      this, [paths] { return holdsSupportedFile(paths); },
      [this, leftOut, reasons](bool supported) {
        if (supported) {
          showNoContentAlert();
        } else {
          AlertRequest request;
          request.style = AlertRequest::Style::Informational;
          request.message = loc("actionimportNothingSupportedHere");
          request.informativeText = loc("actionimportNothingSupportedHereInfo");
          AlertPresenter::present(request);
        }
        if (!leftOut.isEmpty()) showNotImportedAlert(leftOut, reasons);
      });
}

// Returns true on the first supported file found. Hidden files, dot files and symlinks are
// skipped. The budget of 20000 entries is shared by all paths and levels; once spent, the answer
// is false. For example, ".../DCIM" scans its subfolders such as "100CANON" one level down, while
// any other folder scans only its own files.
bool DeviceImportController::holdsSupportedFile(const QStringList& paths) {
  // Looks where the gather looks: a chosen file; a folder's own files; the
  // folders inside a DCIM folder one level down. Bounded, as a card may be
  // large.
  int budget = 20000;
  std::function<bool(const QString&, bool)> look = [&](const QString& path, bool descend) {
    QFileInfo info(path);
    auto supported = [](const QFileInfo& f) {
      return f.isFile() && !f.isSymLink() && !f.fileName().startsWith('.') && FileKinds::isKestraniSupported(f.suffix());
    };
    // A path that is not a folder, or is a symlink, is judged as a single file.
    if (!info.isDir() || info.isSymLink()) return supported(info);
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
      // Each listed entry costs one unit of the budget. After it runs out, every level returns
      // false at its next entry.
      if (--budget < 0) return false;
      if (entry.isDir() && !entry.isSymLink()) {
        if (descend && look(entry.filePath(), false)) return true;
      } else if (supported(entry)) {
        return true;
      }
    }
    return false;
  };
  for (const QString& path : paths) {
    if (look(path, QFileInfo(path).fileName() == QLatin1String("DCIM"))) return true;
  }
  return false;
}

// Only the live gather or the current import moves the progress page.
void DeviceImportController::updateProgressNotification(const Notification& notification, std::shared_ptr<Run> run) {
  // Only the gather or import this window started moves its progress page.
  if (!run || run->cancelled || (run != importThread_ && run != currentImport_)) return;
  const QVariantMap& info = notification.userInfo;
  const bool processed = info.contains(kProcessedCountKey);
  const bool total = info.contains(kTotalFileCountKey);
  // A notification holding both keys, or neither, changes nothing.
  if (processed && !total) {
    const int count = info.value(kProcessedCountKey).toInt();
    const quint64 size = info.value(QStringLiteral("bytesTotal")).toULongLong();
    // During an import with a known total, bytes move the bar within a file. For example, with a
    // total of 4, count 1 and 50 of 200 MB copied: (1 + 0.25) / 4 = 0.3125, giving 31% and "file 2
    // of 4". The clamp keeps the bar below 100 while copying.
    if (run == currentImport_ && size > 0 && importTotal_ > 0) {
      // Within a file: the bytes copied so far move the bar, so a long clip shows movement.
      const quint64 done = std::min(size, quint64(info.value(QStringLiteral("bytesCopied")).toULongLong()));
      double fraction = (count + double(done) / double(size)) / importTotal_;
      int percent = std::clamp(int(fraction * 100.0), 0, 99);
      window_->processingProgressIndicator()->setValue(percent);
      window_->processingTextField()->setText(loc("labelImportFileProgress")
                                                  .arg(std::min(count + 1, importTotal_))
                                                  .arg(importTotal_)
                                                  .arg(NumberStuff::sizeText(done))
                                                  .arg(NumberStuff::sizeText(size)));
      return;
    }
    window_->updateProgress(count, std::nullopt);
  } else if (total && !processed) {
    // Only an import's total is kept for byte progress; a gather's total just sets the bar's
    // range.
    if (run == currentImport_) importTotal_ = info.value(kTotalFileCountKey).toInt();
    window_->updateProgress(-1, info.value(kTotalFileCountKey).toInt());
    window_->switchToTabWithIdentifier(MainWindowController::kProgressPage);
  }
}

// ---- Importing

void DeviceImportController::importAllButton() {
  // An empty event name is refused with an alert, and nothing is imported.
  if (eventName_->text().isEmpty()) {
    Alerts::showAlert(QString(), QStringLiteral("actionImportNoEventName"));
    return;
  }
  startImport(window_->mainImageBrowserController()->allItemsInImageBrowser());
}

void DeviceImportController::importSelectedButton() {
  systemLog(" importSelectedButton \n");
  // Unlike Import All, an empty event name is refused without an alert.
  if (eventName_->text().isEmpty()) return;
  ImageBrowserController* browser = window_->mainImageBrowserController();
  // Nothing selected means every candidate.
  QList<std::shared_ptr<OrraMedia>> media = browser->itemsSelectedInImageBrowser().value_or(QList<std::shared_ptr<OrraMedia>>());
  if (media.isEmpty()) media = browser->allItemsInImageBrowser();
  startImport(media);
}

void DeviceImportController::startImport(const QList<std::shared_ptr<OrraMedia>>& media) {
  // An empty list is ignored, and so is a second start while an import runs.
  if (media.isEmpty() || (currentImport_ && !currentImport_->finished)) return;
  const bool device = window_->inDeviceImportMode();
  // Device imports always copy; a folder import copies only if the preference says so.
  const bool copy = device ? true : UserDefaults::standard().boolForKey(OrraImportCopyMediaKey);
  window_->setImportFlags(device, window_->inDirImportMode(), true);
  QVariantMap request{{"copyContent", copy},
                      {"eventName", eventName_->text()},
                      {"selectedMediaItems", QVariant::fromValue(media)},
                      {"inDeviceImportMode", device}};
  if (!notImportedFiles_.isEmpty()) {
    request.insert(MediaManager::kNotImportedFilesKey, notImportedFiles_);
    request.insert(MediaManager::kNotImportedReasonsKey, notImportedReasons_);
  }
  // Cleared so that byte progress waits for this import's own total.
  importTotal_ = 0;
  window_->updateProgress(-1, std::nullopt);
  window_->switchToTabWithIdentifier(MainWindowController::kProgressPage);
  // The buttons stay disabled until `afterImportMainThread` or a whole-import failure re-enables
  // them.
  importAll_->setEnabled(false);
  importSelected_->setEnabled(false);
  auto run = std::make_shared<Run>();
  currentImport_ = run;
  // The import manager lives only on this thread. Its progress, finished and failed notifications
  // arrive tagged with this run.
  startThread(run, [request] {
    ImportManager manager;
    manager.importFiles(request);
  });
}

// Runs on the posting thread. Each event's location, title, online state, id and date are read
// here, and null events are skipped before the main thread takes over.
void DeviceImportController::afterImport(const Notification& notification, std::shared_ptr<Run> run) {
  if (notification.userInfo.isEmpty()) return;
  const bool batch = notification.userInfo.value(kBatchModeKey).toBool();
  const bool hasEvents = notification.userInfo.contains(QStringLiteral("orraEvents"));
  QList<EventNode> nodes;
  for (const auto& event :
       notification.userInfo.value(QStringLiteral("orraEvents")).value<QList<std::shared_ptr<OrraEvent>>>()) {
    if (!event) continue;
    nodes.append({event, event->baseLocation(), event->title(), event->isOnline(), event->orraEventId(),
                  event->dateFrom()});
  }
  if (MainThread::isMainThread()) {
    afterImportMainThread(nodes, batch, hasEvents, run);
  } else {
    MainThread::postTo(this, [this, nodes, batch, hasEvents, run] { afterImportMainThread(nodes, batch, hasEvents, run); });
  }
}

void DeviceImportController::afterImportMainThread(const QList<EventNode>& events, bool batch, bool hasEvents,
                                                   std::shared_ptr<Run> run) {
  // Only this window's import is cleared; a batch or older run leaves `currentImport_` as it is.
  if (run && run == currentImport_) currentImport_.reset();
  SourceListController* list = window_->sourceList();
  // With unmount-after-import on, a non-batch import removes the device node. The device state is
  // cleared too, so a device announced again is taken up afresh.
  if (!batch && UserDefaults::standard().boolForKey(OrraUnMountAfterImportKey)) {
    QModelIndex node = window_->sourceListModel()->nodeAtIndexPath({0, 0});
    if (node.isValid()) {
      window_->sourceListModel()->removeNode(node);
      // The node is gone: a device announced again is taken up afresh.
      deviceNodeRemoved();
    }
  }
  // Without an events entry nothing more happens, including the re-enabling of the import buttons
  // below.
  if (!hasEvents) return;
  QList<QModelIndex> added;
  quietly([&] {
    for (const EventNode& e : events) {
      // As in `gatherMediaForImport`, group {1} is selected before each `addChild` so every event
      // lands under it.
      list->selectIndexPath({1});
      added.append(list->addChild(e.url, e.title, false, true, false, e.online, e.key, e.date, QIcon()));
    }
  });
  for (const EventNode& e : events) {
    // Each new event gets a filmstrip task keyed by its id.
    TaskActivityController::sharedTaskActivityController().addTask(
        {{kTaskTypeKey, int(TaskActivityTypeFilmstrip)}, {kOrraEventKey, e.key.toInt()}, {kStartupTaskKey, false}});
  }
  if (!batch) {
    window_->resetControls();
    importAll_->setEnabled(true);
    importSelected_->setEnabled(true);
    // The first new event is shown: with one event, its media.
    QPersistentModelIndex first = added.isEmpty() ? QModelIndex() : added.first();
    if (first.isValid()) {
      window_->outlineView()->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
    } else {
      window_->selectStartupView(1);
    }
  }
  // Posted for batch and window imports alike, whenever events were returned.
  NotificationCenter::defaultCenter().post(OrraMediaChangedNotification);
}

void DeviceImportController::importFailed(const Notification& notification, std::shared_ptr<Run> run) {
  const QStringList failedFiles = notification.userInfo.value(QStringLiteral("failedFiles")).toStringList();
  // Failed files mean a partial failure: the alert is shown and the import state is left as it is.
  if (!failedFiles.isEmpty()) {
    // Some files could not be imported; the import goes on and ends with what was.
    showNotImportedAlert(failedFiles, notification.userInfo.value(QStringLiteral("failureReasons")).toStringList());
    return;
  }
  // The whole import was refused (no room): nothing follows, the candidates stay.
  const bool mine = run && run == currentImport_;
  if (mine) {
    currentImport_.reset();
    window_->setImportFlags(window_->inDeviceImportMode(), window_->inDirImportMode(), false);
    importAll_->setEnabled(true);
    importSelected_->setEnabled(true);
  }
  VDialog panel;
  panel.throwError(55, 1);
  // Returns to the candidates, which stay in place, if the window is still in import mode.
  if (mine && window_->inImportMode()) {
    window_->updateProgress(100, std::nullopt);
    window_->switchToTabWithIdentifier(MainWindowController::kImportPage);
  }
}

// ---- Existing content and batch import

void DeviceImportController::addExistingContent() {
  // Retried after `kImportRetryMs` while the outline is being built.
  if (window_->buildingOutlineView()) {
    systemLog("addExistingContent: Still building so wait a few secs ....\n");
    later(kImportRetryMs, [this] { addExistingContent(); });
    return;
  }
  // Adding existing content does nothing while a device import is shown. A folder import already
  // shown loses its node and gather, and is replaced by the next choice.
  if (window_->inDeviceImportMode()) return;
  if (window_->inDirImportMode()) {
    QModelIndex node = window_->sourceListModel()->nodeAtIndexPath({0, 0});
    if (node.isValid()) window_->sourceListModel()->removeNode(node);
    cancelGather();
    window_->selectStartupView(QVariant());
  }
  // Files may be chosen and only one item is taken; only the first path is kept.
  QStringList paths = choosePaths_(true, false);
  if (paths.isEmpty()) {
    systemLog("No path selected, return...\n");
    return;
  }
  paths = {paths.first()};
  // Switches to folder import mode before gathering, so `addDevice` ignores devices from here on.
  window_->setImportFlags(false, true, window_->inImportingMode());
  window_->setMediaItemsForImport({});
  gatherMediaForImport(paths, nullptr, nodeSpecFor(nullptr, paths));
}

void DeviceImportController::batchImport() {
  if (window_->buildingOutlineView()) {
    systemLog("batchImport: Still building so wait a few secs ....\n");
    later(kImportRetryMs, [this] { batchImport(); });
    return;
  }
  // Only folders may be chosen, several at once.
  QStringList paths = choosePaths_(false, true);
  if (paths.isEmpty()) {
    systemLog("No path selected, return...\n");
    return;
  }
  // The start alert has its own key for suppressing it; then the whole path list is handed over as
  // one task.
  Alerts::showAlert(kBatchImportStartAlertSuppress, QStringLiteral("actionBatchImportModeStarting"));
  // The task activity window numbers the batch and runs it.
  TaskActivityController::sharedTaskActivityController().addTask(
      {{kTaskTypeKey, int(TaskActivityTypeBatchImport)}, {kStartupTaskKey, false}, {kPathsKey, paths}});
}
