#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "videotools/bd/BDMVClip.h"
#include "videotools/bd/BDMark.h"
#include "videotools/bd/BDPlayItem.h"
#include "videotools/bd/BDSequence.h"
#include "videotools/bd/BDStreamEntry.h"
#include "videotools/bd/EPMapEntry.h"

class VDFileManager;
class VDLogging;
class VDParser;
class VDWriter;

// The byte helpers and the blocks that BDMV and BDAV files lay out alike.
namespace bdfile {

// Both raise "Read past end of data" when the parser's bytes cannot hold what is asked.
void skipBytes(VDParser& parser, uint32_t count);
// A count that the bytes left cannot hold is refused before anything is added.
void checkCount(VDParser& parser, uint32_t count, uint32_t bytesEach);
bool hasEnding(const char* path, const char* ending);
// Present even as a dangling symbolic link.
bool isPresent(const std::string& path);
void writeZeroBytes(VDWriter& writer, int count);
// count bytes into text, which gets a terminating zero after them.
void readText(VDParser& parser, int count, char* text);
// The text's first count characters, zero-padded to count bytes (count at most 32).
void writeText(VDWriter& writer, int count, const char* text);

// The numbers of the files in "STREAM" of the tree's top folder under the root.
std::vector<BDNumber> streamNumbers(VDFileManager* manager, const char* top);

void writeSequenceBlock(VDWriter& writer, uint32_t spnATCStart, const std::vector<BDSequence>& sequences);
// At the block's start; appends the sequences.
void readSequenceBlock(const VDLogging& logging, VDParser& parser, uint32_t& spnATCStart,
                       std::vector<BDSequence>& sequences);
void writeCPIBlock(VDWriter& writer, const std::vector<EPMapEntry>& epMaps);
// Reads the CPI at the address; appends its EP maps.
void readCPIBlock(const VDLogging& logging, VDParser& parser, uint32_t address, std::vector<EPMapEntry>& epMaps);
void writeMarkBlock(VDWriter& writer, const std::vector<BDMark>& marks);
// At the block's start; tree names the reader in its log line ("BDMV", "BDAV").
void readMarkBlock(const VDLogging& logging, VDParser& parser, const char* tree, std::vector<BDMark>& marks);

void logPlayItems(const VDLogging& logging, const std::vector<BDPlayItem>& items);
void logMarks(const VDLogging& logging, const std::vector<BDMark>& marks);
void logSequences(const VDLogging& logging, const std::vector<BDSequence>& sequences);
void logPrograms(const VDLogging& logging, uint32_t spnProgramSequenceStart, uint32_t programMapPID,
                 const std::vector<BDStreamEntry>& streams);
void logEPMaps(const VDLogging& logging, const std::vector<EPMapEntry>& epMaps);

}  // namespace bdfile
