/*
 * Copies N bytes, with N capped at 255 by the constructor, into a 256-byte array and ends them
 * with 0. getString therefore prints at most N characters.
 */
#pragma once

#include <cstring>

#include "videotools/containers/QTDataItem.h"

// N characters (at most 255), kept with a terminating 0.
class QTDataString : public QTDataItem {
 public:
  QTDataString(const char* name, int n) : QTDataItem(name, n > 255 ? 255 : n) { chars[0] = '\0'; }
  void assign(unsigned char* data) override {
    memcpy(chars, data, size);
    chars[size] = '\0';
  }
  const char* getString() override { return chars; }

 private:
  char chars[256];
};
