#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/OrraDevice.h"
#include "src/project/src/OrraMedia.h"
#include "src/project/src/BackgroundLoader.h"

class DevicePopupController;
class MainWindowController;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The import road of the main window: devices announced and chosen, their
// node in DEVICES, the gathering of candidates on a thread of their own,
// the import controls under the browser, importing all or the selected
// candidates, progress, the new events with a filmstrip task each, existing
// content (one folder or file) and the hand-over of batch imports.
//
// Main thread only, apart from what the gather and import threads run. The
// mode flags live in the window (its resetControls clears them). Results are
// matched to the run that made them through the thread that posted them, so
// the result of a gather whose device went away or was replaced is dropped.
class DeviceImportController : public QObject {
  Q_OBJECT
 public:
  // Delayed calls on the main loop (retries while the source list is built);
  // tests install their own.
  using Scheduler = std::function<void(int ms, std::function<void()> call)>;
  // An open panel: folders and/or files, one or several; empty when cancelled.
  using PathChooser = std::function<QStringList(bool files, bool multiple)>;

  // Re-try delays while the source list is still being built.
  static constexpr int kDeviceRetryMs = 3000;
  static constexpr int kImportRetryMs = 2000;

  explicit DeviceImportController(MainWindowController* window);
  ~DeviceImportController() override;

  // The controls under the browser on the import page (made once, owned by
  // whoever places them).
  QWidget* importPanel();
  void registerObservers();
  void setRetryScheduler(Scheduler scheduler) { schedule_ = std::move(scheduler); }
  void setPathChooser(PathChooser chooser) { choosePaths_ = std::move(chooser); }

  // Observers (main thread).
  void addDevice(const Notification& notification);
  void removeDevice(const Notification& notification);

  // Actions.
  void importAllButton();
  void importSelectedButton();
  void addExistingContent();
  void batchImport();
  // The node was ejected or removed from the source list.
  void deviceNodeRemoved();

  // Shows the candidates when there are some, else the progress page; also
  // for a selected device node.
  void updateViewContentsForDevice();
  void removeDeviceNode();

  DevicePopupController* devicePopupController();
  QLineEdit* eventName() const { return eventName_; }
  QLabel* hiddenMediaText() const { return hiddenMediaText_; }
  QPushButton* importAllControl() const { return importAll_; }
  QPushButton* importSelectedControl() const { return importSelected_; }
  const OrraDevice::List& availableDevices() const { return availableDevices_; }
  std::shared_ptr<OrraDevice> existingOrraNodeDevice() const { return existingOrraNodeDevice_; }
  bool gathering() const;
  // An import started here has not ended yet (whatever the mode flags say).
  bool importRunning() const;
  // Waits for the gather and import threads started so far (tests, destruction).
  void waitForThreads();

  // What a device node shows, from the device or the paths of an import.
  struct NodeSpec {
    QString url;
    QString name;
    QVariant key;
    QIcon icon;
    QString proposedTitle;
  };
  static NodeSpec nodeSpecFor(const std::shared_ptr<OrraDevice>& device, const QStringList& paths,
                              const QByteArray& cameraIcon = QByteArray(), bool iPhone = false);
  // Whether the gather's paths hold a file of a supported kind where it
  // looks (the files of a folder, and those one level inside a DCIM folder).
  static bool holdsSupportedFile(const QStringList& paths);

 private:
  // One gather or import thread.
  struct Run {
    QString name;
    // What a gather looks through (none for a camera's own list).
    QStringList paths;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
  };
  // What an event node needs, read off the main thread.
  struct EventNode {
    std::shared_ptr<OrraEvent> event;
    QString url;
    QString title;
    bool online = false;
    QVariant key;
    QDateTime date;
  };

  void observe(const QString& name, void (DeviceImportController::*handler)(const Notification&, std::shared_ptr<Run>));
  void gatherMediaForImportFinished(const Notification& notification, std::shared_ptr<Run> run);
  void importNoContentAvailable(const Notification& notification, std::shared_ptr<Run> run);
  void updateProgressNotification(const Notification& notification, std::shared_ptr<Run> run);
  void afterImport(const Notification& notification, std::shared_ptr<Run> run);
  void afterImportMainThread(const QList<EventNode>& events, bool batch, bool hasEvents, std::shared_ptr<Run> run);
  void importFailed(const Notification& notification, std::shared_ptr<Run> run);

  void processMountableDevice(const std::shared_ptr<OrraDevice>& device);
  void processNonMountableDevice(const std::shared_ptr<OrraDevice>& device);
  void gatherMediaForImport(const QStringList& paths, const std::shared_ptr<OrraDevice>& device,
                            const NodeSpec& spec);
  void startImport(const QList<std::shared_ptr<OrraMedia>>& media);
  bool isCurrent(const std::shared_ptr<Run>& run) const;
  void cancelGather();
  void showNoContentAlert();
  // The files that were not imported, each with why.
  static void showNotImportedAlert(const QStringList& names, const QStringList& reasons);
  void checkEventAvailability();
  void later(int ms, std::function<void()> call);
  void startThread(std::shared_ptr<Run> run, std::function<void()> body);
  // Changes the tree without the selection reaching the central pages.
  template <class F>
  void quietly(F change);

  MainWindowController* window_;
  OrraDevice::List availableDevices_;
  std::shared_ptr<OrraDevice> existingOrraNodeDevice_;
  bool importContentForDevice_ = false;
  std::shared_ptr<Run> importThread_;
  std::shared_ptr<Run> currentImport_;
  // Files of the current import, for its progress within a file.
  int importTotal_ = 0;
  // What the current gathering left out, listed again after the import.
  QStringList notImportedFiles_;
  QStringList notImportedReasons_;
  QPointer<DevicePopupController> devicePopupController_;
  QWidget* panel_ = nullptr;
  QLineEdit* eventName_ = nullptr;
  QLabel* hiddenMediaText_ = nullptr;
  QPushButton* importAll_ = nullptr;
  QPushButton* importSelected_ = nullptr;
  Scheduler schedule_;
  PathChooser choosePaths_;
  QList<NotificationCenter::Token> observers_;
  BackgroundLoader loader_;
  std::mutex threadsLock_;
  std::vector<std::thread> threads_;
};
