#pragma once

#include <cstdint>

class AtomQT;

// One named, typed field of an atom. An item says how many bytes it needs
// next (getSize), decodes them (assign) and prints or converts itself.
class QTDataItem {
 public:
  QTDataItem(const char* name, int size);
  virtual ~QTDataItem();
  QTDataItem(const QTDataItem&) = delete;
  QTDataItem& operator=(const QTDataItem&) = delete;

  virtual bool isComplete() { return true; }
  virtual void assign(unsigned char* data) = 0;
  virtual const char* getString() = 0;
  virtual operator unsigned int();
  virtual operator int();
  virtual operator unsigned long long();
  virtual operator long long();
  virtual operator double();
  virtual operator const char*();
  virtual int getTableItemCount();
  virtual AtomQT* getTableItem(int i);
  virtual bool containsMapItem(const char* key);
  virtual AtomQT* getMapItem(const char* key);

  int getSize() const { return size; }
  const char* getName() const { return name; }
  // Formats into the item's own text, cut as the dumps expect.
  const char* format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // Bytes of the enclosing atom from the start of the next piece handed to
  // this item to the atom's end; -1 when unknown. Items that size an
  // allocation from the data check against it.
  void setRemaining(long long bytes) { remaining = bytes; }

 protected:
  const char* name;
  int32_t size;
  char* text = nullptr;
  long long remaining = -1;
};

// Largest allocation an item makes from data whose atom bound is unknown.
constexpr long long kQTUnboundedLimit = 1 << 24;
