#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>


class OrraMedia;
class QWidget;

// What the import road asks of the window that shows it: the import mode
// flags, the central pages and their progress, the candidates it keeps, and
// the window's filmstrip tasks. The source list and the browser of
// candidates are handed to the road itself.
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
  // A device or folder shown for import, its candidates yet to come;
  // whether an import runs is kept.
  virtual void startImportMode(bool device, bool dir) = 0;
  virtual void setImporting(bool importing) = 0;
  virtual void resetControls() = 0;
  virtual void bottomToolbar(bool enabled) = 0;

  // Pages and progress.
  virtual void selectStartupView(const QVariant& which) = 0;
  virtual void switchToTabWithIdentifier(const QString& identifier) = 0;
  // The progress page from its start; the total, when known, counts the files to come.
  virtual void showProgressPage(std::optional<int> totalFileCount) = 0;
  virtual void updateProgress(int processed, std::optional<int> totalFileCount) = 0;
  // Within one file: the bar at percent, saying text.
  virtual void showFileProgress(int percent, const QString& text) = 0;

  // The candidates of the last gathering.
  virtual QList<std::shared_ptr<OrraMedia>> mediaItemsForImport() const = 0;
  virtual void setMediaItemsForImport(const QList<std::shared_ptr<OrraMedia>>& items) = 0;

  // Makes the filmstrips of a new event (the window's task list).
  virtual void requestFilmstrip(int eventKey) = 0;
};
