// The source list: building from the library, device nodes, drops, editing, eject and its menu.
#include "src/project/src/window/sourcelist/SourceListController.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "platform/cocoa/AlertPresenter.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/NotificationCenter.h"
#include "platform/diskarbitration/UDisksVolumeEjector.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/managers/EventProjectManager.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/devices/OrraDevice.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/posters/OrraMediaPoster.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/base/BackgroundLoader.h"
#include "src/project/src/window/browser/BrowserContents.h"
#include "src/project/src/window/browser/ImageBrowserController.h"
#include "src/project/src/window/shared/ImportModeQuery.h"
#include "src/project/src/window/sourcelist/ChildEditController.h"
#include "src/project/src/models/MediaDragData.h"
#include "src/project/src/window/menus/MenuManager.h"
#include "src/project/src/models/OrraNSTreeController.h"
#include "src/project/src/models/SourceListContents.h"
#include "src/project/src/window/sourcelist/SourceListDelegate.h"
#include "src/project/src/window/sourcelist/FilmstripPopupController.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"

namespace {


// Uses the bundled image when its resource path is found; otherwise falls back to the style's
// standard icon, so every node kind still gets an icon.
QIcon icon(const char* resource, QStyle::StandardPixmap fallback) {
  QString path = Bundle::pathForResource(QString::fromLatin1(resource));
  if (!path.isEmpty()) return QIcon(path);
  return QApplication::style()->standardIcon(fallback);
}

// Shows the alert and throws away the presenter's answer; only confirm() reads which button was
// pressed.
void alert(AlertRequest::Style style, const QString& message, const QString& info = QString(),
           const QStringList& buttons = {}) {
  AlertRequest request;
  request.style = style;
  request.message = message;
  request.informativeText = info;
  request.buttons = buttons;
  AlertPresenter::present(request);
}

bool confirm(const QString& message, const QString& info) {
  AlertRequest request;
  request.style = AlertRequest::Style::Warning;
  request.message = message;
  request.informativeText = info;
  // OK comes first, so buttonIndex 0 means OK; Cancel or any other answer reads as a refusal.
  request.buttons = {loc("labelOK"), loc("labelCancel")};
  return AlertPresenter::present(request).buttonIndex == 0;
}

// The same 1-to-80 rule as ChildEditController::done(), applied to in-place edits and sheet
// results: an empty string and an 81-character one both fail.
bool validTitle(const QString& text) { return !text.isEmpty() && text.size() <= ChildEditController::kMaxTitleLength; }

}  // namespace

SourceListController::SourceListController(SourceListHost& host, const BrowserContents& contents,
                                           const ImageBrowserController& browser, BackgroundLoader& loader,
                                           QObject* parent)
    : QObject(parent),
      host_(host),
      contents_(contents),
      browser_(browser),
      loader_(loader),
      ejector_(std::make_unique<UDisksVolumeEjector>()) {
  // The model is parented to this controller and calls back into it through the three handlers set
  // below.
  treeController_ = new OrraNSTreeController(this);
  treeController_->setIcons({icon("eventNode.png", QStyle::SP_DirIcon),
                             icon("eventNodeOffline.png", QStyle::SP_DirClosedIcon),
                             icon("projectNode.png", QStyle::SP_FileDialogContentsView),
                             icon("deviceNodeHD.png", QStyle::SP_DriveCDIcon),
                             icon("ExternalDrive.png", QStyle::SP_DriveHDIcon),
                             icon("AppleiPhone.png", QStyle::SP_ComputerIcon)});
  // The model asks canEdit() per node, hands committed in-place renames to textShouldEndEditing()
  // and passes drops to acceptDrop().
  treeController_->setCanEdit([this](const BaseNode& node) { return canEdit(node); });
  treeController_->setRenameHandler(
      [this](const QModelIndex& index, const QString& text) { textShouldEndEditing(index, text); });
  treeController_->setDropHandler(
      [this](const QMimeData* data, const QModelIndex& target) { return acceptDrop(data, target); });

  outlineView_ = new QTreeView();
  outlineView_->setObjectName(QStringLiteral("NameColumn"));
  outlineView_->setModel(treeController_);
  outlineView_->setItemDelegate(new SourceListDelegate(outlineView_));
  outlineView_->setHeaderHidden(true);
  outlineView_->setRootIsDecorated(false);
  outlineView_->setIndentation(12);
  outlineView_->setIconSize(QSize(32, 32));
  // Editing starts from the edit key or a click on a row that is already selected; canEdit() still
  // decides for each node.
  outlineView_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  outlineView_->setSelectionMode(QAbstractItemView::SingleSelection);
  outlineView_->setDragEnabled(true);
  outlineView_->setAcceptDrops(true);
  outlineView_->setDropIndicatorShown(true);
  outlineView_->setDragDropMode(QAbstractItemView::DragDrop);
  outlineView_->setDefaultDropAction(Qt::MoveAction);
  outlineView_->setContextMenuPolicy(Qt::CustomContextMenu);
  outlineView_->setStyleSheet(QStringLiteral("QTreeView { background: #dfe4ea; border: none; }"));
  // A fresh menu is built for each request; exec() blocks until it closes, and the unique_ptr then
  // deletes it.
  connect(outlineView_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
    menuForEvent(pos)->exec(outlineView_->viewport()->mapToGlobal(pos));
  });
  // Sections are always open.
  connect(treeController_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int, int) {
    // Only rows inserted at the top level, the sections, trigger expandAll(); together with the
    // collapsed-to-expand link below, a section that is collapsed opens again at once.
    if (!parent.isValid()) outlineView_->expandAll();
  });
  connect(outlineView_, &QTreeView::collapsed, outlineView_, &QTreeView::expand);
}

// Copies the current row's roles into a value, so the result stays usable after the model changes.
// isLeaf holds only for a row that is not a section, has no children and has a parent, so a
// top-level row is never a leaf.
std::optional<SourceListNode> SourceListController::selectedBaseNode() const {
  QModelIndex index = outlineView_->selectionModel()->currentIndex();
  if (!index.isValid()) return std::nullopt;
  SourceListNode node;
  node.nodeType = index.data(OrraNSTreeController::NodeTypeRole).toString();
  node.orraId = index.data(OrraNSTreeController::OrraIdRole);
  node.urlString = index.data(OrraNSTreeController::UrlRole).toString();
  node.title = index.data(Qt::DisplayRole).toString();
  node.date = index.data(OrraNSTreeController::DateRole).toDateTime();
  node.isLeaf = !index.data(OrraNSTreeController::SectionRole).toBool() && !index.model()->hasChildren(index) &&
                index.parent().isValid();
  return node;
}

// With no import-mode query set, this and inImportingMode() both answer false.
bool SourceListController::inImportMode() const { return importMode_ && importMode_->inImportMode(); }

bool SourceListController::inImportingMode() const { return importMode_ && importMode_->inImportingMode(); }

SourceListController::~SourceListController() = default;

ChildEditController* SourceListController::childEditController() {
  // Created on first use with the window as its Qt parent, then reused for every add and rename.
  if (!childEditController_) childEditController_ = new ChildEditController(outlineView_->window());
  return childEditController_;
}

QModelIndex SourceListController::currentNode() const { return outlineView_->selectionModel()->currentIndex(); }

void SourceListController::selectNode(const QModelIndex& index) {
  outlineView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

// Runs the change with selection signals blocked, then restores the former current row. The
// persistent index follows that row if the change moves it; if the row is removed, the index turns
// invalid and the selection is cleared. The view missed the blocked signals, so its viewport is
// repainted by hand.
void SourceListController::changeQuietly(const std::function<void()>& change) {
  QItemSelectionModel* selection = outlineView_->selectionModel();
  QPersistentModelIndex before = selection->currentIndex();
  {
    QSignalBlocker block(selection);
    change();
    selection->setCurrentIndex(before, QItemSelectionModel::ClearAndSelect);
  }
  outlineView_->viewport()->update();
}

// Rows 0, 1 and 2 are DEVICES, EVENTS LIBRARY and PROJECTS LIBRARY, in the order
// populateOutlineContents() adds them.
QModelIndex SourceListController::sectionIndex(int row) const { return treeController_->index(row, 0); }

// A node that was freed, or whose weak pointer expired, gives an invalid index, so deferred
// callbacks can look their row up again safely.
QModelIndex SourceListController::indexOf(const std::weak_ptr<BaseNode>& node) const {
  auto held = node.lock();
  return held ? treeController_->indexForNode(held.get()) : QModelIndex();
}

// ---- Building

void SourceListController::populateOutlineContents() {
  // The flag makes acceptDrop() refuse drops until finishBuild(), and the view stays hidden while
  // rows are added.
  buildingOutlineView_ = true;
  outlineView_->hide();
  // This order fixes the section rows that sectionIndex(1), sectionIndex(2) and
  // selectIndexPath({1}) or ({2}) rely on; reordering these calls would send nodes into the wrong
  // sections.
  addFolder(QStringLiteral("DEVICES"), false, false, true);
  addFolder(QStringLiteral("EVENTS LIBRARY"), true, false, false);
  addFolder(QStringLiteral("PROJECTS LIBRARY"), false, true, false);
  // The lists are read through the loader and the result goes to applyBuild() from item 0. They
  // are moved into shared pointers so each chained chunk shares them without copying.
  loader_.run<SourceListContents::Lists>(
      this, [] { return SourceListContents::read(); },
      [this](SourceListContents::Lists lists) {
        applyBuild(std::make_shared<QList<TreeAdditionObj>>(std::move(lists.events)),
                   std::make_shared<QList<TreeAdditionObj>>(std::move(lists.projects)), 0);
      });
}

void SourceListController::applyBuild(std::shared_ptr<QList<TreeAdditionObj>> events,
                                      std::shared_ptr<QList<TreeAdditionObj>> projects, int done) {
  // A chunk per turn of the event loop keeps the window answering.
  int total = static_cast<int>(events->size() + projects->size());
  // For example, 30 events, 10 projects and a chunk size of 16 give passes over items 0–15, 16–31
  // and 32–39, with items 30 to 39 mapping to projects 0–9.
  int end = std::min(total, done + kBuildChunk);
  for (int i = done; i < end; ++i) {
    bool isEvent = i < events->size();
    // Events fill the combined range first, so subtracting the event count gives the project's
    // position.
    const TreeAdditionObj& add = isEvent ? (*events)[i] : (*projects)[i - events->size()];
    ChildNode::Ptr node = ChildNode::createLeaf();
    node->setURL(add.nodeURL());
    node->setProjectNode(add.isProjectNode());
    node->setEventNode(add.isEventNode());
    node->setDescription(add.nodeName());
    node->setNodeTitle(add.nodeName());
    node->setOrraId(add.orraId());
    node->setNodeDate(add.nodeDate());
    node->setIsOnline(add.isNodeOnline());
    // Built nodes go only to EVENTS LIBRARY (row 1) or PROJECTS LIBRARY (row 2), in sorted order;
    // DEVICES gets nothing from the build.
    treeController_->insertSorted(sectionIndex(isEvent ? 1 : 2), node);
  }
  if (end < total) {
    // With this controller as the timer's context, the remaining chunks are dropped if it is
    // destroyed first.
    QTimer::singleShot(0, this, [this, events, projects, end] { applyBuild(events, projects, end); });
    return;
  }
  finishBuild();
}

void SourceListController::finishBuild() {
  buildingOutlineView_ = false;
  // Leaves no row selected or current after a build, so no node's view opens by itself.
  outlineView_->selectionModel()->clearSelection();
  outlineView_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
  treeController_->rearrangeObjects();
  outlineView_->show();
  outlineView_->expandAll();
  systemLog("Source list built\n");
  // Emitted only once, after the last chunk.
  Q_EMIT buildFinished();
}

QModelIndex SourceListController::addChild(const QString& url, const QString& name, bool selectParent,
                                           bool isEventNode, bool isProjectNode, bool isOnline,
                                           const QVariant& orraId, const QDateTime& nodeDate, const QIcon& nodeIcon,
                                           const std::shared_ptr<OrraDevice>& device) {
  TreeAdditionObj addition(url, name, selectParent, isEventNode, isProjectNode, isOnline, orraId, nodeDate, nodeIcon);
  addition.setDevice(device);
  return performAddChild(addition);
}

QModelIndex SourceListController::performAddChild(const TreeAdditionObj& addition) {
  // The new node goes under the current row. A selected leaf is first swapped for its parent, so
  // the node becomes its sibling; with a section selected it goes into that section; with no
  // current row, or a leaf at the top level, it lands at the top level.
  BaseNode* selected = selectedNode();
  if (selected && selected->isLeaf()) selectParentFromSelection();
  QModelIndex parent = outlineView_->selectionModel()->currentIndex();
  ChildNode::Ptr node = ChildNode::createLeaf();
  node->setURL(addition.nodeURL());
  node->setProjectNode(addition.isProjectNode());
  node->setEventNode(addition.isEventNode());
  node->setDescription(addition.nodeName());
  node->setNodeTitle(addition.nodeName());
  node->setOrraId(addition.orraId());
  node->setNodeDate(addition.nodeDate());
  node->setIsOnline(addition.isNodeOnline());
  node->setNodeIcon(addition.nodeIcon());
  node->setDevice(addition.device());
  // The node is inserted in sorted order and its index comes back, so the caller gets the row
  // where it ended up.
  QModelIndex added = treeController_->insertSorted(parent, node);
  // The tree selects what it inserts.
  outlineView_->selectionModel()->setCurrentIndex(added, QItemSelectionModel::ClearAndSelect);
  return added;
}

QModelIndex SourceListController::addFolder(const QString& title, bool isEventNode, bool isProjectNode, bool) {
  // create() rather than createLeaf() makes a container. The title also serves as the URL, and the
  // date is the time of creation.
  ChildNode::Ptr node = ChildNode::create();
  node->setURL(title);
  node->setNodeTitle(title);
  node->setEventNode(isEventNode);
  node->setProjectNode(isProjectNode);
  node->setNodeDate(QDateTime::currentDateTime());
  return treeController_->insertNode(QModelIndex(), -1, node);
}

void SourceListController::selectParentFromSelection() {
  QModelIndex current = outlineView_->selectionModel()->currentIndex();
  // With no current row there is nothing to move up from.
  if (!current.isValid()) return;
  QModelIndex parent = current.parent();
  if (parent.isValid()) {
    outlineView_->selectionModel()->setCurrentIndex(parent, QItemSelectionModel::ClearAndSelect);
  } else {
    // A top-level row has no parent to select, so the selection is cleared entirely.
    outlineView_->selectionModel()->clear();
  }
}

// ---- Selection and lookup

BaseNode* SourceListController::selectedNode() const {
  QModelIndex current = outlineView_->selectionModel()->currentIndex();
  return current.isValid() ? treeController_->nodeForIndex(current) : nullptr;
}

ChildNode::Ptr SourceListController::selectedChildNode() const {
  return treeController_->childNode(outlineView_->selectionModel()->currentIndex());
}

// For example, {1} selects the EVENTS LIBRARY section. A path that resolves to nothing answers
// false and leaves the selection untouched.
bool SourceListController::selectIndexPath(const QList<int>& path) {
  QModelIndex index = treeController_->nodeAtIndexPath(path);
  if (!index.isValid()) return false;
  outlineView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  return true;
}

// Scans the direct children of every section and compares keys as integers and the node type
// against the poster's forEvent flag. A later match overwrites an earlier one, so the last match
// wins; a null poster or an invalid forId gives null.
ChildNode::Ptr SourceListController::findSelectedNode(const OrraMediaPoster* poster) const {
  if (!poster || !poster->forId.isValid()) return nullptr;
  ChildNode::Ptr match;
  for (const QModelIndex& section : treeController_->rootNodes()) {
    for (int i = 0; i < treeController_->rowCount(section); ++i) {
      ChildNode::Ptr node = treeController_->childNode(treeController_->index(i, 0, section));
      if (!node || !node->orraId().isValid() || node->orraId().toInt() != poster->forId.toInt()) continue;
      QString type = OrraNSTreeController::nodeType(*node);
      if ((poster->forEvent && type == "Event") || (!poster->forEvent && type == "Project")) match = node;
    }
  }
  return match;
}

// With doSelect false, this only looks the row up.
QModelIndex SourceListController::forceSelectedNode(const OrraMediaPoster* poster, bool doSelect) {
  ChildNode::Ptr node = findSelectedNode(poster);
  QModelIndex index = node ? treeController_->indexForNode(node.get()) : QModelIndex();
  if (index.isValid() && doSelect) {
    outlineView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }
  return index;
}

// Gathers event nodes with their keys as weak pointers, checks each key's availability through the
// loader on a copy, and applies the answers only to nodes that are still in the tree.
void SourceListController::checkEventAvailability() {
  struct Entry {
    std::weak_ptr<BaseNode> node;
    int key = 0;
    bool online = false;
  };
  QList<Entry> entries;
  for (const QModelIndex& section : treeController_->rootNodes()) {
    for (int i = 0; i < treeController_->rowCount(section); ++i) {
      ChildNode::Ptr node = treeController_->childNode(treeController_->index(i, 0, section));
      // Only event rows with a valid key are checked; online starts false until the check fills it
      // in.
      if (node && node->isEventNode() && node->orraId().isValid()) entries.append({node, node->orraId().toInt()});
    }
  }
  loader_.run<QList<Entry>>(
      this,
      [entries]() mutable {
        for (Entry& e : entries) e.online = SourceListContents::eventOnline(e.key);
        return entries;
      },
      [this](QList<Entry> results) {
        for (const Entry& e : results) {
          auto node = e.node.lock();
          // A node can still be alive yet already removed from the tree, so both the lock and the
          // index are checked before it is updated.
          if (node && treeController_->indexForNode(node.get()).isValid()) node->setIsOnline(e.online);
        }
        // Persistent indexes keep the selection through the re-sort.
        treeController_->rearrangeObjects();
      });
}

// ---- Devices

void SourceListController::ejectAction(int tag) {
  ChildNode::Ptr node = selectedChildNode();
  // Only a leaf that is neither an event nor a project passes, so only device rows can be ejected.
  if (!node || node->isEventNode() || node->isProjectNode() || !node->isLeaf()) {
    systemLog("ejectAction: no device node selected\n");
    return;
  }
  std::weak_ptr<BaseNode> weak = node;
  // The row is looked up again through the weak pointer, since it may have moved or gone while the
  // eject ran. On success the row is removed and the host is sent to startup view 1; on failure
  // the row and the view stay. ejectFinished is emitted either way.
  auto finish = [this, weak](bool ok) {
    QModelIndex index = indexOf(weak);
    if (ok && index.isValid()) treeController_->removeNode(index);
    if (ok) {
      host_.selectStartupView(1);
    }
    Q_EMIT ejectFinished(ok);
  };
  std::shared_ptr<OrraDevice> device = node->device();
  // Only tag 50 with a mountable device really ejects. Any other tag, or a node without a device
  // or with one that cannot be mounted, removes the row as if the eject had succeeded.
  if (tag != 50 || !device || !device->isMountable()) {
    finish(true);
    return;
  }
  // The mount point and device number recorded when the volume appeared.
  QString mountPoint = device->mountableVolumeName();
  // toULongLong() gives 0 for a key that does not parse as a number.
  std::uint64_t number = device->deviceKey().toULongLong();
  QString name = node->nodeTitle();
  systemLog(" Ejecting %s \n", qPrintable(mountPoint));
  // The raw pointer is captured because the ejector is owned by this controller through ejector_.
  VolumeEjector* ejector = ejector_.get();
  loader_.run<VolumeEjector::Result>(
      this, [ejector, mountPoint, number] { return ejector->eject(mountPoint, number); },
      [finish, mountPoint, name](VolumeEjector::Result result) {
        if (result.ok) {
          systemLog(" Ejected %s \n", qPrintable(mountPoint));
        } else {
          systemLog(" Eject of %s failed: %s\n", qPrintable(mountPoint), qPrintable(result.error));
          // The title was captured before the work began, so the alert can still name the device
          // after its row has gone.
          alert(AlertRequest::Style::Warning, loc("actionEjectFailed").arg(name), result.error);
        }
        finish(result.ok);
      });
}

// ---- Editing

bool SourceListController::canEdit(const BaseNode& node) const {
  // No renames happen during import mode. Sections and non-leaf rows are never editable, and
  // neither are leaves other than events and projects, so device rows cannot be edited.
  if (inImportMode()) return false;
  if (OrraNSTreeController::isSpecialGroup(node) || !node.isLeaf()) return false;
  return node.isEventNode() || node.isProjectNode();
}

// A new event or project reaches its section. A taken title is told here; a
// failed write was told by the store.
void SourceListController::finishAdd(const EventProjectManager::Created& created, const QString& title,
                                     bool isEvent) {
  using Outcome = EventProjectManager::Outcome;
  // Any outcome other than Done ends with editFinished(false); only TitleTaken shows an alert
  // here.
  if (created.outcome != Outcome::Done) {
    if (created.outcome == Outcome::TitleTaken) {
      alert(AlertRequest::Style::Warning, loc(isEvent ? "actionEventExists" : "actionProjectExists"),
            loc(isEvent ? "actionEventChooseDifferent" : "actionProjectChooseDifferent"), {loc("labelOK")});
    }
    Q_EMIT editFinished(false);
    return;
  }
  // Selecting the section first makes performAddChild() insert the node into it, and the new row
  // ends up selected.
  selectIndexPath({isEvent ? 1 : 2});
  performAddChild(TreeAdditionObj(created.location, title, false, isEvent, !isEvent, created.isOnline, created.key,
                                  created.date, QIcon()));
  Q_EMIT editFinished(true);
}

void SourceListController::addNodeAction(bool isEvent) {
  const QString sheetTitle = isEvent ? QStringLiteral("treeMenuAddEvent") : QStringLiteral("treeMenuAddProject");
  // The sheet starts empty. A Cancel or an empty name stops before the store is touched; an
  // accepted name has already passed done()'s 1-to-80 check.
  QVariantMap fields = childEditController()->edit(std::nullopt, outlineView_->window(), sheetTitle);
  QString name = fields.value(QStringLiteral("name")).toString();
  if (childEditController()->wasCancelled() || name.isEmpty()) return;
  // The event or project is created through the loader, and finishAdd() gets the outcome together
  // with the name.
  loader_.run<EventProjectManager::Created>(
      this,
      [name, isEvent] {
        return isEvent ? EventProjectManager::createEvent(name) : EventProjectManager::createProject(name);
      },
      [this, name, isEvent](EventProjectManager::Created created) { finishAdd(created, name, isEvent); });
}

void SourceListController::addEventAction() { addNodeAction(true); }

void SourceListController::addProjectAction() { addNodeAction(false); }

void SourceListController::renameNode(const std::weak_ptr<BaseNode>& node, const QString& type, const QVariant& key,
                                      const QString& title, bool inPlace, bool poster) {
  // Renames by key in the store. The node is held weakly and found again once the store answers,
  // since its row may have changed in the meantime.
  loader_.run<bool>(
      this,
      [type, key, title] {
        // Any type other than "Event" is renamed as a project.
        auto outcome = type == "Event" ? EventProjectManager::renameEvent(key.toInt(), title)
                                       : EventProjectManager::renameProject(key.toInt(), title);
        return outcome == EventProjectManager::Outcome::Done;
      },
      [this, node, type, title, inPlace, poster](bool renamed) {
        QModelIndex index = indexOf(node);
        if (!renamed) {
          systemLog(type == "Event" ? " Unable to change event name \n" : " Unable to change project name \n");
          // In place, the editing stays open with the refused text.
          if (inPlace && index.isValid()) {
            outlineView_->setCurrentIndex(index);
            outlineView_->edit(index);
          }
          Q_EMIT editFinished(false);
          return;
        }
        if (type == "Project") systemLog("Saving OrraProject with new title\n");
        // The tree's title changes only after the store has accepted the new name.
        if (auto held = node.lock()) held->setNodeTitle(title);
        // In poster mode the host's startup view is reset; an event then refreshes the item view,
        // while a project selects the PROJECTS LIBRARY section.
        if (poster) {
          host_.selectStartupView(QVariant());
          if (type == "Event") {
            host_.changeItemView();
          } else {
            selectIndexPath({2});
          }
        }
        NotificationCenter::defaultCenter().post(KestraniImageBrowserSelectedNotification, QVariant(),
                                                 {{kInFilmstripModeKey, host_.inFilmstripMode()}});
        // An in-place rename posts the notification a second time, without the filmstrip-mode
        // info.
        if (inPlace) NotificationCenter::defaultCenter().post(KestraniImageBrowserSelectedNotification);
        Q_EMIT editFinished(true);
      });
}

void SourceListController::editNodeAction() {
  // In poster mode the node comes from the browser's first selected poster, not from the tree
  // selection.
  bool poster = browser_.posterDisplayMode();
  ChildNode::Ptr node = poster ? findSelectedNode(browser_.firstSelectedPoster().get()) : selectedChildNode();
  if (!node || OrraNSTreeController::isSpecialGroup(*node) || !node->isLeaf()) return;
  QVariantMap fields = childEditController()->edit(
      QVariantMap{{QStringLiteral("name"), node->nodeTitle()}, {QStringLiteral("url"), node->urlString()}},
      outlineView_->window(), QStringLiteral("treeMenuRename"));
  if (childEditController()->wasCancelled()) return;
  QString name = fields.value(QStringLiteral("name")).toString();
  // An invalid name, or one equal to the current title, ends the edit without a write.
  if (!validTitle(name) || name == node->nodeTitle()) return;
  QString type = OrraNSTreeController::nodeType(*node);
  if (type == "Device") return;
  renameNode(node, type, node->orraId(), name, false, poster);
}

// Answers false for invalid text and reopens the editor. The same title answers true with no
// write. Any other valid event or project title answers true before the store replies; a refusal
// later reopens the editor through renameNode().
bool SourceListController::textShouldEndEditing(const QModelIndex& index, const QString& text) {
  systemLog("textShouldEndEditing \n");
  ChildNode::Ptr node = treeController_->childNode(index);
  if (!node || !validTitle(text)) {
    // Deferred one turn of the event loop because the editor is still closing when this runs; the
    // weak pointer covers a row that disappears in between.
    if (node) QTimer::singleShot(0, this, [this, weak = std::weak_ptr<BaseNode>(node)] {
      QModelIndex again = indexOf(weak);
      if (again.isValid()) outlineView_->edit(again);
    });
    return false;
  }
  if (text == node->nodeTitle()) return true;
  QString type = OrraNSTreeController::nodeType(*node);
  systemLog(" Changing title for %s from %s to %s \n", qPrintable(type), qPrintable(node->nodeTitle()),
            qPrintable(text));
  if (type != "Event" && type != "Project") {
    systemLog(" Unknown node type for changing name \n");
    return false;
  }
  renameNode(node, type, node->orraId(), text, true, false);
  return true;
}

// The re-sort runs even when the node is already gone. With a section selected the host goes to
// startupView; otherwise only a deleted event (view 1) refreshes the item view.
void SourceListController::removeNodeAfterDelete(const std::weak_ptr<BaseNode>& node, bool sectionSelected,
                                                  int startupView) {
  QModelIndex index = indexOf(node);
  if (index.isValid()) treeController_->removeNode(index);
  treeController_->rearrangeObjects();
  if (sectionSelected) {
    host_.selectStartupView(startupView);
  } else if (startupView == 1) {
    host_.changeItemView();
  }
}

void SourceListController::removeNodeAction() {
  ChildNode::Ptr selected = selectedChildNode();
  if (!selected) return;
  QString type = OrraNSTreeController::nodeType(*selected);
  if (type == "Device") return;
  bool poster = browser_.posterDisplayMode();
  // A section row or any row with children counts as a section here.
  bool sectionSelected = OrraNSTreeController::isSpecialGroup(*selected) || !selected->isLeaf();
  ChildNode::Ptr node = selected;
  QVariant key = selected->orraId();
  // In poster mode, or with a section selected, both the node and the key come from the browser's
  // first selected poster. For example, with EVENTS LIBRARY selected and the poster of key 7
  // chosen, key 7 is the one deleted.
  if (poster || sectionSelected) {
    auto item = browser_.firstSelectedPoster();
    node = findSelectedNode(item.get());
    key = item ? item->forId : QVariant();
  }
  // Nothing chosen: a section alone is never deleted.
  if (!node || !key.isValid() || key.toInt() <= 0) return;
  std::weak_ptr<BaseNode> weak = node;
  bool isEvent = type == "Event";

  struct Facts {
    bool found = false;
    QString title;
    int count = 0;
    bool internal = true;
  };
  // The first pass reads the title, the media count and whether the event is internal; a project
  // always counts as internal. A record that is not found ends with editFinished(false) without
  // asking.
  loader_.run<Facts>(
      this,
      [isEvent, key] {
        Facts facts;
        if (isEvent) {
          if (auto event = OrraEvent::findByPK(key.toInt())) {
            facts = {true, event->title(), event->numberofMedia(), event->isInternal()};
          }
        } else if (auto project = OrraProject::findByPK(key.toInt())) {
          facts = {true, project->title(), project->numberofMedia(), true};
        }
        return facts;
      },
      [this, isEvent, key, weak, sectionSelected](Facts facts) {
        if (!facts.found) {
          Q_EMIT editFinished(false);
          return;
        }
        // Always asked, naming what goes and how many media go with it.
        QString info;
        if (isEvent) {
          // The count goes into the first placeholder and the title into the second; an event
          // without media gets a message that uses only its title.
          info = facts.count > 0 ? loc(facts.internal ? "actionDeleteMultipleEvents"
                                                      : "actionDeleteMultipleEventsExternal")
                                       .arg(facts.count)
                                       .arg(facts.title)
                                 : loc("actionDeleteNoEvents").arg(facts.title);
        } else {
          info = facts.count > 0 ? loc("actionDeleteProjectMultiple").arg(facts.count).arg(facts.title)
                                 : loc("actionDeleteProjectNoMedia").arg(facts.title);
        }
        if (!confirm(loc(isEvent ? "actionDeleteEvent" : "actionDeleteProject"), info)) {
          Q_EMIT editFinished(false);
          return;
        }
        // The second pass does the deletion and answers an empty string on success or a message
        // naming what failed.
        loader_.run<QString>(
            this,
            [isEvent, key]() -> QString {
              if (!isEvent) {
                systemLog("Start deleting project %d \n", key.toInt());
                auto project = OrraProject::findByPK(key.toInt());
                if (!project) return QStringLiteral("not found");
                return project->deleteObjectCascade(false) ? QString() : loc("actionDeleteRecordsFailed");
              }
              auto event = OrraEvent::findByPK(key.toInt());
              if (!event) return QStringLiteral("not found");
              // The event's folder is removed before its records. If the folder cannot be removed,
              // the records are kept and the message names that folder.
              QString folder = LibraryPaths::addLibraryBaseArea(QString(), key);
              // A folder that is not there has nothing left to remove.
              bool removed = QDir(folder).removeRecursively();
              systemLog("Deleting events area success %s \n", removed ? "YES" : "NO");
              if (!removed) return loc("actionDeleteFolderFailed").arg(folder);
              if (!event->deleteEvent()) return loc("actionDeleteRecordsFailed");
              systemLog("Deleting event %d \n", key.toInt());
              return QString();
            },
            [this, isEvent, weak, sectionSelected, title = facts.title](QString failure) {
              if (!failure.isEmpty()) {
                // The node stays while its records do.
                alert(AlertRequest::Style::Warning,
                      loc(isEvent ? "actionDeleteEventFailed" : "actionDeleteProjectFailed").arg(title), failure);
                Q_EMIT editFinished(false);
                return;
              }
              // Startup view 1 follows an event deletion and view 2 a project deletion.
              removeNodeAfterDelete(weak, sectionSelected, isEvent ? 1 : 2);
              if (!isEvent) host_.setViewModeControlEnabled(false);
              Q_EMIT editFinished(true);
            });
      });
}

void SourceListController::regenerateFilmstripAction() {
  // The sheet lives only for this call; its density is read before it is destroyed.
  FilmstripPopupController sheet;
  sheet.popup(outlineView_->window());
  if (sheet.wasCancelled()) return;
  doRegenerateFilmstripAction(sheet.density());
}

void SourceListController::doRegenerateFilmstripAction(int density) {
  ChildNode::Ptr node = selectedChildNode();
  // Only event rows qualify. In poster mode the event key comes from the first selected poster
  // instead of the row.
  if (!node || OrraNSTreeController::nodeType(*node) != "Event") return;
  QVariant key;
  if (browser_.posterDisplayMode()) {
    auto poster = browser_.firstSelectedPoster();
    if (!poster) return;
    key = poster->forId;
  } else {
    key = node->orraId();
  }
  // A key below 1 queues nothing.
  if (!key.isValid() || key.toInt() < 1) return;
  // Queues a filmstrip task that regenerates the filmstrips of that event at the chosen density
  // and is not marked as a startup task; the browse page is shown afterwards.
  TaskActivityController::sharedTaskActivityController().addTask({{kTaskTypeKey, int(TaskActivityTypeFilmstrip)},
                                                                  {kOrraEventKey, key.toInt()},
                                                                  {QStringLiteral("regenerate"), true},
                                                                  {kThumbnailDensityKey, density},
                                                                  {kStartupTaskKey, false}});
  host_.showBrowsePage();
}

// ---- Drops

bool SourceListController::acceptDrop(const QMimeData* data, const QModelIndex& target) {
  // Refused with an informational alert while in import mode, while the list is being built, or
  // while importing.
  if (inImportMode() || buildingOutlineView_ ||
      inImportingMode()) {
    alert(AlertRequest::Style::Informational, loc("browserUnableToMove"));
    return false;
  }
  ChildNode::Ptr targetNode = treeController_->childNode(target);
  if (!targetNode) return false;
  if (!data || !data->hasFormat(OrraMediaItemsDropType)) return false;
  // The decode answers nullopt for data it cannot read. The source is the current tree selection,
  // not something read from the drag data.
  std::optional<QList<int>> keys = mediadrag::decode(data->data(OrraMediaItemsDropType));
  ChildNode::Ptr source = selectedChildNode();
  // Without media or a source, the drop is taken and changes nothing.
  if (!keys || keys->isEmpty() || !source) {
    Q_EMIT dropFinished(true);
    return true;
  }
  QString sourceType = OrraNSTreeController::nodeType(*source);
  QString targetType = OrraNSTreeController::nodeType(*targetNode);
  // Project media dropped on an event is refused outright, with no dropFinished signal.
  if (sourceType == "Project" && targetType == "Event") return false;
  // Media from a device is taken without any change and reported as success.
  if (sourceType == "Device") {
    Q_EMIT dropFinished(true);
    return true;
  }
  // Events and projects are found by key: titles may change meanwhile.
  QVariant sourceKey = source->orraId();
  QVariant targetKey = targetNode->orraId();
  QList<int> mediaKeys = *keys;
  bool betweenEvents = sourceType == "Event" && targetType == "Event";
  // Event to event moves media; event or project to a project adds it. Any other target, such as a
  // section or a device row, reports failure but still takes the drop.
  if (!sourceKey.isValid() || !targetKey.isValid() || (!betweenEvents && targetType != "Project")) {
    Q_EMIT dropFinished(false);
    return true;
  }
  loader_.run<EventProjectManager::Outcome>(
      this,
      [betweenEvents, sourceType, sourceKey, targetKey, mediaKeys] {
        if (betweenEvents) {
          return EventProjectManager::moveMediaToEvent(sourceKey.toInt(), targetKey.toInt(), mediaKeys);
        }
        // The first argument tells the store whether the media comes from an event.
        return EventProjectManager::addMediaToProject(sourceType == "Event", sourceKey.toInt(), targetKey.toInt(),
                                                      mediaKeys);
      },
      // The store has told the user of a failed write; a file that could not
      // be moved only stops the move.
      [this, betweenEvents](EventProjectManager::Outcome outcome) {
        bool ok = outcome == EventProjectManager::Outcome::Done;
        // Only a successful move between events refreshes the item view, because the media left
        // the shown source.
        if (ok && betweenEvents) host_.changeItemView();
        Q_EMIT dropFinished(ok);
      });
  // Answers true at once; the real outcome arrives later through dropFinished.
  return true;
}

// ---- Context menu

std::unique_ptr<QMenu> SourceListController::menuForEvent(const QPoint& viewPos) {
  // Over empty space the menu offers nothing: actions never fall on a
  // selection the pointer is not on.
  QModelIndex under = outlineView_->indexAt(viewPos);
  // Over a row, the menu is built for the current selection; over empty space it gets a null node.
  BaseNode* node = under.isValid() ? selectedNode() : nullptr;
  // A missing media list becomes an empty one, so the optional always holds a value.
  std::optional<MenuManager::MediaList> media = contents_.mediaItems().value_or(MenuManager::MediaList());
  // Without an import-mode query, both import flags are false.
  return MenuManager::sharedMenuManager().buildTreeMenu(node, media, importMode_ && importMode_->inDirImportMode(),
                                                        importMode_ && importMode_->inDeviceImportMode());
}
