#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>


class ImageBrowserController;
class OrraMedia;
class OrraNSTreeController;
class QLabel;
class QProgressBar;
class QTreeView;
class QWidget;
class SourceListController;

// What the import road needs of the window that shows it: the import mode
// flags, the central pages and progress, the browser of candidates, the
// source list, and the window's filmstrip tasks.
class DeviceImportHost {
 public:

  virtual ~DeviceImportHost() = default;

  // The window to own panels and choosers.
  virtual QWidget* importHostWidget() = 0;

  // Mode flags (resetControls clears them and the candidates).
  virtual bool inImportMode() const = 0;
  virtual bool inImportingMode() const = 0;
  virtual bool inDeviceImportMode() const = 0;
  virtual bool inDirImportMode() const = 0;
  virtual void setImportFlags(bool device, bool dir, bool importing) = 0;
  virtual bool buildingOutlineView() const = 0;
  virtual void resetControls() = 0;
  virtual void bottomToolbar(bool enabled) = 0;

  // Pages and progress.
  virtual void selectStartupView(const QVariant& which) = 0;
  virtual void switchToTabWithIdentifier(const QString& identifier) = 0;
  virtual void updateProgress(int processed, std::optional<int> totalFileCount) = 0;
  virtual QLabel* processingTextField() const = 0;
  virtual QProgressBar* processingProgressIndicator() const = 0;

  // The candidates and their browser.
  virtual ImageBrowserController* mainImageBrowserController() const = 0;
  virtual QList<std::shared_ptr<OrraMedia>> mediaItemsForImport() const = 0;
  virtual void setMediaItemsForImport(const QList<std::shared_ptr<OrraMedia>>& items) = 0;

  // The source list.
  virtual OrraNSTreeController* sourceListModel() const = 0;
  virtual SourceListController* sourceList() const = 0;
  virtual QTreeView* outlineView() const = 0;

  // Makes the filmstrips of a new event (the window's task list).
  virtual void requestFilmstrip(int eventKey) = 0;
};
