// One 66-byte mark record of the "PLEX" payload, parsed and rebuilt.
#include "videotools/bd/PlayListMarkExtension.h"

#include "videotools/core/VDBufferedWriter.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDParser.h"

void PlayListMarkExtension::setPulldown(double frameRate, int, bool interlaced) {
  // The width is not used. For example, progressive 25 or 23.976 per second gives 1, progressive
  // 24.0 gives 0, and interlaced always gives 0.
  pulldown = (!interlaced && frameRate != 24.0) ? 1 : 0;
}

void PlayListMarkExtension::build() {
  if (!data.empty()) return;
  VDBufferedWriter writer(kWriterStep);
  writer.writeBits(16, makerID);
  writer.writeBits(16, makerModelCode);
  // After the maker ID and model code, 29 zero bits, the 2-bit pulldown and the protect bit fill
  // one 32-bit word.
  writer.writeBits(29, 0);
  writer.writeBits(2, pulldown);
  writer.writeBits(1, markWriteProtect);
  writeTimeAndName(writer, false, 24);
  writer.writeBytes(16, markData);
  writer.writeBits(32, markWord);
  // The record ends with 16 zero bits, which setData does not read.
  writer.writeBits(16, 0);
  keepBytes(writer);
}

void PlayListMarkExtension::setData(int size, const unsigned char* bytes) {
  // A null or empty buffer leaves every field as it was.
  if (bytes == nullptr || size <= 0) return;
  VDParser parser(bytes, static_cast<unsigned>(size), nullptr);
  makerID = parser.u(16);
  makerModelCode = parser.u(16);
  parser.u(29);
  pulldown = parser.u(2);
  markWriteProtect = parser.u(1);
  readTimeAndName(parser, false, 24);
  parser.readBytes(16, markData);
  markWord = parser.u(32);
}

void PlayListMarkExtension::logDetails(VDLogging* logging) {
  logMaker(logging);
  logging->log("      pulldown = 0x%X", pulldown);
  logging->log("      markWriteProtect = 0x%X", markWriteProtect);
  logTimeAndName(logging, 24);
}
