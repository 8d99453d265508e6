#pragma once

#include <map>
#include <string>
#include <vector>

#include "videotools/containers/QTDataItem.h"

// The items of one atom in file order, also found by name. Owns them.
class QTDataList {
 public:
  QTDataList() = default;
  ~QTDataList();
  QTDataList(const QTDataList&) = delete;
  QTDataList& operator=(const QTDataList&) = delete;

  QTDataList& add(QTDataItem* item);
  QTDataItem* get(const char* name) const;
  bool contains(const char* name) const;
  unsigned int getValue(const char* name) const;
  int count() const { return static_cast<int>(ordered.size()); }
  QTDataItem* at(int i) const { return ordered[i]; }

 private:
  std::vector<QTDataItem*> ordered;
  std::map<std::string, QTDataItem*> byName;
};
