#pragma once

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

class OrraDevice;

// The description of one node to add, made on any thread and handed to the
// main thread, which makes the node. Plain values: safe to copy across threads.
class TreeAdditionObj {
 public:
  TreeAdditionObj() = default;
  TreeAdditionObj(const QString& url, const QString& name, bool selectItsParent, bool isEventNode,
                  bool isProjectNode, bool isOnline, const QVariant& theId, const QDateTime& nodeDate,
                  const QIcon& nodeIcon)
      : nodeURL_(url), nodeName_(name), selectItsParent_(selectItsParent), isProjectNode_(isProjectNode),
        isEventNode_(isEventNode), isNodeOnline_(isOnline), orraId_(theId), nodeDate_(nodeDate),
        nodeIcon_(nodeIcon) {}

  // Never filled.
  QList<int> indexPath() const { return indexPath_; }
  QString nodeURL() const { return nodeURL_; }
  QString nodeName() const { return nodeName_; }
  // Carried; the insertion does not act on it.
  bool selectItsParent() const { return selectItsParent_; }
  bool isProjectNode() const { return isProjectNode_; }
  bool isEventNode() const { return isEventNode_; }
  bool isNodeOnline() const { return isNodeOnline_; }
  QVariant orraId() const { return orraId_; }
  QDateTime nodeDate() const { return nodeDate_; }
  QIcon nodeIcon() const { return nodeIcon_; }
  // The device of a device node.
  std::shared_ptr<OrraDevice> device() const { return device_; }
  void setDevice(const std::shared_ptr<OrraDevice>& device) { device_ = device; }

 private:
  QList<int> indexPath_;
  QString nodeURL_;
  QString nodeName_;
  bool selectItsParent_ = false;
  bool isProjectNode_ = false;
  bool isEventNode_ = false;
  bool isNodeOnline_ = false;
  QVariant orraId_;
  QDateTime nodeDate_;
  QIcon nodeIcon_;
  std::shared_ptr<OrraDevice> device_;
};
