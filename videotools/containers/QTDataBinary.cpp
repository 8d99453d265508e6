// An atom item of raw bytes of a fixed length.
#include "videotools/containers/QTDataBinary.h"

#include <cstring>

QTDataBinary::QTDataBinary(const char* name, int n) : QTDataItem(name, n < 0 ? 0 : n) {
  dataSize = size;
  buffer = new unsigned char[dataSize > 0 ? dataSize : 1]();
}

QTDataBinary::~QTDataBinary() { delete[] buffer; }

void QTDataBinary::assign(unsigned char* data) { memcpy(buffer, data, dataSize); }
