// An atom's items in file order, also found by name.
#include "videotools/containers/QTDataList.h"

#include "videotools/core/VDException.h"

QTDataList::~QTDataList() {
  // Items are deleted through ordered alone, because byName only aliases them.
  for (QTDataItem* item : ordered) delete item;
}

QTDataList& QTDataList::add(QTDataItem* item) {
  ordered.push_back(item);
  // A repeated name stays in ordered and is still deleted, but lookups by name find the latest.
  byName[item->getName()] = item;
  return *this;
}

QTDataItem* QTDataList::get(const char* name) const {
  auto found = byName.find(name);
  if (found == byName.end()) throw VDException::format("QTDataList: No Such Item - %s", name);
  return found->second;
}

bool QTDataList::contains(const char* name) const { return byName.count(name) != 0; }

unsigned int QTDataList::getValue(const char* name) const {
  auto found = byName.find(name);
  // A missing name yields 0 instead of throwing, so it cannot be told apart from a stored 0.
  return found == byName.end() ? 0 : static_cast<unsigned int>(*found->second);
}
