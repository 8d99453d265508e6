// Extension payloads: raw bytes kept and written back, and the head and block helpers of typed payloads.
#include "videotools/bd/BDExtData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "videotools/core/VDBufferedWriter.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDParser.h"

// Zeroes all 32 bytes before copying the 17 default characters, so the rest of makerData is
// zero-filled and the text is terminated.
BDExtData::BDExtData() {
  std::memset(makerData, 0, sizeof(makerData));
  std::memcpy(makerData, "Velmonte Quintara", 17);
}

// Calls getDataLength first so a typed payload serializes before logging. The bytes print 16 to a
// line, and the remainder goes on a final line, which is "DATA {}" when there are no bytes or the
// count is a multiple of 16.
void BDExtData::logDetails(VDLogging* logging) {
  const int size = getDataLength();
  const unsigned char* bytes = getData();
  std::string line;
  for (int i = 0; i < size; ++i) {
    char value[8];
    std::snprintf(value, sizeof(value), "0x%02X, ", bytes[i]);
    line += value;
    if (i % 16 == 15) {
      logging->log("      DATA {%s}", line.c_str());
      line.clear();
    }
  }
  logging->log("      DATA {%s}", line.c_str());
}

// A raw payload's build does nothing, so an empty raw payload reports 0.
int BDExtData::getDataLength() {
  if (data.empty()) build();
  return length;
}

const unsigned char* BDExtData::getData() {
  if (data.empty()) build();
  // Gives nullptr rather than a pointer into an empty vector; callers pair it with a length of 0.
  return data.empty() ? nullptr : data.data();
}

void BDExtData::setData(int size, const unsigned char* bytes) {
  // No bytes means nothing to hold: a length without data could not be written.
  if (bytes == nullptr || size <= 0) {
    data.clear();
    length = 0;
    return;
  }
  data.assign(bytes, bytes + size);
  length = size;
}

// Raw bytes have no fields to serialize; typed payloads override this to fill data through
// buildMakerPayload.
void BDExtData::build() {}

void BDExtData::clearData() {
  data.clear();
  length = 0;
}

// Writes the 40-byte head: 4 tag bytes, a zero word, the table address placeholder, a zero
// second-block address and 6 reserved words. The table address is patched by buildMakerPayload
// once the table's position is known.
int BDExtData::writeHead(VDWriter& writer, const char* tag) {
  writer.writeBytes(4, reinterpret_cast<const unsigned char*>(tag));
  writer.writeBits(32, 0);
  const int tableAddress = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(32, 0);  // second block: never written
  for (int i = 0; i < 6; ++i) writer.writeBits(32, 0);
  return tableAddress;
}

// The tag and the word after it are skipped unchecked; the caller has already chosen the type from
// the tag.
uint32_t BDExtData::readHead(VDParser& parser, uint32_t* secondBlock) {
  parser.u(32);
  parser.u(32);
  const uint32_t table = parser.u(32);
  *secondBlock = parser.u(32);
  for (int i = 0; i < 6; ++i) parser.u(32);
  return table;
}

void BDExtData::buildMakerPayload(const char* tag, const std::function<void(VDWriter&)>& writeApp,
                                  const std::function<void(VDWriter&)>& writeTable) {
  // Lays the bytes out as head (40), then the application block from byte 40: a 32-bit length,
  // makerID, model code and writeApp's fields. The table address then gets the current byte
  // offset, so the table starts at 48 plus the bytes writeApp wrote. writer.length patches each
  // block's length once the block is complete.
  VDBufferedWriter writer(kWriterStep);
  const int tableAddress = writeHead(writer, tag);
  const int appLength = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(16, makerID);
  writer.writeBits(16, makerModelCode);
  writeApp(writer);
  writer.length(appLength, 32, 0);
  writer.writeBitsAt(tableAddress, 32, writer.bitPos / 8);
  const int tableLength = writer.bitPos;
  writer.writeBits(32, 0);
  writeTable(writer);
  writer.length(tableLength, 32, 0);
  keepBytes(writer);
}

void BDExtData::readMakerPayload(int size, const unsigned char* bytes,
                                 const std::function<void(VDParser&, uint32_t table)>& readRest) {
  // Empty input leaves every field unchanged.
  if (bytes == nullptr || size <= 0) return;
  VDParser parser(bytes, static_cast<unsigned>(size), nullptr);
  uint32_t secondBlock = 0;
  const uint32_t table = readHead(parser, &secondBlock);
  // The application block's length is read and not used; the fields follow directly.
  parser.u(32);
  makerID = parser.u(16);
  makerModelCode = parser.u(16);
  readRest(parser, table);
  skipSecondBlock(parser, secondBlock);
}

// Reads 2 + 1 + 7 bytes, an optional reserved byte, then 1 + 1 bytes and nameBytes of name. All
// nameBytes are read whatever avchdNameLength says, so the layout stays fixed.
void BDExtData::readTimeAndName(VDParser& parser, bool reservedByte, int nameBytes) {
  refToMenuThumbnailIndex = parser.u(16);
  timezone = parser.u(8);
  parser.readBytes(7, timeBytes);
  if (reservedByte) parser.u(8);
  avchdCharSet = parser.u(8);
  avchdNameLength = parser.u(8);
  parser.readBytes(nameBytes, reinterpret_cast<unsigned char*>(avchdName));
}

void BDExtData::writeTimeAndName(VDWriter& writer, bool reservedByte, int nameBytes) {
  writer.writeBits(16, refToMenuThumbnailIndex);
  writer.writeBits(8, timezone);
  writer.writeBytes(7, timeBytes);
  if (reservedByte) writer.writeBits(8, 0);
  writer.writeBits(8, avchdCharSet);
  writer.writeBits(8, avchdNameLength);
  writer.writeBytes(nameBytes, reinterpret_cast<const unsigned char*>(avchdName));
}

void BDExtData::logMaker(VDLogging* logging) {
  logging->log("      makerID = %i", makerID);
  logging->log("      makerModelCode = %i", makerModelCode);
}

void BDExtData::logTimeAndName(VDLogging* logging, int nameLimit) const {
  char name[256];
  logging->log("      refToMenuThumbnailIndex = %i", refToMenuThumbnailIndex);
  logging->log("      timezone = 0x%X", timezone);
  logging->log("      avchdCharSet = 0x%X", avchdCharSet);
  logging->log("      avchdNameLength = %i", avchdNameLength);
  logging->log("      avchdName = %s", nameText(name, nameLimit));
}

// An offset equal to the data length is allowed, which means the end; only one past it raises. The
// bit within the byte is reset to 0.
void BDExtData::moveTo(VDParser& parser, uint32_t byteOffset) {
  if (byteOffset > static_cast<uint32_t>(parser.length)) {
    throw VDException("Start address outside the data");
  }
  parser.bitPos = static_cast<int32_t>(byteOffset) * 8;
  parser.bytePos = static_cast<int32_t>(byteOffset);
  parser.bitInByte = 0;
}

void BDExtData::skipSecondBlock(VDParser& parser, uint32_t address) {
  // A second-block address of 0 means the payload has none.
  if (address == 0) return;
  moveTo(parser, address);
  const uint32_t size = parser.u(32);
  // The block's leading size must fit in the bytes left after it, or this raises.
  if (size > static_cast<uint32_t>(parser.bitsLeft() / 8)) throw VDException("Read past end of data");
}

const char* BDExtData::nameText(char* buffer, int limit) const {
  // The count is the smaller of avchdNameLength and limit, clamped to 0..255: a length of 300 with
  // limit 256 gives 255, and a negative length gives 0. The buffer must hold that count plus the
  // terminator.
  const int n = std::clamp(std::min(avchdNameLength, limit), 0, static_cast<int>(sizeof(avchdName)));
  int i = 0;
  for (; i < n && avchdName[i] != '\0'; ++i) buffer[i] = avchdName[i];
  buffer[i] = '\0';
  return buffer;
}

// length is set to the writer's size and data to a copy of its bytes, so later getData calls skip
// build.
void BDExtData::keepBytes(VDWriter& writer) {
  length = static_cast<int>(writer.getSize());
  data.assign(writer.buffer, writer.buffer + length);
}
