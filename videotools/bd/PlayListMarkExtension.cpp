// One 66-byte mark record of the "PLEX" payload, parsed and rebuilt.
#include "videotools/bd/PlayListMarkExtension.h"

#include "videotools/core/VDBufferedWriter.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDParser.h"

void PlayListMarkExtension::setPulldown(double frameRate, int, bool interlaced) {
  pulldown = (!interlaced && frameRate != 24.0) ? 1 : 0;
}

void PlayListMarkExtension::build() {
  if (!data.empty()) return;
  VDBufferedWriter writer(kWriterStep);
  writer.writeBits(16, makerID);
  writer.writeBits(16, makerModelCode);
  writer.writeBits(29, 0);
  writer.writeBits(2, pulldown);
  writer.writeBits(1, markWriteProtect);
  writer.writeBits(16, refToMenuThumbnailIndex);
  writer.writeBits(8, timezone);
  writer.writeBytes(7, timeBytes);
  writer.writeBits(8, avchdCharSet);
  writer.writeBits(8, avchdNameLength);
  writer.writeBytes(24, reinterpret_cast<const unsigned char*>(avchdName));
  writer.writeBytes(16, markData);
  writer.writeBits(32, markWord);
  writer.writeBits(16, 0);
  keepBytes(writer);
}

void PlayListMarkExtension::setData(int size, const unsigned char* bytes) {
  if (bytes == nullptr || size <= 0) return;
  VDParser parser(bytes, static_cast<unsigned>(size), nullptr);
  makerID = parser.u(16);
  makerModelCode = parser.u(16);
  parser.u(29);
  pulldown = parser.u(2);
  markWriteProtect = parser.u(1);
  refToMenuThumbnailIndex = parser.u(16);
  timezone = parser.u(8);
  parser.readBytes(7, timeBytes);
  avchdCharSet = parser.u(8);
  avchdNameLength = parser.u(8);
  parser.readBytes(24, reinterpret_cast<unsigned char*>(avchdName));
  parser.readBytes(16, markData);
  markWord = parser.u(32);
}

void PlayListMarkExtension::logDetails(VDLogging* logging) {
  char name[256];
  logging->log("      makerID = %i", makerID);
  logging->log("      makerModelCode = %i", makerModelCode);
  logging->log("      pulldown = 0x%X", pulldown);
  logging->log("      markWriteProtect = 0x%X", markWriteProtect);
  logging->log("      refToMenuThumbnailIndex = %i", refToMenuThumbnailIndex);
  logging->log("      timezone = 0x%X", timezone);
  logging->log("      avchdCharSet = 0x%X", avchdCharSet);
  logging->log("      avchdNameLength = %i", avchdNameLength);
  logging->log("      avchdName = %s", nameText(name, 24));
}
