// Reads the common start of a PSI section from one transport packet's payload.
#include "videotools/containers/mtsBase.h"

#include "videotools/containers/VDPacketMTS.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"

void mtsSeekByte(VDParser& parser, int byte) {
  parser.bitPos = byte * 8;
  parser.bytePos = byte;
  parser.bitInByte = 0;
}

void mtsBase::parse(VDPacketMTS& packet) {
  VDParser parser(packet.getPayload(), static_cast<unsigned>(packet.getPayloadLength()), nullptr);
  parseSection(parser);
}

void mtsBase::readSectionStart(VDParser& p) {
  p.u(8);  // pointer_field: the section is taken to follow it directly
  p.crcStart = p.bytePos;
  table_id = p.u(8);
  section_syntax_indicator = p.u(1);
  p.u(3);
  section_length = p.u(12);
  sectionEnd = p.bytePos + static_cast<int>(section_length);
  if (sectionEnd > p.length) throw VDException("PSI Section Longer Than Packet");
}
