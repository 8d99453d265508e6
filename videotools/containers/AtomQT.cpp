// A parsed atom's items: incremental assignment and lookup of items, tables and child boxes.
#include "videotools/containers/AtomQT.h"

#include "videotools/core/VDException.h"

AtomQT::AtomQT(VDPacketQT* owner) : packet(owner) {}

AtomQT::~AtomQT() = default;

// Sums item sizes from nextItem on and stops after the first incomplete item, so the reader asks
// for exactly what one assign call can take; returns 0 once every item is read.
int AtomQT::getNextReadSize() {
  // A run of fixed items plus at most one item that reads in steps.
  int total = 0;
  for (int i = nextItem; i < items.count(); i++) {
    QTDataItem* item = items.at(i);
    total += item->getSize();
    if (!item->isComplete()) break;
  }
  return total;
}

// Feeds the bytes to items in order from nextItem; an item that was incomplete ends the call, and
// nextItem passes it only if it became complete.
void AtomQT::assign(int length, unsigned char* data) {
  int offset = 0;
  int i = nextItem;
  while (i < items.count()) {
    QTDataItem* item = items.at(i);
    bool wasComplete = item->isComplete();
    // Each item learns how many of the atom's bytes remain from its own start, or -1 when no limit
    // is set.
    item->setRemaining(limit < 0 ? -1 : limit - (assigned + offset));
    item->assign(data + offset);
    offset += item->getSize();
    if (!wasComplete) {
      if (item->isComplete()) i++;
      break;
    }
    i++;
  }
  nextItem = i;
  assigned += length;
}

QTDataItem* AtomQT::getTableItem(int i, const char* name) {
  return items.get("table")->getTableItem(i)->getItem(name);
}

int AtomQT::getTableItemCount() { return items.get("table")->getTableItemCount(); }

QTDataItem* AtomQT::getMapItem(const char* key, const char* name) {
  AtomQT* child = items.get("map")->getMapItem(key);
  if (child == nullptr) throw VDException::format("QTDataList: No Such Item - %s", key);
  return child->getItem(name);
}

// A lookup that throws VDException counts as absent.
bool AtomQT::containsMapItem(const char* key) {
  try {
    return items.contains("map") && items.get("map")->containsMapItem(key);
  } catch (const VDException&) {
    return false;
  }
}

AtomQT* AtomQT::getMapItem(const char* key) { return items.get("map")->getMapItem(key); }

bool AtomQT::containsItem(const char* name) { return items.contains(name); }

// The table's existence and the index range are checked before the entry is asked.
bool AtomQT::containsTableItem(int i, const char* name) {
  if (!items.contains("table")) return false;
  QTDataItem* table = items.get("table");
  if (i < 0 || i >= table->getTableItemCount()) return false;
  return table->getTableItem(i)->containsItem(name);
}
