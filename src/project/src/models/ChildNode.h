#pragma once

#include <QString>
#include <QVariant>
#include <memory>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/models/BaseNode.h"

class OrraDevice;

// The node the source list makes: a description, a text store and the key of
// what it stands for (event, project or device key; none for a section). It
// follows the title edits the model announces. Title edits posted on another
// thread are applied on the main thread in the order they came; a node gone
// by then is skipped.
class ChildNode : public BaseNode {
 public:
  using Ptr = std::shared_ptr<ChildNode>;

  // Empty title, "- empty description -", observing title edits.
  static Ptr create();
  static Ptr createLeaf();
  ~ChildNode() override;

  QVariant orraId() const { return orraId_; }
  void setOrraId(const QVariant& id) { orraId_ = id; }
  QString description() const { return description_; }
  void setDescription(const QString& description) { description_ = description; }
  QString text() const { return text_; }
  void setText(const QString& text) { text_ = text; }
  // The device a device node stands for: where eject finds its mount point
  // and device number.
  std::shared_ptr<OrraDevice> device() const { return device_; }
  void setDevice(const std::shared_ptr<OrraDevice>& device) { device_ = device; }

  QStringList mutableKeys() const override;
  QVariant valueForKey(const QString& key) override;
  void setValueForKey(const QString& key, const QVariant& value) override;

  // Follows an event or project title edit ("OrraTreeBrowserUpdateNotification").
  void updateNode(const Notification& notification);

 protected:
  ChildNode() = default;
  BaseNode::Ptr makeNode() const override;

 private:
  void startObserving();

  QString description_ = QStringLiteral("- empty description -");
  QString text_;
  QVariant orraId_;
  std::shared_ptr<OrraDevice> device_;
  NotificationCenter::Token observer_ = 0;
};
