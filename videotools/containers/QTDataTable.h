/*
 * Reads a counted table one request at a time. The first request is the 4-byte count; readCount
 * then checks it against the room left and makes one T per entry. Each later request feeds the
 * current entry the bytes it asked for. settle skips entries that need nothing and sets size to
 * the next need, so size tells the caller what to deliver; once every entry is done, it sets
 * complete and size 0. The table owns its entries and deletes them.
 */
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "videotools/containers/AtomQT.h"
#include "videotools/containers/QTDataInt.h"
#include "videotools/core/VDException.h"

class VDPacketQT;

// A 4-byte entry count followed by that many entries, each an atom of class
// T read by the same incremental protocol, one entry per request.
template <class T>
class QTDataTable : public QTDataItem {
 public:
  QTDataTable(const char* name, VDPacketQT* owner) : QTDataItem(name, 4), packet(owner) {}
  ~QTDataTable() override {
    for (T* entry : entries) delete entry;
  }

  bool isComplete() override { return complete; }

  void assign(unsigned char* data) override {
    if (count == -1) {
      readCount(data, remaining < 0 ? -1 : remaining - 4);
      return;
    }
    T* entry = entries[current];
    // An entry's limit is set only before its first byte, to the bytes then left in the table.
    if (entry->getBytesAssigned() == 0) entry->setLimit(remaining);
    entry->assign(size, data);
    settle();
  }

  const char* getString() override { return dump(); }
  int getTableItemCount() override { return static_cast<int>(entries.size()); }
  AtomQT* getTableItem(int i) override { return entries[i]; }
  int getCount() const { return count; }

 protected:
  // Reads the count and makes the entries, once the count is known to fit
  // the bytes left in the atom (room; -1 when unknown).
  void readCount(unsigned char* data, long long room) {
    unsigned long long raw = qtReadBigEndian(data, 4);
    if (raw > 0x7FFFFFFFULL) throw VDException("Table entry count exceeds its atom");
    T probe(packet);
    long long entryBytes = probe.getNextReadSize();
    // A fresh probe gives the size of one entry's first read, at least 1. For count 1000, 8 bytes
    // per entry and room 4000, 8000 is greater than 4000, so it throws.
    if (entryBytes < 1) entryBytes = 1;
    long long bound = room < 0 ? kQTUnboundedLimit : room;
    if (static_cast<long long>(raw) * entryBytes > bound) throw VDException("Table entry count exceeds its atom");
    count = static_cast<int32_t>(raw);
    current = 0;
    entries.reserve(count);
    for (int i = 0; i < count; i++) entries.push_back(new T(packet));
    settle();
  }

  void settle() {
    while (current < count) {
      int need = entries[current]->getNextReadSize();
      if (need != 0) {
        size = need;
        return;
      }
      current++;
    }
    complete = true;
    size = 0;
  }

  const char* dump() {
    std::string out;
    for (size_t i = 0; i < entries.size(); i++) {
      char piece[64];
      snprintf(piece, sizeof(piece), "\n  Item %i : ", static_cast<int>(i));
      // The text stays under 5000 characters; any piece that would pass that limit is dropped.
      if (out.size() + strlen(piece) >= 5000) break;
      out += piece;
      QTDataList& list = entries[i]->getItems();
      for (int k = 0; k < list.count(); k++) {
        QTDataItem* item = list.at(k);
        std::string part = std::string(" ") + item->getName() + " = " + item->getString() + " ";
        if (out.size() + part.size() < 5000) out += part;
      }
    }
    return format("%s", out.c_str());
  }

  int32_t count = -1;
  std::vector<T*> entries;
  int32_t current = -1;
  bool complete = false;
  VDPacketQT* packet;
};
