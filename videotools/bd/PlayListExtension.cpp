// The maker's "PLEX" play-list payload and its mark records, parsed and rebuilt.
#include "videotools/bd/PlayListExtension.h"

#include "videotools/core/VDBufferedWriter.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDParser.h"

void PlayListExtension::addMark(int size, const unsigned char* bytes) {
  marks.emplace_back();
  marks.back().setData(size, bytes);
}

void PlayListExtension::addMark(PlayListMarkExtension& mark) {
  const int size = mark.getDataLength();
  addMark(size, mark.getData());
}

void PlayListExtension::build() {
  if (!data.empty()) return;
  VDBufferedWriter writer(kWriterStep);
  const int tableAddress = writeHead(writer, "PLEX");
  const int appLength = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(16, makerID);
  writer.writeBits(16, makerModelCode);
  writer.writeBits(32, 0);
  writer.writeBits(16, refToMenuThumbnailIndex);
  writer.writeBits(8, timezone);
  writer.writeBytes(7, timeBytes);
  writer.writeBits(8, 0);
  writer.writeBits(8, avchdCharSet);
  writer.writeBits(8, avchdNameLength);
  writer.writeBytes(255, reinterpret_cast<const unsigned char*>(avchdName));
  writer.writeBits(32, 0);
  writer.length(appLength, 32, 0);
  writer.writeBitsAt(tableAddress, 32, writer.bitPos / 8);
  const int tableLength = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(16, static_cast<unsigned>(marks.size()));
  for (PlayListMarkExtension& mark : marks) {
    const int size = mark.getDataLength();
    writer.writeBytes(size, mark.getData());
  }
  writer.length(tableLength, 32, 0);
  keepBytes(writer);
}

void PlayListExtension::setData(int size, const unsigned char* bytes) {
  if (bytes == nullptr || size <= 0) return;
  VDParser parser(bytes, static_cast<unsigned>(size), nullptr);
  uint32_t secondBlock = 0;
  const uint32_t table = readHead(parser, &secondBlock);
  parser.u(32);
  makerID = parser.u(16);
  makerModelCode = parser.u(16);
  parser.u(32);
  refToMenuThumbnailIndex = parser.u(16);
  timezone = parser.u(8);
  parser.readBytes(7, timeBytes);
  parser.u(8);
  avchdCharSet = parser.u(8);
  avchdNameLength = parser.u(8);
  parser.readBytes(255, reinterpret_cast<unsigned char*>(avchdName));
  parser.u(32);
  moveTo(parser, table);
  parser.u(32);
  const uint32_t count = parser.u(16);
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char record[PlayListMarkExtension::kRecordSize];
    parser.readBytes(sizeof(record), record);
    addMark(sizeof(record), record);
  }
  skipSecondBlock(parser, secondBlock);
}

void PlayListExtension::logDetails(VDLogging* logging) {
  char name[256];
  logging->log("      makerID = %i", makerID);
  logging->log("      makerModelCode = %i", makerModelCode);
  logging->log("      refToMenuThumbnailIndex = %i", refToMenuThumbnailIndex);
  logging->log("      timezone = 0x%X", timezone);
  logging->log("      avchdCharSet = 0x%X", avchdCharSet);
  logging->log("      avchdNameLength = %i", avchdNameLength);
  logging->log("      avchdName = %s", nameText(name, 255));
  for (PlayListMarkExtension& mark : marks) mark.logDetails(logging);
}
