/*
 * Consumes count fields of length bytes each but keeps at most 20 of them, each cut to 254
 * characters and terminated; a negative count becomes 0. For length 300 and count 3, it consumes
 * 900 bytes and keeps three 254-character strings. getEntry returns an empty string for indices
 * outside 0 to 19.
 */
#pragma once

#include <cstring>

#include "videotools/containers/QTDataItem.h"

// C strings of L characters each; the first 20 are kept.
class QTDataStringArray : public QTDataItem {
 public:
  static constexpr int kMaxStrings = 20;
  static constexpr int kMaxLength = 254;

  QTDataStringArray(const char* name, int length, int count)
      : QTDataItem(name, length * (count < 0 ? 0 : count)), stringLength(length), stringCount(count < 0 ? 0 : count) {
    memset(strings, 0, sizeof(strings));
  }
  void assign(unsigned char* data) override {
    int keep = stringCount < kMaxStrings ? stringCount : kMaxStrings;
    int length = stringLength < kMaxLength ? stringLength : kMaxLength;
    for (int i = 0; i < keep; i++) {
      memcpy(strings[i], data + i * stringLength, length);
      strings[i][length] = '\0';
    }
  }
  const char* getString() override { return format("%i strings (%s)", stringCount, strings[0]); }
  int getCount() const { return stringCount; }
  const char* getEntry(int i) const { return i >= 0 && i < kMaxStrings ? strings[i] : ""; }

 private:
  int stringLength;
  int stringCount;
  char strings[kMaxStrings][kMaxLength + 1];
};
