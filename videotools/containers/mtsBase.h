#pragma once

#include <cstdint>

class VDPacketMTS;
class VDParser;

// Base of the PSI table readers. A table is read from the payload of a
// single transport packet; the reader never looks past that payload.
class mtsBase {
 public:
  virtual ~mtsBase() = default;
  virtual int getType() = 0;
  virtual void parse(VDPacketMTS& packet);
  virtual void parseSection(VDParser& parser) = 0;

  uint32_t table_id = 0;
  uint32_t section_syntax_indicator = 0;
  uint32_t section_length = 0;

 protected:
  // pointer_field, then table_id through section_length; sets the CRC mark.
  // Refuses a section that claims more bytes than the payload holds.
  void readSectionStart(VDParser& parser);
  // Byte index just past the section's last byte (its CRC_32).
  int sectionEnd = 0;
};

// Moves a bit reader to a byte position.
void mtsSeekByte(VDParser& parser, int byte);
