#pragma once

#include "videotools/containers/QTDataMap.h"

// The extension of an H.264 sample description, holding "avcC" and "pasp".
class QTDataAVC1 : public QTDataMap {
 public:
  QTDataAVC1(const char* name, int n) : QTDataMap(name, n) {}
  const char* getString() override { return format("AVC1"); }
  void parseItems() override;
};
