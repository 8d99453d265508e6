// The maker's "CLEX" clip payload: PID, size class, profile and level, parsed and rebuilt.
#include "videotools/bd/ClipInfoExtension.h"

#include "videotools/core/VDWriter.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDParser.h"

namespace {
constexpr unsigned kCodingH264 = 0x1B;
}

void ClipInfoExtension::setHorizontalSize(int width) {
  switch (width) {
    case 720: horizontalSize = 4; break;
    case 1280: horizontalSize = 3; break;
    case 1440: horizontalSize = 2; break;
    // For example, 1920 or any width not listed gives 1.
    default: horizontalSize = 1; break;
  }
}

void ClipInfoExtension::build() {
  // Once data holds bytes, from setData or an earlier build, build returns at once, so later field
  // changes are not written.
  if (!data.empty()) return;
  // The application block holds the maker's fields alone.
  buildMakerPayload("CLEX", [](VDWriter&) {}, [this](VDWriter& writer) {
    writer.writeBits(8, 0);
    writer.writeBits(8, 1);
    writer.writeBits(8, 1);
    writer.writeBits(8, 0);
    writer.writeBits(16, nStreamPID);
    // This remembers where the coding-information length byte begins, so writer.length can fill it
    // in once the fields after it are written.
    const int codingLength = writer.bitPos;
    writer.writeBits(8, 0);
    writer.writeBits(8, kCodingH264);
    writer.writeBits(8, horizontalSize);
    writer.writeBits(8, profile_idc);
    // The four constraint flags and four zero bits fill one byte.
    for (int flag : constraint_flag) writer.writeBits(1, flag);
    writer.writeBits(4, 0);
    writer.writeBits(8, level_idc);
    for (int i = 0; i < 6; ++i) writer.writeBits(8, 0);
    writer.length(codingLength, 8, 0);
  });
}

void ClipInfoExtension::setData(int size, const unsigned char* bytes) {
  readMakerPayload(size, bytes, [this](VDParser& parser, uint32_t table) {
    moveTo(parser, table);
    parser.u(32);
    parser.u(8);
    const uint32_t programs = parser.u(8);
    for (uint32_t p = 0; p < programs; ++p) {
      const uint32_t streams = parser.u(8);
      parser.u(8);
      for (uint32_t s = 0; s < streams; ++s) {
        nStreamPID = parser.u(16);
        const uint32_t codingLength = parser.u(8);
        // The length counts the bytes after the length byte. For example, if the length byte ends
        // at byte 20 and holds 12, the next stream starts at byte 32.
        const uint32_t next = static_cast<uint32_t>(parser.bitPos / 8) + codingLength;
        // Streams of any other coding type leave the fields unchanged. With several H.264 streams,
        // the last one's values remain, and nStreamPID always ends as the last stream's PID.
        if (parser.u(8) == kCodingH264) {
          horizontalSize = parser.u(8);
          profile_idc = parser.u(8);
          for (int& flag : constraint_flag) flag = parser.u(1);
          parser.u(4);
          level_idc = parser.u(8);
        }
        // The coding information's own length says where the next stream starts,
        // whatever its coding type.
        moveTo(parser, next);
      }
    }
  });
}

void ClipInfoExtension::logDetails(VDLogging* logging) {
  logMaker(logging);
  logging->log("      nStreamPID = %i", nStreamPID);
  logging->log("      horizontalSize = 0x%X", horizontalSize);
  logging->log("      profile_idc = %i", profile_idc);
  logging->log("      level_idc = %i", level_idc);
  for (int i = 0; i < 4; ++i) logging->log("      constraint_flag[%i] = %i", i, constraint_flag[i]);
}
