#pragma once

#include <QList>
#include <QMap>
#include <QWidget>
#include <memory>
#include <optional>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/base/BackgroundLoader.h"
#include "src/project/src/models/InfoPanelPages.h"
#include "src/project/src/models/SourceListNode.h"
#include "src/project/src/window/shared/SelectedNodeQuery.h"

class OrraMedia;
class QLabel;
class QStackedWidget;

// The information panel below the source list: five pages without tabs
// (0 library, 1 event, 2 project, 3 several media, 4 one media item). It
// follows the browser's selection notification, or a selection handed to it
// (setSelection), and fills the page that fits; what a page shows is read
// off the main thread (InfoPanelPages) and put on its fields on the main
// thread. Main thread.
class InfoViewController : public QWidget {
  Q_OBJECT
 public:
  explicit InfoViewController(QWidget* parent = nullptr);
  ~InfoViewController() override;

  // Shows the page of that index.
  void setTabView(int index);
  QStackedWidget* mainInfoTabView() const { return infoTabView_; }

  // Where the panel reads the selected source-list node (the source list,
  // which outlives the panel); none set means no node.
  void setSelection(const SelectedNodeQuery* selection) { selection_ = selection; }
  // From KestraniImageBrowserSelectedNotification (null: none).
  void updateInfoArea(const Notification* notification);
  // The selection handed in directly: the seam the main window feeds from
  // the browser's selection.
  void setSelection(const InfoSelection& selection);
  // Media selected in the browser: one item's page, or the several-items page.
  void setSelectedMedia(const QList<std::shared_ptr<OrraMedia>>& media);
  void setSelectedEvent(int eventId);
  void setSelectedProject(int projectId);
  // The library page's counts (the source-list build gives them).
  void updateSummary(int eventCount, int projectCount, int mediaCount);

  // Waits for the pages being read and shows the last one (tests).
  void waitForLoaders();
  // A field, label or image of the pages, by its name.
  QWidget* field(const QString& name) const;
  QString fieldText(const QString& name) const;

 private:
  void buildPages();
  void apply(const InfoPage& page);

  QStackedWidget* infoTabView_ = nullptr;
  QMap<QString, QWidget*> fields_;
  int numEvents_ = 0;
  int numProjects_ = 0;
  int numMediaItems_ = 0;
  const SelectedNodeQuery* selection_ = nullptr;
  NotificationCenter::Token observer_ = 0;
  // Only the newest request's page is shown.
  quint64 generation_ = 0;
  BackgroundLoader loader_;
};
