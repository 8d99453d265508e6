#pragma once

#include <cstdint>

// One unit handed to an outside movie writer: an access unit of
// length-prefixed NAL units (type 1) or a header box such as "avcC" (type 2).
class QTIPacket {
 public:
  static constexpr int kAccessUnit = 1;
  static constexpr int kHeaderBox = 2;

  QTIPacket(int userValue, int type, const char* fourcc);
  virtual ~QTIPacket();
  QTIPacket(const QTIPacket&) = delete;
  QTIPacket& operator=(const QTIPacket&) = delete;

  // Appends bytes, growing the buffer to twice what is needed when short.
  void append(int length, const unsigned char* bytes);
  void setOrder(int presentationIndex, int aux, bool key);

  int32_t type;
  int32_t userValue;
  int32_t size = 0;
  unsigned char* data = nullptr;
  int32_t capacity = 0;
  char fourcc[5] = {0};
  int32_t order = 0;
  int32_t auxValue = 0;
  bool keyFrame = false;
};
