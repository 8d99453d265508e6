#pragma once

#include <map>
#include <string>

#include "videotools/containers/QTDataBinary.h"

// Raw bytes in which child boxes are found by their codes.
class QTDataMap : public QTDataBinary {
 public:
  QTDataMap(const char* name, int n) : QTDataBinary(name, n) {}
  ~QTDataMap() override;
  void assign(unsigned char* data) override;
  const char* getString() override { return format("DataMap"); }
  bool containsMapItem(const char* key) override;
  AtomQT* getMapItem(const char* key) override;
  virtual void parseItems() = 0;

  // First place where the four bytes equal the code, anywhere in the data;
  // sets the box size from the 4 bytes before it. Null (size 0) when absent.
  unsigned char* findBox(const char* code, unsigned int* boxSize);

 protected:
  // Feeds a child atom the bytes of the box found at body, bounded by the box
  // and by the end of the data, and stores it under the key.
  void readChild(const char* key, AtomQT* child, unsigned char* body, unsigned int boxSize);

  std::map<std::string, AtomQT*> children;
};
