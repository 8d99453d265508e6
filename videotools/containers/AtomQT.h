#pragma once

#include "videotools/containers/QTDataList.h"

class VDPacketQT;

// A parsed atom: an ordered list of items, read incrementally. The reader
// asks getNextReadSize(), hands exactly that many bytes to assign(), and
// repeats until the answer is below 1.
class AtomQT {
 public:
  explicit AtomQT(VDPacketQT* packet);
  virtual ~AtomQT();
  AtomQT(const AtomQT&) = delete;
  AtomQT& operator=(const AtomQT&) = delete;

  virtual int getNextReadSize();
  virtual void assign(int length, unsigned char* data);
  virtual const char* getDescription() = 0;
  virtual QTDataItem* getTableItem(int i, const char* name);
  virtual int getTableItemCount();
  virtual QTDataItem* getMapItem(const char* key, const char* name);
  virtual bool containsMapItem(const char* key);
  virtual AtomQT* getMapItem(const char* key);
  virtual bool containsItem(const char* name);
  virtual bool containsTableItem(int i, const char* name);
  // True for atoms whose children follow their header (no items).
  virtual bool isContainer() { return false; }
  // True when the atom's items end before its last byte on purpose and the
  // rest is to be walked as child atoms.
  virtual bool continuesWithChildren() { return false; }

  QTDataItem* getItem(const char* name) { return items.get(name); }
  QTDataList& getItems() { return items; }
  VDPacketQT* getPacket() const { return packet; }

  // Content bytes the atom may consume (-1: unknown) and bytes handed so far.
  void setLimit(long long bytes) { limit = bytes; }
  long long getLimit() const { return limit; }
  long long getBytesAssigned() const { return assigned; }

 protected:
  QTDataList items;
  VDPacketQT* packet;
  int32_t nextItem = 0;
  long long limit = -1;
  long long assigned = 0;
};
