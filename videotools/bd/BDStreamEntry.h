#pragma once

#include <cstdint>
#include <memory>

#include "videotools/bd/BDStreamAttributes.h"

class VDLogging;
class VDParser;
class VDWriter;

// One elementary stream of a play item's stream table or of a clip's program
// info; it owns its attributes, and copies get a clone of them.
class BDStreamEntry {
 public:
  BDStreamEntry() = default;
  virtual ~BDStreamEntry() = default;
  BDStreamEntry(const BDStreamEntry& other);
  BDStreamEntry& operator=(const BDStreamEntry& other);
  BDStreamEntry(BDStreamEntry&&) noexcept = default;
  BDStreamEntry& operator=(BDStreamEntry&&) noexcept = default;

  // Makes the attributes for the coding type from 20 bytes (program form) or
  // 4 bytes (any other length).
  void setAttributes(int codingType, const unsigned char* bytes, int length);
  void attachAttributes(BDStreamAttributes* record) { attributes.reset(record); }

  uint32_t streamType = 0;
  uint32_t pid = 0;
  uint32_t refToSubPathID = 0;
  std::unique_ptr<BDStreamAttributes> attributes;
};

void writeStreamEntry(VDWriter& writer, BDStreamEntry& entry);
// Reads the entry at the parser's position; the parser ends after it.
void readStreamEntry(const VDLogging& logging, VDParser& parser, BDStreamEntry& entry);
// The entry's log lines with its attributes' own between them.
void logEntry(const VDLogging& logging, const BDStreamEntry& entry);
