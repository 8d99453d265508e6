#pragma once

#include "videotools/containers/QTDataItem.h"

// Raw bytes of a fixed length, kept as they are.
class QTDataBinary : public QTDataItem {
 public:
  QTDataBinary(const char* name, int n);
  ~QTDataBinary() override;
  void assign(unsigned char* data) override;
  const char* getString() override { return format("binary"); }
  operator const char*() override { return reinterpret_cast<const char*>(buffer); }
  const unsigned char* getData() const { return buffer; }
  // Bytes held: the size of the data, which a sized item learns as it reads.
  int getDataSize() const { return dataSize; }

 protected:
  unsigned char* buffer = nullptr;
  int32_t dataSize = 0;
};
