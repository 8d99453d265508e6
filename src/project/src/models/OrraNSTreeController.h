#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>
#include <functional>

#include "src/project/src/models/ChildNode.h"

class QMimeData;

// The source list's tree model: its content is the three sections with their
// nodes; a node's leaf flag ends the tree. Lookups answer model indexes (the
// tree nodes) or the nodes themselves (the content). Main thread only.
class OrraNSTreeController : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Role {
    NodeTypeRole = Qt::UserRole + 1,  // "Event", "Project" or "Device"
    OrraIdRole,
    UrlRole,
    DateRole,
    OnlineRole,
    SectionRole,    // a special group (section header)
    SeparatorRole,  // neither icon nor title
  };

  // The source-list icons, chosen at display time.
  struct Icons {
    QIcon event, eventOffline, project, deviceAVCHDCamera, harddrive, iPhone;
  };

  explicit OrraNSTreeController(QObject* parent = nullptr);
  ~OrraNSTreeController() override;

  void setIcons(const Icons& icons) { icons_ = icons; }
  // Whether a node's title may be edited in place now.
  void setCanEdit(std::function<bool(const BaseNode&)> canEdit) { canEdit_ = std::move(canEdit); }
  // An in-place edit ended with this text.
  void setRenameHandler(std::function<void(const QModelIndex&, const QString&)> rename) {
    rename_ = std::move(rename);
  }
  // A drop of OrraMediaItemsDropType onto a node; answers whether it was taken.
  void setDropHandler(std::function<bool(const QMimeData*, const QModelIndex&)> drop) { drop_ = std::move(drop); }

  // The top-level nodes (the sections).
  const BaseNode::List& contents() const { return root_->childNodes(); }
  BaseNode* nodeForIndex(const QModelIndex& index) const;
  ChildNode::Ptr childNode(const QModelIndex& index) const;
  QModelIndex indexForNode(const BaseNode* node) const;

  // Inserts at a row of the parent (the end when row < 0).
  QModelIndex insertNode(const QModelIndex& parent, int row, const BaseNode::Ptr& node);
  // Inserts where the date order puts it: after every sibling of the same or
  // an earlier date, as a stable re-sort after appending would.
  QModelIndex insertSorted(const QModelIndex& parent, const BaseNode::Ptr& node);
  bool removeNode(const QModelIndex& index);
  // Every level sorted by node date, ascending; equal dates keep their order.
  void rearrangeObjects();

  QList<QModelIndex> rootNodes() const;
  QModelIndex nodeAtIndexPath(const QList<int>& path) const;
  QList<int> indexPath(const QModelIndex& index) const;
  QList<QModelIndex> flattenedNodes() const;
  BaseNode::List flattenedContent() const;
  QModelIndex treeNodeForObject(const BaseNode* node) const;

  // A section: titled "EVENTS LIBRARY" or "PROJECTS LIBRARY", or "DEVICES" without icon.
  static bool isSpecialGroup(const BaseNode& node);
  static QString nodeType(const BaseNode& node);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;

 private:
  void attach(BaseNode* node);
  void detach(BaseNode* node);
  void flatten(const QModelIndex& parent, QList<QModelIndex>& out) const;
  QIcon iconFor(const BaseNode& node) const;

  BaseNode::Ptr root_;
  Icons icons_;
  std::function<bool(const BaseNode&)> canEdit_;
  std::function<void(const QModelIndex&, const QString&)> rename_;
  std::function<bool(const QMimeData*, const QModelIndex&)> drop_;
};
