/*
 * Reads a sample-size atom body. The first request takes 8 bytes, a constant size and a count.
 * When the size is 0, readCount makes one entry per sample, and every later call goes to the
 * table's own assign. Otherwise the count is clamped to the int32 range, and the table marks
 * itself complete with no entries and size 0, so nothing more is requested.
 */
#pragma once

#include "videotools/containers/AtomSampleSize.h"
#include "videotools/containers/QTDataTable.h"

// A constant sample size and a count; per-sample entries follow only when
// the constant size is 0.
class QTDataSampleSizeTable : public QTDataTable<AtomSampleSize> {
 public:
  QTDataSampleSizeTable(const char* name, VDPacketQT* owner) : QTDataTable<AtomSampleSize>(name, owner) { size = 8; }

  void assign(unsigned char* data) override {
    if (count != -1) {
      QTDataTable<AtomSampleSize>::assign(data);
      return;
    }
    sampleSize = static_cast<uint32_t>(qtReadBigEndian(data, 4));
    if (sampleSize == 0) {
      readCount(data + 4, remaining < 0 ? -1 : remaining - 8);
      return;
    }
    unsigned long long raw = qtReadBigEndian(data + 4, 4);
    count = raw > 0x7FFFFFFFULL ? 0x7FFFFFFF : static_cast<int32_t>(raw);
    current = 0;
    complete = true;
    size = 0;
  }

  const char* getString() override {
    if (entries.empty()) return format("Table: SampleSize = %i, NumEntries = %i", static_cast<int>(sampleSize), count);
    return dump();
  }

  uint32_t getSampleSize() const { return sampleSize; }

 private:
  uint32_t sampleSize = 0;
};
