/*
 * Reads a Pascal string in two passes: size starts at 1 to fetch the length byte and then becomes
 * that length for the characters. A zero length completes at once.
 */
#pragma once

#include <cstring>

#include "videotools/containers/QTDataItem.h"

// A length byte and that many characters (a Pascal string).
class QTDataCountedString : public QTDataItem {
 public:
  explicit QTDataCountedString(const char* name) : QTDataItem(name, 1) { chars[0] = '\0'; }
  bool isComplete() override { return step == 2; }
  void assign(unsigned char* data) override {
    if (step == 0) {
      size = data[0];
      step = size == 0 ? 2 : 1;
    } else if (step == 1) {
      memcpy(chars, data, size);
      chars[size] = '\0';
      step = 2;
    }
  }
  const char* getString() override { return chars; }

 private:
  char chars[256];
  int32_t step = 0;
};
