#pragma once

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "platform/cocoa/Notification.h"
#include "platform/diskarbitration/VolumeEjector.h"
#include "src/project/src/managers/EventProjectManager.h"
#include "src/project/src/models/ChildNode.h"
#include "src/project/src/models/TreeAdditionObj.h"
#include "src/project/src/window/shared/SelectedNodeQuery.h"
#include "src/project/src/window/sourcelist/SourceListHost.h"

class BackgroundLoader;
class BrowserContents;
class ImageBrowserController;
class ImportModeQuery;
class ChildEditController;
class OrraDevice;
class OrraMediaPoster;
class OrraNSTreeController;
class QMenu;
class QMimeData;
class QModelIndex;
class QTreeView;

// The source-list side of the main window: the tree of DEVICES, EVENTS
// LIBRARY and PROJECTS LIBRARY built from the library off the main thread,
// device nodes, selection, drops of media onto events and projects, event
// and project editing, eject and the context menu. Library reads and writes
// run on the window's worker threads (creating events and projects and
// moving media are EventProjectManager's); their results change the tree on
// the main thread, skipping nodes removed meanwhile. It reaches the window
// only through its host; the media and posters it acts on it reads from the
// media area, and the import road's mode through its query.
class SourceListController : public QObject, public SelectedNodeQuery {
  Q_OBJECT
 public:
  // Nodes applied per turn of the event loop while the list is built.
  static constexpr int kBuildChunk = 100;

  // The media area outlives the list.
  SourceListController(SourceListHost& host, const BrowserContents& contents, const ImageBrowserController& browser,
                       BackgroundLoader& loader, QObject* parent = nullptr);
  ~SourceListController() override;

  // While a device or folder import is shown, or an import runs, the list
  // takes no drops (and no edits in an import mode). None: never.
  void setImportMode(const ImportModeQuery* mode) { importMode_ = mode; }

  QTreeView* outlineView() const { return outlineView_; }
  OrraNSTreeController* treeController() const { return treeController_; }
  ChildEditController* childEditController();
  // Not owned by anyone else; the system's UDisks2 ejector by default.
  void setEjector(std::unique_ptr<VolumeEjector> ejector) { ejector_ = std::move(ejector); }
  bool buildingOutlineView() const { return buildingOutlineView_; }

  // Building and adding.
  void populateOutlineContents();
  QModelIndex addChild(const QString& url, const QString& name, bool selectParent, bool isEventNode,
                       bool isProjectNode, bool isOnline, const QVariant& orraId, const QDateTime& nodeDate,
                       const QIcon& nodeIcon, const std::shared_ptr<OrraDevice>& device = nullptr);
  QModelIndex performAddChild(const TreeAdditionObj& addition);
  QModelIndex addFolder(const QString& title, bool isEventNode, bool isProjectNode, bool isDeviceNode);
  void selectParentFromSelection();

  // Selection and lookup.
  BaseNode* selectedNode() const;
  // The current node as the other parts read it.
  std::optional<SourceListNode> selectedBaseNode() const override;
  ChildNode::Ptr selectedChildNode() const;
  bool selectIndexPath(const QList<int>& path);
  // The node shown, and showing one (the central pages follow).
  QModelIndex currentNode() const;
  void selectNode(const QModelIndex& index);
  // Changes the tree without the selection reaching the central pages.
  void changeQuietly(const std::function<void()>& change);
  QModelIndex forceSelectedNode(const OrraMediaPoster* poster, bool doSelect = true);
  ChildNode::Ptr findSelectedNode(const OrraMediaPoster* poster) const;
  void checkEventAvailability();

  // Devices (their nodes come and go through the window's import road).
  // Tag 50 ejects the device node's volume; tag 51 only removes the node.
  void ejectAction(int tag);

  // Event and project editing.
  void addEventAction();
  void addProjectAction();
  void editNodeAction();
  void removeNodeAction();
  void regenerateFilmstripAction();
  void doRegenerateFilmstripAction(int density);
  // The end of an in-place title edit; false keeps the editing open.
  bool textShouldEndEditing(const QModelIndex& index, const QString& text);

  // A drop of media keys onto a node; false when refused at once.
  bool acceptDrop(const QMimeData* data, const QModelIndex& target);
  // The context menu for the selected node (none over empty space).
  std::unique_ptr<QMenu> menuForEvent(const QPoint& viewPos);

 Q_SIGNALS:
  void buildFinished();
  void dropFinished(bool moved);
  void ejectFinished(bool ok);
  void editFinished(bool ok);

 private:
  QModelIndex sectionIndex(int row) const;
  QModelIndex indexOf(const std::weak_ptr<BaseNode>& node) const;
  void applyBuild(std::shared_ptr<QList<TreeAdditionObj>> events, std::shared_ptr<QList<TreeAdditionObj>> projects,
                  int done);
  void finishBuild();
  bool canEdit(const BaseNode& node) const;
  void renameNode(const std::weak_ptr<BaseNode>& node, const QString& type, const QVariant& key, const QString& title,
                  bool inPlace, bool poster);
  void removeNodeAfterDelete(const std::weak_ptr<BaseNode>& node, bool sectionSelected, int startupView);
  void addNodeAction(bool isEvent);
  void finishAdd(const EventProjectManager::Created& created, const QString& title, bool isEvent);

  bool inImportMode() const;
  bool inImportingMode() const;

  SourceListHost& host_;
  const BrowserContents& contents_;
  const ImageBrowserController& browser_;
  const ImportModeQuery* importMode_ = nullptr;
  BackgroundLoader& loader_;
  QTreeView* outlineView_;
  OrraNSTreeController* treeController_;
  ChildEditController* childEditController_ = nullptr;
  std::unique_ptr<VolumeEjector> ejector_;
  bool buildingOutlineView_ = false;
};
