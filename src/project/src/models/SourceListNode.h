#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// What the main window reads of a source-list node: its kind as Utilities::nodeType
// names it ("Event", "Project", else "Device"), key, address and title.
// A copy made from the source list's selected row.
struct SourceListNode {
  QString nodeType = QStringLiteral("Device");
  QVariant orraId;      // invalid: the node has no key
  QString urlString;    // empty: the node has no address
  QString title;
  QDateTime date;
  bool isLeaf = true;
};
