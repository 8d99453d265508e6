// Source-list nodes that stand for events, projects, devices and the sections.
#include "src/project/src/models/ChildNode.h"

#include "platform/cocoa/MainThread.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraProject.h"

// The title is set empty before observing begins. shared_from_this() in startObserving needs the
// owning Ptr, so it cannot run in the constructor.
ChildNode::Ptr ChildNode::create() {
  Ptr node(new ChildNode());
  node->setNodeTitle(QString());
  node->setLeaf(false);
  node->startObserving();
  return node;
}

ChildNode::Ptr ChildNode::createLeaf() {
  Ptr node = create();
  node->setLeaf(true);
  return node;
}

// Copies and rebuilt trees are made through create(), so they are ChildNodes and observe title
// edits too.
BaseNode::Ptr ChildNode::makeNode() const { return create(); }

// A token of 0 means no observer was added.
ChildNode::~ChildNode() {
  if (observer_) NotificationCenter::defaultCenter().removeObserver(observer_);
}

void ChildNode::startObserving() {
  // The closure holds the node weakly, so the notification center does not keep it alive. Once the
  // node is freed, lock() fails and the edit is dropped.
  std::weak_ptr<ChildNode> weak = std::static_pointer_cast<ChildNode>(shared_from_this());
  observer_ = NotificationCenter::defaultCenter().addObserver(
      OrraTreeBrowserUpdateNotification, [weak](const Notification& n) {
        // Only title edits concern a node; decided from the notification
        // alone, so no node is read off the main thread.
        int type = n.userInfo.value(kActionTypeKey).toInt();
        if (!n.userInfo.contains(kTheOrraObjectKey) ||
            (type != INFO_ORRA_EVENT_TITLE_UPDATE && type != INFO_ORRA_PROJECT_TITLE_UPDATE)) {
          return;
        }
        if (MainThread::isMainThread()) {
          if (auto node = weak.lock()) node->updateNode(n);
          return;
        }
        // The notification is captured by value, so it outlives the poster's call.
        MainThread::post([weak, n] {
          if (auto node = weak.lock()) node->updateNode(n);
        });
      });
}

// description and text join the copied and exported keys. orraId and the device are not keys, so
// copy() and dictionaryRepresentation() leave them out.
QStringList ChildNode::mutableKeys() const {
  return BaseNode::mutableKeys() << QStringLiteral("description") << QStringLiteral("text");
}

QVariant ChildNode::valueForKey(const QString& key) {
  if (key == "description") return description_;
  if (key == "text") return text_;
  return BaseNode::valueForKey(key);
}

void ChildNode::setValueForKey(const QString& key, const QVariant& value) {
  if (key == "description") {
    description_ = value.toString();
  } else if (key == "text") {
    text_ = value.toString();
  } else {
    BaseNode::setValueForKey(key, value);
  }
}

// An event edit applies only to an event node that is not also a project node. Example: a node
// with orraId 5 takes the text of an edit for event 5. A missing text key gives an empty title.
void ChildNode::updateNode(const Notification& notification) {
  const QVariantMap& info = notification.userInfo;
  if (!info.contains(kTheOrraObjectKey) || !info.contains(kActionTypeKey)) return;
  int type = info.value(kActionTypeKey).toInt();
  auto object = info.value(kTheOrraObjectKey).value<std::shared_ptr<StoredRecord>>();
  QString text = info.value(kTheTextKey).toString();
  if (auto event = std::dynamic_pointer_cast<OrraEvent>(object)) {
    if (type == INFO_ORRA_EVENT_TITLE_UPDATE && isEventNode() && !isProjectNode() && orraId_.isValid() &&
        orraId_.toInt() == event->orraEventId().toInt()) {
      setNodeTitle(text);
    }
  } else if (auto project = std::dynamic_pointer_cast<OrraProject>(object)) {
    if (type == INFO_ORRA_PROJECT_TITLE_UPDATE && isProjectNode() && orraId_.isValid() &&
        orraId_.toInt() == project->orraProjectId().toInt()) {
      setNodeTitle(text);
    }
  }
}
