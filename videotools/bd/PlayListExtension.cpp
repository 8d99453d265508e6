// The maker's "PLEX" play-list payload and its mark records, parsed and rebuilt.
#include "videotools/bd/PlayListExtension.h"

#include "videotools/core/VDWriter.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDParser.h"

void PlayListExtension::addMark(int size, const unsigned char* bytes) {
  // The mark is default-constructed, then filled by its own setData; a null or empty buffer leaves
  // its defaults in place.
  marks.emplace_back();
  marks.back().setData(size, bytes);
}

void PlayListExtension::addMark(PlayListMarkExtension& mark) {
  // The copy is parsed again from these bytes, so only the fields that setData reads carry over to
  // it.
  const int size = mark.getDataLength();
  addMark(size, mark.getData());
}

void PlayListExtension::build() {
  if (!data.empty()) return;
  buildMakerPayload(
      "PLEX",
      [this](VDWriter& writer) {
        writer.writeBits(32, 0);
        writeTimeAndName(writer, true, 255);
        writer.writeBits(32, 0);
      },
      [this](VDWriter& writer) {
        // After the 16-bit count, each mark's bytes follow with no separator.
        writer.writeBits(16, static_cast<unsigned>(marks.size()));
        for (PlayListMarkExtension& mark : marks) {
          const int size = mark.getDataLength();
          writer.writeBytes(size, mark.getData());
        }
      });
}

void PlayListExtension::setData(int size, const unsigned char* bytes) {
  readMakerPayload(size, bytes, [this](VDParser& parser, uint32_t table) {
    parser.u(32);
    readTimeAndName(parser, true, 255);
    parser.u(32);
    moveTo(parser, table);
    parser.u(32);
    const uint32_t count = parser.u(16);
    for (uint32_t i = 0; i < count; ++i) {
      // Each record is read as exactly kRecordSize (66) bytes, as many times as the 16-bit count
      // gives.
      unsigned char record[PlayListMarkExtension::kRecordSize];
      parser.readBytes(sizeof(record), record);
      addMark(sizeof(record), record);
    }
  });
}

void PlayListExtension::logDetails(VDLogging* logging) {
  logMaker(logging);
  logTimeAndName(logging, 255);
  // After this payload's own fields, each mark logs its own.
  for (PlayListMarkExtension& mark : marks) mark.logDetails(logging);
}
