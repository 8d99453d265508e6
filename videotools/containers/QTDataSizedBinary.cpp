// An atom item of a length field followed by that many bytes.
#include "videotools/containers/QTDataSizedBinary.h"

#include <cstring>

#include "videotools/containers/QTDataInt.h"
#include "videotools/core/VDException.h"

QTDataSizedBinary::QTDataSizedBinary(const char* name, int lengthWidth) : QTDataBinary(name, 0) {
  size = lengthWidth;
}

void QTDataSizedBinary::assign(unsigned char* data) {
  if (step == 0) {
    long long length = static_cast<long long>(qtReadBigEndian(data, size));
    long long room = remaining < 0 ? kQTUnboundedLimit : remaining - size;
    if (length > room) throw VDException("Data length exceeds its atom");
    delete[] buffer;
    buffer = new unsigned char[length > 0 ? length : 1]();
    dataSize = static_cast<int32_t>(length);
    size = dataSize;
    // A length of 0 leaves the item waiting for 0 bytes, which ends its atom.
    step = 1;
  } else if (step == 1) {
    memcpy(buffer, data, dataSize);
    step = 2;
  }
}
