// The maker's "IDEX" index payload: frame rate, protection and title play lists, parsed and rebuilt.
#include "videotools/bd/IndexExtension.h"

#include <cstdio>
#include <cstring>

#include "videotools/core/VDWriter.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDParser.h"

namespace {

void writeNameList(VDWriter& writer, const std::vector<std::string>& names) {
  // The 32-bit list length is first written as 0 at this position, then filled in by writer.length
  // after the entries are written.
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(16, static_cast<unsigned>(names.size()));
  for (const std::string& name : names) {
    // Each name takes six bytes: at most five characters, padded with zeros. For example,
    // "ABCDEFG" is stored as "ABCDE" and a zero.
    unsigned char entry[6] = {};
    std::memcpy(entry, name.data(), std::min<size_t>(name.size(), 5));
    writer.writeBytes(6, entry);
  }
  writer.length(lengthField, 32, 0);
}

void readNameList(VDParser& parser, std::vector<std::string>& names) {
  // The list's 32-bit length is not read here; setData skips it before each call. Names are
  // appended to whatever the vector already holds.
  const uint32_t count = parser.u(16);
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char entry[6];
    parser.readBytes(6, entry);
    // strnlen stops at the first zero or after six bytes, so a full six-byte entry is kept whole.
    names.emplace_back(reinterpret_cast<const char*>(entry), strnlen(reinterpret_cast<const char*>(entry), 6));
  }
}

}  // namespace

void IndexExtension::addPlayListPair(int number, unsigned char attr, int titleId) {
  PlayListPair pair;
  // With six bytes, at most five characters fit. For example, 7 becomes "00007", and a number
  // above 99999 keeps only its first five digits.
  std::snprintf(pair.filename, sizeof(pair.filename), "%05i", number);
  pair.attr = attr;
  pair.title_id = titleId;
  playListPairs.push_back(pair);
}

void IndexExtension::build() {
  if (!data.empty()) return;
  buildMakerPayload(
      "IDEX",
      [this](VDWriter& writer) {
        writer.writeBytes(32, reinterpret_cast<const unsigned char*>(makerData));
        // Twelve zero bits and the four flags fill two bytes.
        writer.writeBits(12, 0);
        writer.writeBits(1, is60);
        writer.writeBits(1, is50);
        writer.writeBits(1, is24);
        writer.writeBits(1, writeProtectFlag);
        writeTimeAndName(writer, true, 255);
        writer.writeBits(32, 0);
      },
      [this](VDWriter& writer) {
        writeNameList(writer, nameList1);
        writeNameList(writer, nameList2);
        writer.writeBits(16, static_cast<unsigned>(playListPairs.size()));
        // Each pair takes ten bytes: five name bytes without the terminating zero, six zero bits
        // and the 2-bit attr, 16 zero bits, and the 16-bit title.
        for (const PlayListPair& pair : playListPairs) {
          writer.writeBytes(5, reinterpret_cast<const unsigned char*>(pair.filename));
          writer.writeBits(6, 0);
          writer.writeBits(2, pair.attr);
          writer.writeBits(16, 0);
          writer.writeBits(16, pair.title_id);
        }
      });
}

void IndexExtension::setData(int size, const unsigned char* bytes) {
  readMakerPayload(size, bytes, [this](VDParser& parser, uint32_t table) {
    parser.readBytes(32, reinterpret_cast<unsigned char*>(makerData));
    parser.u(12);
    is60 = parser.u(1);
    is50 = parser.u(1);
    is24 = parser.u(1);
    writeProtectFlag = parser.u(1);
    readTimeAndName(parser, true, 255);
    parser.u(32);
    // The fields after the header are read from the table offset. Each 32-bit read just before a
    // name list skips the length that writeNameList puts ahead of it.
    moveTo(parser, table);
    parser.u(32);
    parser.u(32);
    readNameList(parser, nameList1);
    parser.u(32);
    readNameList(parser, nameList2);
    const uint32_t pairs = parser.u(16);
    for (uint32_t i = 0; i < pairs; ++i) {
      PlayListPair pair;
      parser.readBytes(5, reinterpret_cast<unsigned char*>(pair.filename));
      // readBytes fills only five bytes; the sixth is set to zero so the name can be logged as a C
      // string.
      pair.filename[5] = '\0';
      parser.u(6);
      pair.attr = parser.u(2);
      parser.u(16);
      pair.title_id = parser.u(16);
      // Pairs and names are appended, so parsing into an object that already holds entries adds to
      // them.
      playListPairs.push_back(pair);
    }
  });
}

void IndexExtension::logDetails(VDLogging* logging) {
  char maker[33];
  // The 32 maker bytes need not end in a zero, so they are copied into a buffer one byte longer
  // and terminated.
  std::memcpy(maker, makerData, 32);
  maker[32] = '\0';
  logMaker(logging);
  logging->log("      makerData = %s", maker);
  logging->log("      is60 = %i", is60);
  logging->log("      is50 = %i", is50);
  logging->log("      is24 = %i", is24);
  logging->log("      writeProtectFlag = %i", writeProtectFlag);
  logTimeAndName(logging, 255);
  for (size_t i = 0; i < playListPairs.size(); ++i) {
    logging->log("      PlayListPair[%i] : (filename=%s, attr=%i, title_id=%i", static_cast<int>(i),
                 playListPairs[i].filename, playListPairs[i].attr, playListPairs[i].title_id);
  }
}
