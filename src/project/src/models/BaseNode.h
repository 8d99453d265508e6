#pragma once

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

// A node of the source-list tree: a title, ordered children, a leaf flag, an
// icon, a location text, the two kind flags, a date and an availability
// flag. A leaf answers itself as its only child; the tree models stop at the
// leaf flag. Nodes live on the main thread.
class BaseNode : public std::enable_shared_from_this<BaseNode> {
 public:
  using Ptr = std::shared_ptr<BaseNode>;
  using List = QList<Ptr>;

  // "BaseNode Untitled", no children, not a leaf.
  static Ptr create();
  static Ptr createLeaf();
  virtual ~BaseNode();
  BaseNode(const BaseNode&) = delete;
  BaseNode& operator=(const BaseNode&) = delete;

  QString nodeTitle() const { return nodeTitle_; }
  void setNodeTitle(const QString& title);
  // A leaf's list holds the leaf itself.
  List children();
  bool isLeaf() const { return isLeaf_; }
  void setLeaf(bool leaf);
  QIcon nodeIcon() const { return nodeIcon_; }
  void setNodeIcon(const QIcon& icon);
  QString urlString() const { return urlString_; }
  void setURL(const QString& url);
  bool isProjectNode() const { return isProjectNode_; }
  void setProjectNode(bool v) { isProjectNode_ = v; }
  bool isEventNode() const { return isEventNode_; }
  void setEventNode(bool v) { isEventNode_ = v; }
  QDateTime nodeDate() const { return nodeDate_; }
  void setNodeDate(const QDateTime& date) { nodeDate_ = date; }
  bool isOnline() const { return isOnline_; }
  void setIsOnline(bool v);
  void setChildren(const List& children);

  // The node whose children list holds this one (null at the top).
  BaseNode* parentNode() const { return parent_; }
  // Children of a group, for the tree model (a leaf has none here).
  const List& childNodes() const { return children_; }
  void insertChild(int row, const Ptr& child);
  Ptr takeChild(int row);
  // Told when the title, icon or availability changes (the tree model that
  // holds the node); none when the node is in no model.
  void setChangeHandler(std::function<void(BaseNode*)> handler) { changed_ = std::move(handler); }

  // Keys copied, exported and rebuilt.
  virtual QStringList mutableKeys() const;
  virtual QVariant valueForKey(const QString& key);
  virtual void setValueForKey(const QString& key, const QVariant& value);
  // A null "isLeaf" clears the flag.
  void setNilValueForKey(const QString& key);
  // A new node of the same class with the keys' values (children and icon shared).
  Ptr copy();
  QVariantMap dictionaryRepresentation();
  void initWithDictionary(const QVariantMap& dictionary);

  Ptr parentFromArray(const List& array);
  // Positions from the array down to this node; empty when not found.
  QList<int> indexPathInArray(const List& array);
  bool isDescendantOfNodes(const List& nodes);
  bool isDescendantOfOrOneOfNodes(const List& nodes);
  List groupChildren() const;
  List allChildLeafs() const;
  List descendants() const;
  void removeObjectFromChildren(const BaseNode* node);
  bool isDraggable() const;
  int compare(const BaseNode& other) const;

 protected:
  BaseNode() = default;
  virtual Ptr makeNode() const;

 private:
  QString nodeTitle_ = QStringLiteral("BaseNode Untitled");
  List children_;
  bool isLeaf_ = false;
  QIcon nodeIcon_;
  QString urlString_;
  bool isProjectNode_ = false;
  bool isEventNode_ = false;
  QDateTime nodeDate_;
  bool isOnline_ = false;
  BaseNode* parent_ = nullptr;
  std::function<void(BaseNode*)> changed_;
};

Q_DECLARE_METATYPE(BaseNode::Ptr)
