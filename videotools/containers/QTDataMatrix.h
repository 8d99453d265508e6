/*
 * A matrix field of N bytes: assign ignores the bytes, and only a fixed label is printed.
 */
#pragma once

#include "videotools/containers/QTDataItem.h"

class QTDataMatrix : public QTDataItem {
 public:
  QTDataMatrix(const char* name, int n) : QTDataItem(name, n) {}
  void assign(unsigned char*) override {}
  const char* getString() override { return format("Matrix Structure"); }
};
