/*
 * N reserved bytes: assign ignores them, and the field always prints "reserved".
 */
#pragma once

#include "videotools/containers/QTDataItem.h"

class QTDataReserved : public QTDataItem {
 public:
  explicit QTDataReserved(int n) : QTDataItem("reserved", n) {}
  void assign(unsigned char*) override {}
  const char* getString() override { return format("reserved"); }
};
