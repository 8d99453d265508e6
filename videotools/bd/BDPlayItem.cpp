// Reads and writes a play item's stream table into its video, audio and graphics entry lists.
#include "videotools/bd/BDPlayItem.h"

#include "videotools/core/VDException.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDParser.h"
#include "videotools/core/VDWriter.h"

namespace {

// The smallest entry with its attributes: two length bytes, type and coding type.
constexpr uint32_t kMinEntryBytes = 4;

}  // namespace

void writeSTNTable(VDWriter& writer, BDPlayItem& item) {
  std::vector<BDStreamEntry>* lists[] = {&item.videoEntries, &item.audioEntries, &item.obEntries, &item.mbEntries};
  for (auto* list : lists) {
    // Each count is written in 8 bits, so a list of more than 255 entries is refused before
    // anything is written.
    if (list->size() > 0xFF) throw VDException("Too many stream entries");
  }
  // lengthField remembers where the first 16-bit field starts; it is written as zero and given to
  // writer.length once all entries follow.
  const int lengthField = writer.bitPos;
  writer.writeBits(16, 0);
  writer.writeBits(16, 0);
  for (auto* list : lists) writer.writeBits(8, static_cast<unsigned>(list->size()));
  writer.writeBits(32, 0);
  writer.writeBits(32, 0);
  // Entries go in the same order as their counts (video, audio, OB, MB); readSTNTable depends on
  // that order.
  for (auto* list : lists) {
    for (BDStreamEntry& entry : *list) writeStreamEntry(writer, entry);
  }
  writer.length(lengthField, 16, 0);
}

void readSTNTable(const VDLogging& logging, VDParser& parser, BDPlayItem& item) {
  parser.u(16);
  parser.u(16);
  const uint32_t counts[4] = {parser.u(8), parser.u(8), parser.u(8), parser.u(8)};
  parser.u(32);
  parser.u(32);
  logging.log("BDMV readSTNTable::  nVideo = %i", static_cast<int>(counts[0]));
  logging.log("BDMV readSTNTable::  nAudio = %i", static_cast<int>(counts[1]));
  logging.log("BDMV readSTNTable::  nOB = %i", static_cast<int>(counts[2]));
  logging.log("BDMV readSTNTable::  nMB = %i", static_cast<int>(counts[3]));
  // Every entry takes at least 4 bytes. For example, counts of 255 in all four lists need 1020 ×
  // 32 = 32640 bits, and they are refused if fewer bits remain.
  const uint64_t total = uint64_t(counts[0]) + counts[1] + counts[2] + counts[3];
  if (total * kMinEntryBytes * 8 > static_cast<uint64_t>(parser.bitsLeft())) throw VDException("Read past end of data");
  std::vector<BDStreamEntry>* lists[] = {&item.videoEntries, &item.audioEntries, &item.obEntries, &item.mbEntries};
  for (int kind = 0; kind < 4; ++kind) {
    for (uint32_t i = 0; i < counts[kind]; ++i) {
      // Entries are appended to the item's lists, and those read before a failure stay there.
      lists[kind]->emplace_back();
      readStreamEntry(logging, parser, lists[kind]->back());
    }
  }
}
