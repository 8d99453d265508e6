#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/devices/OrraDevice.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/base/BackgroundLoader.h"
#include "src/project/src/import/GatherResult.h"
#include "src/project/src/import/ImportOutcome.h"
#include "src/project/src/import/ImportProgress.h"
#include "src/project/src/import/ImportRun.h"
#include "src/project/src/window/deviceimport/DeviceImportHost.h"
#include "src/project/src/window/deviceimport/ImportModeState.h"

class DevicePopupController;
class ImageBrowserController;
class SourceListController;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class OrraView;
class QWidget;

// The import road of the main window: devices announced and chosen, their
// node in DEVICES, the gathering of candidates on a thread of their own,
// the import controls under the browser, importing all or the selected
// candidates, progress, the new events with a filmstrip task each, existing
// content (one folder or file) and the hand-over of batch imports.
//
// Main thread only. A gathering and the import of its candidates are one
// ImportRun, whose results come back to this controller typed; the run that
// is no longer the current one (its device went away or was replaced) is
// cancelled and delivers nothing more. The mode flags, the candidates and
// the progress page are this controller's; the window asks it for them and
// places its pages. Batch imports (the task window's)
// are followed through their broadcasts: their new events get nodes and
// filmstrips here too.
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

  // The source list holds the DEVICES node and the new events; the browser
  // shows the candidates. Both outlive the controller.
  DeviceImportController(DeviceImportHost* host, SourceListController& sourceList, ImageBrowserController& browser,
                         QObject* parent = nullptr);
  ~DeviceImportController() override;

  // The controls under the browser on the import page (made once, owned by
  // whoever places them).
  QWidget* importPanel();
  // The progress page: text and bar on a plain coloured view (made once, owned by whoever places it).
  OrraView* progressPage();
  QLabel* processingTextField() const { return processingTextField_; }
  QProgressBar* processingProgressIndicator() const { return processingProgressIndicator_; }
  // The progress page says processed of the total (the last one given when none): -1 from its start, 100 done.
  void updateProgress(int processed, std::optional<int> totalFileCount);
  // Its bar has reached the end (the candidates may be shown).
  bool progressComplete() const;
  // Pure rule, for the progress page.
  static double progressPercentage(int processed, int totalFiles);

  // The mode the road is in; the other parts read it as an ImportModeQuery.
  const ImportModeState& importMode() const { return importMode_; }
  ImportModeState& importMode() { return importMode_; }
  // The candidates of the last finished gather.
  QList<std::shared_ptr<OrraMedia>> mediaItemsForImport() const { return mediaItemsForImport_; }
  // The media the window shows while an import mode is on count as the
  // candidates when the gather gave none.
  void noteShownMedia(const QList<std::shared_ptr<OrraMedia>>& media);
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
  // Waits for the gather and import jobs started so far (tests, destruction).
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
  // What an event node needs, read off the main thread.
  struct EventNode {
    std::shared_ptr<OrraEvent> event;
    QString url;
    QString title;
    bool online = false;
    QVariant key;
    QDateTime date;
  };

  // Typed results of the current runs (a run is told by its address).
  void gatherMediaForImportFinished(const GatherResult& result, const ImportRun* run);
  void importNoContentAvailable(const GatherResult& result, const ImportRun* run);
  void updateProgress(const ImportProgress& step, const ImportRun* run);
  void showProgressPage(std::optional<int> totalFileCount);
  // Leaves every import mode: the candidates are forgotten and the bottom bar is enabled again.
  void resetControls();
  // A device or folder shown for import, its candidates yet to come; whether an import runs is kept.
  void startImportMode(bool device, bool dir);
  // run: null for a batch import of the task window.
  void afterImport(const ImportOutcome& outcome, const ImportRun* run);
  void afterImportMainThread(const QList<EventNode>& events, bool batch, bool hasEvents, const ImportRun* run);
  // The whole import was refused (no room).
  void importRefused(const ImportRun* run);
  // Reads what the new events' nodes show, off the main thread, then adds them.
  void addEventNodes(const QList<std::shared_ptr<OrraEvent>>& events, bool batch, bool hasEvents, const ImportRun* run);
  std::shared_ptr<ImportRun> newRun();

  void processMountableDevice(const std::shared_ptr<OrraDevice>& device);
  void processNonMountableDevice(const std::shared_ptr<OrraDevice>& device);
  void gatherMediaForImport(const QStringList& paths, const std::shared_ptr<OrraDevice>& device,
                            const NodeSpec& spec);
  void startImport(const QList<std::shared_ptr<OrraMedia>>& media);
  bool isCurrent(const ImportRun* run) const;
  void cancelGather();
  void showNoContentAlert();
  // The files that were not imported, each with why.
  static void showNotImportedAlert(const QList<ImportFileResult>& files);
  void checkEventAvailability();
  void later(int ms, std::function<void()> call);

  DeviceImportHost* host_;
  ImportModeState importMode_;
  QList<std::shared_ptr<OrraMedia>> mediaItemsForImport_;
  SourceListController& sourceList_;
  ImageBrowserController& browser_;
  OrraDevice::List availableDevices_;
  std::shared_ptr<OrraDevice> existingOrraNodeDevice_;
  bool importContentForDevice_ = false;
  // The run whose gathering is shown (its candidates, once gathered).
  std::shared_ptr<ImportRun> gather_;
  // The run whose import is under way or has not been shown ended yet.
  std::shared_ptr<ImportRun> import_;
  // Files of the current import, for its progress within a file.
  int importTotal_ = 0;
  QPointer<DevicePopupController> devicePopupController_;
  QWidget* panel_ = nullptr;
  QLineEdit* eventName_ = nullptr;
  QLabel* hiddenMediaText_ = nullptr;
  QPushButton* importAll_ = nullptr;
  QPushButton* importSelected_ = nullptr;
  OrraView* progressBackground_ = nullptr;
  QLabel* processingTextField_ = nullptr;
  QProgressBar* processingProgressIndicator_ = nullptr;
  int totalFilesForImport_ = 0;
  Scheduler schedule_;
  PathChooser choosePaths_;
  QList<NotificationCenter::Token> observers_;
  // Last: its destruction waits for the jobs, which may still deliver to members above.
  BackgroundLoader loader_;
};
