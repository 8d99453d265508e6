// The generic source-list node and its tree utilities.
#include "src/project/src/models/BaseNode.h"

#include <QDir>

// The constructor is protected, so the node is made with plain new rather than make_shared;
// setLeaf(false) also empties the children list through setChildren.
BaseNode::Ptr BaseNode::create() {
  Ptr node(new BaseNode());
  node->setLeaf(false);
  return node;
}

// setLeaf(true) runs after create(), so the leaf starts with an empty children list as well.
BaseNode::Ptr BaseNode::createLeaf() {
  Ptr node = create();
  node->setLeaf(true);
  return node;
}

// Only children whose parent pointer still names this node are detached. A child kept alive by
// another owner is left without a pointer to a freed parent.
BaseNode::~BaseNode() {
  for (const Ptr& child : children_) {
    if (child->parent_ == this) child->parent_ = nullptr;
  }
}

// This is the virtual factory that copy() and initWithDictionary() build through, so a subclass
// gets nodes of its own class back.
BaseNode::Ptr BaseNode::makeNode() const { return Ptr(new BaseNode()); }

// children() answers with shared_from_this(), so the node must be owned by a shared_ptr, as
// create() ensures.
BaseNode::List BaseNode::children() {
  // Kept as a flag, not stored: a stored self-reference would never be freed.
  if (isLeaf_) return {shared_from_this()};
  return children_;
}

// Children are emptied even when the flag does not change. Call setLeaf before setChildren, never
// after.
void BaseNode::setLeaf(bool leaf) {
  isLeaf_ = leaf;
  setChildren({});
}

// The handler is told on every call, even when the title is the same.
void BaseNode::setNodeTitle(const QString& title) {
  nodeTitle_ = title;
  if (changed_) changed_(this);
}

void BaseNode::setIsOnline(bool v) {
  isOnline_ = v;
  if (changed_) changed_(this);
}

// The icons are compared by cacheKey, so setting the same icon again sends no change notice.
void BaseNode::setNodeIcon(const QIcon& icon) {
  if (icon.cacheKey() == nodeIcon_.cacheKey()) return;
  nodeIcon_ = icon;
  if (changed_) changed_(this);
}

// The location text sends no change notice.
void BaseNode::setURL(const QString& url) {
  if (url == urlString_) return;
  urlString_ = url;
}

// Old children are detached, then the new ones take this node as parent. Entries equal to this
// node are skipped, so a leaf's children() passed back gives an empty list.
void BaseNode::setChildren(const List& children) {
  for (const Ptr& child : children_) {
    if (child->parent_ == this) child->parent_ = nullptr;
  }
  children_.clear();
  for (const Ptr& child : children) {
    if (child.get() == this) continue;  // a leaf's own entry
    child->parent_ = this;
    children_.append(child);
  }
}

// There is no leaf check here. The row goes straight to QList::insert, so it must lie between 0
// and the child count.
void BaseNode::insertChild(int row, const Ptr& child) {
  child->parent_ = this;
  children_.insert(row, child);
}

// takeAt needs a valid row. A child whose parent pointer names another node keeps it.
BaseNode::Ptr BaseNode::takeChild(int row) {
  Ptr child = children_.takeAt(row);
  if (child->parent_ == this) child->parent_ = nullptr;
  return child;
}

QStringList BaseNode::mutableKeys() const {
  return {QStringLiteral("nodeTitle"), QStringLiteral("isLeaf"), QStringLiteral("children"),
          QStringLiteral("nodeIcon"), QStringLiteral("urlString")};
}

// A null icon or location gives an invalid QVariant. dictionaryRepresentation() drops such values,
// and setValueForKey() turns them into setNilValueForKey().
QVariant BaseNode::valueForKey(const QString& key) {
  if (key == "nodeTitle") return nodeTitle_;
  if (key == "isLeaf") return isLeaf_;
  if (key == "children") return QVariant::fromValue(children());
  if (key == "nodeIcon") return nodeIcon_.isNull() ? QVariant() : QVariant::fromValue(nodeIcon_);
  if (key == "urlString") return urlString_.isNull() ? QVariant() : QVariant(urlString_);
  return {};
}

// Unlike setLeaf and setNodeTitle, "isLeaf" and "nodeTitle" are stored directly. Children are not
// cleared and no change notice is sent. "children" is ignored while the node is a leaf, so
// "isLeaf" must be set first.
void BaseNode::setValueForKey(const QString& key, const QVariant& value) {
  if (!value.isValid()) {
    setNilValueForKey(key);
    return;
  }
  if (key == "nodeTitle") {
    nodeTitle_ = value.toString();
  } else if (key == "isLeaf") {
    isLeaf_ = value.toBool();
  } else if (key == "children") {
    if (!isLeaf_) setChildren(value.value<List>());
  } else if (key == "nodeIcon") {
    setNodeIcon(value.value<QIcon>());
  } else if (key == "urlString") {
    setURL(value.toString());
  }
}

// "children" has no nil case and keeps its list.
void BaseNode::setNilValueForKey(const QString& key) {
  if (key == "isLeaf") {
    isLeaf_ = false;
  } else if (key == "nodeTitle") {
    nodeTitle_.clear();
  } else if (key == "nodeIcon") {
    nodeIcon_ = QIcon();
  } else if (key == "urlString") {
    urlString_.clear();
  }
}

// The children are the same objects as the original's. setChildren on the copy points their parent
// at the copy. For a leaf, the "children" value {this} is skipped, because the copy is already a
// leaf.
BaseNode::Ptr BaseNode::copy() {
  Ptr node = makeNode();
  node->setLeaf(false);
  // The leaf flag first: it decides what "children" means.
  node->setValueForKey(QStringLiteral("isLeaf"), isLeaf_);
  for (const QString& key : mutableKeys()) {
    if (key != "isLeaf") node->setValueForKey(key, valueForKey(key));
  }
  return node;
}

// Example: a group holding two leaves gives nodeTitle, isLeaf false and a "children" list of two
// nested maps. The leaves' maps carry no "children" key.
QVariantMap BaseNode::dictionaryRepresentation() {
  QVariantMap map;
  for (const QString& key : mutableKeys()) {
    if (key == "children") {
      if (isLeaf_) continue;
      QVariantList list;
      for (const Ptr& child : children_) list.append(child->dictionaryRepresentation());
      map.insert(key, list);
      continue;
    }
    QVariant value = valueForKey(key);
    if (value.isValid()) map.insert(key, value);
  }
  return map;
}

// A missing "isLeaf" reads as false. Other missing keys keep their current values. Children are
// rebuilt through makeNode, so a subclass's extra keys are read back as well.
void BaseNode::initWithDictionary(const QVariantMap& dictionary) {
  setLeaf(dictionary.value(QStringLiteral("isLeaf")).toBool());
  for (const QString& key : mutableKeys()) {
    if (key == "isLeaf" || !dictionary.contains(key)) continue;
    if (key == "children") {
      if (isLeaf_) continue;
      List rebuilt;
      for (const QVariant& child : dictionary.value(key).toList()) {
        Ptr node = makeNode();
        node->initWithDictionary(child.toMap());
        rebuilt.append(node);
      }
      setChildren(rebuilt);
      continue;
    }
    setValueForKey(key, dictionary.value(key));
  }
}

// The search is depth first. It returns null when this node is itself a top-level entry or is not
// found.
BaseNode::Ptr BaseNode::parentFromArray(const List& array) {
  for (const Ptr& top : array) {
    if (top.get() == this) return nullptr;
    if (top->isLeaf_) continue;
    for (const Ptr& child : top->children_) {
      if (child.get() == this) return top;
    }
    if (Ptr found = parentFromArray(top->children_)) return found;
  }
  return nullptr;
}

// Each step searches from the roots again. Example: with the array [A,B], B's children [C,D] and
// D's child E, E gives [1,1,0].
QList<int> BaseNode::indexPathInArray(const List& array) {
  QList<int> path;
  Ptr current = shared_from_this();
  for (Ptr parent = parentFromArray(array); parent; parent = current->parentFromArray(array)) {
    int position = -1;
    for (int i = 0; i < parent->children_.size(); ++i) {
      if (parent->children_[i] == current) position = i;
    }
    if (position < 0) return {};
    path.prepend(position);
    current = parent;
  }
  int top = -1;
  for (int i = 0; i < array.size(); ++i) {
    if (array[i] == current) top = i;
  }
  if (top < 0) return {};
  path.prepend(top);
  return path;
}

// The node itself does not count, and leaf entries are skipped.
bool BaseNode::isDescendantOfNodes(const List& nodes) {
  for (const Ptr& node : nodes) {
    if (node->isLeaf_) continue;
    for (const Ptr& d : node->descendants()) {
      if (d.get() == this) return true;
    }
  }
  return false;
}

bool BaseNode::isDescendantOfOrOneOfNodes(const List& nodes) {
  for (const Ptr& node : nodes) {
    if (node.get() == this) return true;
  }
  return isDescendantOfNodes(nodes);
}

BaseNode::List BaseNode::groupChildren() const {
  List groups;
  for (const Ptr& child : children_) {
    if (!child->isLeaf_) groups.append(child);
  }
  return groups;
}

BaseNode::List BaseNode::allChildLeafs() const {
  List leafs;
  for (const Ptr& child : children_) {
    if (child->isLeaf_) {
      leafs.append(child);
    } else {
      leafs.append(child->allChildLeafs());
    }
  }
  return leafs;
}

BaseNode::List BaseNode::descendants() const {
  List all;
  for (const Ptr& child : children_) {
    all.append(child);
    if (!child->isLeaf_) all.append(child->descendants());
  }
  return all;
}

// The search covers only direct children and grandchildren, and only the first match is removed.
void BaseNode::removeObjectFromChildren(const BaseNode* node) {
  for (int i = 0; i < children_.size(); ++i) {
    if (children_[i].get() == node) {
      takeChild(i);
      return;
    }
  }
  for (const Ptr& child : children_) {
    for (int i = 0; i < child->children_.size(); ++i) {
      if (child->children_[i].get() == node) {
        child->takeChild(i);
        return;
      }
    }
  }
}

// A node with an absolute path as its location is never draggable. Otherwise it is draggable only
// when it has an icon.
bool BaseNode::isDraggable() const {
  if (QDir::isAbsolutePath(urlString_) && !urlString_.isEmpty()) return false;
  return !nodeIcon_.isNull();
}

// Titles are compared lowercased, giving a negative, zero or positive result.
int BaseNode::compare(const BaseNode& other) const {
  return nodeTitle_.toLower().compare(other.nodeTitle_.toLower());
}
