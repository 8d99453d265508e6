// The source list's tree model over the section, event, project and device nodes.
#include "src/project/src/models/OrraNSTreeController.h"

#include <QFileInfo>
#include <QMimeData>
#include <algorithm>

#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/managers/Utilities.h"

// root_ is the invisible top node. Its children are the top-level rows, and it is what an invalid
// index stands for.
OrraNSTreeController::OrraNSTreeController(QObject* parent) : QAbstractItemModel(parent), root_(BaseNode::create()) {}

OrraNSTreeController::~OrraNSTreeController() {
  // Clears every node's change handler so that none calls back into a destroyed model.
  for (const BaseNode::Ptr& node : flattenedContent()) node->setChangeHandler(nullptr);
}

BaseNode* OrraNSTreeController::nodeForIndex(const QModelIndex& index) const {
  // An invalid index, or one from another model, maps to the root, so top-level queries work on
  // root_.
  if (!index.isValid() || index.model() != this) return root_.get();
  return static_cast<BaseNode*>(index.internalPointer());
}

ChildNode::Ptr OrraNSTreeController::childNode(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  BaseNode* node = nodeForIndex(index);
  // shared_from_this requires the node to be owned by a shared pointer. The cast gives null for a
  // node that is not a ChildNode.
  return std::dynamic_pointer_cast<ChildNode>(node->shared_from_this());
}

// Finds the row by a linear search of the parent's children. The root, a node without a parent, or
// one not among its parent's children gives an invalid index.
QModelIndex OrraNSTreeController::indexForNode(const BaseNode* node) const {
  if (!node || node == root_.get()) return {};
  BaseNode* parent = node->parentNode();
  if (!parent) return {};
  const BaseNode::List& siblings = parent->childNodes();
  for (int i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == node) return createIndex(i, 0, const_cast<BaseNode*>(node));
  }
  return {};
}

void OrraNSTreeController::attach(BaseNode* node) {
  // The handler looks up the node's row each time it fires, so it stays right after rows move or
  // are sorted.
  node->setChangeHandler([this](BaseNode* changed) {
    QModelIndex index = indexForNode(changed);
    if (index.isValid()) Q_EMIT dataChanged(index, index);
  });
  for (const BaseNode::Ptr& child : node->childNodes()) attach(child.get());
}

// Removes handlers from the whole subtree, so removed nodes no longer emit dataChanged.
void OrraNSTreeController::detach(BaseNode* node) {
  node->setChangeHandler(nullptr);
  for (const BaseNode::Ptr& child : node->childNodes()) detach(child.get());
}

QModelIndex OrraNSTreeController::insertNode(const QModelIndex& parent, int row, const BaseNode::Ptr& node) {
  BaseNode* parentNode = nodeForIndex(parent);
  // A leaf parent takes no children, and an invalid index is returned.
  if (parentNode->isLeaf()) return {};
  int count = static_cast<int>(parentNode->childNodes().size());
  // An out-of-range row appends: with 3 children, row 7 or -1 becomes row 3.
  if (row < 0 || row > count) row = count;
  beginInsertRows(parent, row, row);
  parentNode->insertChild(row, node);
  attach(node.get());
  endInsertRows();
  return index(row, 0, parent);
}

// Assumes the siblings are already in ascending date order. upper_bound places the node after any
// equal dates: siblings dated 1, 3, 3, 5 put a new 3 at row 3.
QModelIndex OrraNSTreeController::insertSorted(const QModelIndex& parent, const BaseNode::Ptr& node) {
  const BaseNode::List& siblings = nodeForIndex(parent)->childNodes();
  auto at = std::upper_bound(siblings.begin(), siblings.end(), node->nodeDate(),
                             [](const QDateTime& date, const BaseNode::Ptr& n) { return date < n->nodeDate(); });
  return insertNode(parent, static_cast<int>(at - siblings.begin()), node);
}

// The begin and end calls around the take tell views the row is going, and the detached subtree
// stops signalling.
bool OrraNSTreeController::removeNode(const QModelIndex& index) {
  if (!index.isValid()) return false;
  BaseNode* parentNode = nodeForIndex(index.parent());
  beginRemoveRows(index.parent(), index.row(), index.row());
  BaseNode::Ptr gone = parentNode->takeChild(index.row());
  detach(gone.get());
  endRemoveRows();
  return true;
}

// Records the node behind each persistent index before sorting, then maps each one to that node's
// new row. Views keep their selection and expansion this way.
void OrraNSTreeController::rearrangeObjects() {
  Q_EMIT layoutAboutToBeChanged();
  QModelIndexList before = persistentIndexList();
  QList<BaseNode*> nodes;
  for (const QModelIndex& i : before) nodes.append(nodeForIndex(i));
  std::function<void(BaseNode*)> sortLevel = [&](BaseNode* parent) {
    // The children are copied, so they stay alive while they are taken out and put back in sorted
    // order.
    BaseNode::List children = parent->childNodes();
    std::stable_sort(children.begin(), children.end(),
                     [](const BaseNode::Ptr& a, const BaseNode::Ptr& b) { return a->nodeDate() < b->nodeDate(); });
    // Taken out from the end so that the remaining positions stay valid.
    for (int i = static_cast<int>(parent->childNodes().size()) - 1; i >= 0; --i) parent->takeChild(i);
    for (int i = 0; i < children.size(); ++i) parent->insertChild(i, children[i]);
    for (const BaseNode::Ptr& child : children) {
      // Leaves have no children to sort.
      if (!child->isLeaf()) sortLevel(child.get());
    }
  };
  sortLevel(root_.get());
  QModelIndexList after;
  // A node that is no longer in the tree maps to an invalid index.
  for (BaseNode* node : nodes) after.append(indexForNode(node));
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged();
}

QList<QModelIndex> OrraNSTreeController::rootNodes() const {
  QList<QModelIndex> roots;
  for (int i = 0; i < rowCount(); ++i) roots.append(index(i, 0));
  return roots;
}

// An empty path gives the invalid index (the root). Any out-of-range step also gives an invalid
// index. Example: [1, 0] is the first child of the second top-level row.
QModelIndex OrraNSTreeController::nodeAtIndexPath(const QList<int>& path) const {
  QModelIndex at;
  for (int position : path) {
    if (position < 0 || position >= rowCount(at)) return {};
    at = index(position, 0, at);
  }
  return at;
}

// The inverse of nodeAtIndexPath: rows from the top level down.
QList<int> OrraNSTreeController::indexPath(const QModelIndex& index) const {
  QList<int> path;
  for (QModelIndex at = index; at.isValid(); at = at.parent()) path.prepend(at.row());
  return path;
}

// Depth-first pre-order: each node comes before its children.
void OrraNSTreeController::flatten(const QModelIndex& parent, QList<QModelIndex>& out) const {
  for (int i = 0; i < rowCount(parent); ++i) {
    QModelIndex child = index(i, 0, parent);
    out.append(child);
    if (!nodeForIndex(child)->isLeaf()) flatten(child, out);
  }
}

QList<QModelIndex> OrraNSTreeController::flattenedNodes() const {
  QList<QModelIndex> out;
  flatten(QModelIndex(), out);
  return out;
}

// Each node must be owned by a shared pointer, for shared_from_this.
BaseNode::List OrraNSTreeController::flattenedContent() const {
  BaseNode::List out;
  for (const QModelIndex& i : flattenedNodes()) out.append(nodeForIndex(i)->shared_from_this());
  return out;
}

// A linear search over the whole tree, unlike indexForNode, which searches only the node's own
// siblings.
QModelIndex OrraNSTreeController::treeNodeForObject(const BaseNode* node) const {
  for (const QModelIndex& i : flattenedNodes()) {
    if (nodeForIndex(i) == node) return i;
  }
  return {};
}

// "DEVICES" counts as a section only when its node has no icon.
bool OrraNSTreeController::isSpecialGroup(const BaseNode& node) {
  QString title = node.nodeTitle();
  if (title == "EVENTS LIBRARY" || title == "PROJECTS LIBRARY") return true;
  return node.nodeIcon().isNull() && title == "DEVICES";
}

QString OrraNSTreeController::nodeType(const BaseNode& node) {
  return Utilities::nodeType(node.isProjectNode(), node.isEventNode());
}

QModelIndex OrraNSTreeController::index(int row, int column, const QModelIndex& parent) const {
  // The tree has one column; any other column or a negative row gives an invalid index.
  if (column != 0 || row < 0) return {};
  BaseNode* parentNode = nodeForIndex(parent);
  if (parentNode->isLeaf() || row >= parentNode->childNodes().size()) return {};
  return createIndex(row, 0, parentNode->childNodes()[row].get());
}

// Top-level rows have the invalid index as their parent, since the root is not a row.
QModelIndex OrraNSTreeController::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  BaseNode* parentNode = nodeForIndex(child)->parentNode();
  if (!parentNode || parentNode == root_.get()) return {};
  return indexForNode(parentNode);
}

int OrraNSTreeController::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children.
  if (parent.isValid() && parent.column() != 0) return 0;
  BaseNode* node = nodeForIndex(parent);
  return node->isLeaf() ? 0 : static_cast<int>(node->childNodes().size());
}

int OrraNSTreeController::columnCount(const QModelIndex&) const { return 1; }

// Order matters. Sections, groups and untitled nodes keep their own icon. Events that are not
// projects show the online or offline event icon. Then comes a node's own icon, then the project
// icon, and last the device icons by folder name.
QIcon OrraNSTreeController::iconFor(const BaseNode& node) const {
  if (isSpecialGroup(node) || !node.isLeaf() || node.nodeTitle().isEmpty()) return node.nodeIcon();
  if (node.isEventNode() && !node.isProjectNode()) return node.isOnline() ? icons_.event : icons_.eventOffline;
  if (!node.nodeIcon().isNull()) return node.nodeIcon();
  if (node.isProjectNode()) return icons_.project;
  QString last = QFileInfo(node.urlString()).fileName();
  if (last == "STREAM" || last == "DCIM") return icons_.deviceAVCHDCamera;
  return icons_.harddrive;
}

QVariant OrraNSTreeController::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const BaseNode& node = *nodeForIndex(index);
  auto* child = dynamic_cast<const ChildNode*>(&node);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return node.nodeTitle();
    case Qt::DecorationRole: {
      QIcon icon = iconFor(node);
      return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case NodeTypeRole:
      return nodeType(node);
    case OrraIdRole:
      return child ? child->orraId() : QVariant();
    case UrlRole:
      return node.urlString();
    case DateRole:
      return node.nodeDate();
    case OnlineRole:
      return node.isOnline();
    case SectionRole:
      return isSpecialGroup(node);
    case SeparatorRole:
      // A separator is a node with no icon and no title that is not a section.
      return node.nodeIcon().isNull() && node.nodeTitle().isEmpty() && !isSpecialGroup(node);
    default:
      return {};
  }
}

// Always returns false. The shown title changes only when the rename handler sets it.
bool OrraNSTreeController::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The title changes once the edit is accepted (the rename handler sets it).
  if (role != Qt::EditRole || !index.isValid() || !rename_) return false;
  rename_(index, value.toString());
  return false;
}

Qt::ItemFlags OrraNSTreeController::flags(const QModelIndex& index) const {
  // The area outside any row is drop-enabled for views, though canDropMimeData refuses an invalid
  // parent.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  // Editing is offered only when a canEdit_ handler is set and accepts the node.
  if (canEdit_ && canEdit_(*nodeForIndex(index))) f |= Qt::ItemIsEditable;
  return f;
}

QStringList OrraNSTreeController::mimeTypes() const { return {OrraMediaItemsDropType}; }

// Sets the drop type with an empty payload, so a drag from the source list carries no media keys.
QMimeData* OrraNSTreeController::mimeData(const QModelIndexList&) const {
  // A source-list row declares the type and carries no media.
  auto data = std::make_unique<QMimeData>();
  data->setData(OrraMediaItemsDropType, QByteArray());
  return data.release();
}

bool OrraNSTreeController::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                           const QModelIndex& parent) const {
  if (!data || !data->hasFormat(OrraMediaItemsDropType)) return false;
  // Only a drop onto a row itself can succeed; a drop between rows or on empty space is refused.
  if (!parent.isValid() || row >= 0) return false;  // between rows: a section is the target
  const BaseNode& node = *nodeForIndex(parent);
  // Sections and nodes with children are refused; only leaf event and project nodes accept media.
  if (isSpecialGroup(node) || !node.isLeaf()) return false;
  QString type = nodeType(node);
  return type == "Event" || type == "Project";
}

bool OrraNSTreeController::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                        const QModelIndex& parent) {
  // Without a drop_ handler, every drop fails.
  if (!canDropMimeData(data, action, row, column, parent) || !drop_) return false;
  return drop_(data, parent);
}

// Drops may move or copy, while drags from this list only move.
Qt::DropActions OrraNSTreeController::supportedDropActions() const { return Qt::MoveAction | Qt::CopyAction; }

Qt::DropActions OrraNSTreeController::supportedDragActions() const { return Qt::MoveAction; }
