#pragma once

#include "videotools/containers/QTDataBinary.h"

// A length field of W bytes followed by that many bytes of data.
class QTDataSizedBinary : public QTDataBinary {
 public:
  QTDataSizedBinary(const char* name, int lengthWidth);
  bool isComplete() override { return step == 2; }
  void assign(unsigned char* data) override;

 private:
  int32_t step = 0;
};
