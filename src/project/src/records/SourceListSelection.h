#pragma once

#include <QString>
#include <QVariant>
#include <functional>

// What the source list has selected, as the model's edit handling needs it:
// the node's kind ("Event", "Project", or "Device" for any other node or
// none) and its orra id. The window layer installs the provider.
class SourceListSelection {
 public:
  struct Node {
    QString kind = QStringLiteral("Device");
    QVariant orraId;
  };

  static void setProvider(std::function<Node()> provider);
  static Node current();
};
