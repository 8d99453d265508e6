// Stream entries: copying with their attributes, and reading and writing an entry.
#include "videotools/bd/BDStreamEntry.h"

#include "videotools/bd/BDBaseFile.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDParser.h"
#include "videotools/core/VDWriter.h"

// Deep copy: the attributes are cloned through their own kind, so the copy owns a separate record.
// A null record stays null.
BDStreamEntry::BDStreamEntry(const BDStreamEntry& other)
    : streamType(other.streamType),
      pid(other.pid),
      refToSubPathID(other.refToSubPathID),
      attributes(other.attributes ? other.attributes->clone() : nullptr) {}

// The full copy is built before it is moved in, so a clone that throws leaves this entry
// unchanged.
BDStreamEntry& BDStreamEntry::operator=(const BDStreamEntry& other) {
  if (this != &other) {
    BDStreamEntry copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void BDStreamEntry::setAttributes(int codingType, const unsigned char* bytes, int length) {
  // Only the low 8 bits of the coding type choose the kind, so 0x180 acts as 0x80. A length of
  // exactly 20 reads the program form. Any other length reads the first four bytes as the short
  // form.
  std::unique_ptr<BDStreamAttributes> record = BDStreamAttributes::create(static_cast<uint32_t>(codingType) & 0xFF);
  if (length == BDStreamAttributes::kProgramSize) {
    record->readProgramAttributes(bytes);
  } else {
    record->readAttributes(bytes);
  }
  // The old record is released only after the new one has been read.
  attributes = std::move(record);
}

// Writes two blocks, each with a length byte in front. For stream type 1 the first block holds the
// type, the pid and six zero bytes. Otherwise it holds the type, the sub path id, a zero byte, the
// pid and four zero bytes. Both come to nine bytes.
void writeStreamEntry(VDWriter& writer, BDStreamEntry& entry) {
  // A zero placeholder goes out first; the saved bit position lets writer.length come back to it
  // once the block is written.
  int lengthField = writer.bitPos;
  writer.writeBits(8, 0);
  writer.writeBits(8, entry.streamType);
  if (entry.streamType == 1) {
    writer.writeBits(16, entry.pid);
    writer.writeBits(16, 0);
    writer.writeBits(32, 0);
  } else {
    writer.writeBits(8, entry.refToSubPathID);
    writer.writeBits(8, 0);
    writer.writeBits(16, entry.pid);
    writer.writeBits(32, 0);
  }
  writer.length(lengthField, 8, 0);
  if (!entry.attributes) throw VDException("Missing Attribute in Stream Entry");
  // The attributes block is the coding type followed by the four short-form bytes.
  lengthField = writer.bitPos;
  writer.writeBits(8, 0);
  writer.writeBits(8, entry.attributes->codingType);
  unsigned char bytes[BDStreamAttributes::kShortSize] = {};
  entry.attributes->writeAttributes(bytes);
  writer.writeBytes(BDStreamAttributes::kShortSize, bytes);
  writer.length(lengthField, 8, 0);
}

void readStreamEntry(const VDLogging& logging, VDParser& parser, BDStreamEntry& entry) {
  const uint32_t length = parser.u(8);
  // The length counts from after its own byte, so a length of 9 read at byte 99 makes the next
  // block start at 109.
  const uint32_t start = static_cast<uint32_t>(parser.bitPos / 8);
  entry.streamType = parser.u(8);
  logging.log("BDMV readSTNTable::  Video[%i] : len = %i, type = %i", 0, static_cast<int>(length),
              static_cast<int>(entry.streamType));
  if (entry.streamType == 1) {
    entry.pid = parser.u(16);
    parser.u(16);
    parser.u(32);
  } else if (entry.streamType == 2) {
    entry.refToSubPathID = parser.u(8);
    parser.u(8);
    entry.pid = parser.u(16);
    parser.u(32);
  }
  // The parser jumps to the block's end whatever type was parsed, so unknown types and extra bytes
  // are skipped.
  moveToAddress(parser, start + length);
  const uint32_t attributesLength = parser.u(8);
  // The attributes block is bounded the same way: four short-form bytes follow the coding type,
  // then the parser jumps to the end the length gives.
  const uint32_t end = static_cast<uint32_t>(parser.bitPos / 8) + attributesLength;
  const uint32_t codingType = parser.u(8);
  unsigned char bytes[BDStreamAttributes::kShortSize];
  parser.readBytes(BDStreamAttributes::kShortSize, bytes);
  entry.setAttributes(static_cast<int>(codingType), bytes, BDStreamAttributes::kShortSize);
  moveToAddress(parser, end);
}

void logEntry(const VDLogging& logging, const BDStreamEntry& entry) {
  logging.log("      ---- ENTRY: 0x%X (pid=0x%X, 0x%X) ", entry.streamType, entry.pid, entry.refToSubPathID);
  // The record's own logDetails prints its fields between the two marker lines; an entry without
  // attributes gets only the markers.
  if (entry.attributes) entry.attributes->logDetails(logging);
  logging.log("      ---- ENTRY END ---");
}
