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
  int appLength = 0;
  const int tableAddress = writeMakerHead(writer, "PLEX", &appLength);
  writer.writeBits(32, 0);
  writeTimeAndName(writer, true, 255);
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
  const uint32_t table = readMakerHead(parser, &secondBlock);
  parser.u(32);
  readTimeAndName(parser, true, 255);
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
  logMaker(logging);
  logTimeAndName(logging, 255);
  for (PlayListMarkExtension& mark : marks) mark.logDetails(logging);
}
