#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "videotools/bd/BDBaseFile.h"
#include "videotools/bd/BDClipInfoBase.h"
#include "videotools/bd/BDExtension.h"
#include "videotools/bd/BDMVClip.h"
#include "videotools/bd/BDMark.h"
#include "videotools/bd/BDPlayItem.h"
#include "videotools/bd/BDSequence.h"
#include "videotools/bd/BDStreamEntry.h"
#include "videotools/bd/EPMapEntry.h"
#include "videotools/bd/VDFileDescImpl.h"
#include "videotools/core/VDLogging.h"

class BDStreamAttributes;
class VDFileManager;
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

// The file's bytes as readFileBytes gives them, after logging that the file
// of the kind ("PlayList", "ClipInfo") is read.
std::vector<unsigned char> readLogged(const VDLogging& logging, const char* kind, VDFileDescImpl& file);

// The addresses of an index file's blocks, after its header; reading logs
// them, the second under extensionName, and steps over the reserved bytes.
struct IndexAddresses {
  uint32_t indexes = 0;
  uint32_t extension = 0;
};
IndexAddresses readIndexHead(VDLogging& logging, VDParser& parser, BDBaseFile& index, const char* tree,
                             const char* extensionName);

// The header and zeroed room for the block addresses, then the reserved
// bytes; returns the bit position of the first address.
int writeFileHead(VDWriter& writer, BDBaseFile& file, int addresses, int reservedBytes);

// The addresses of a play list's blocks, after its header; reading steps over
// the reserved bytes after them.
struct PlayListAddresses {
  uint32_t playList = 0;
  uint32_t mark = 0;
  uint32_t extension = 0;
};
PlayListAddresses readPlayListAddresses(VDParser& parser);
// The fields of a play item both trees hold: clip, codec, connection, STC and times.
void readPlayItemHead(VDParser& parser, BDPlayItem& item);
void writePlayItemHead(VDWriter& writer, const BDPlayItem& item);
// The play item, mark and extension blocks at their addresses. Each item is
// at least itemBytes long; readRest reads what follows its head. tree names
// the reader in the log lines.
void readPlayListBlocks(VDLogging& logging, VDParser& parser, const PlayListAddresses& at, const char* tree,
                        uint32_t itemBytes, std::vector<BDPlayItem>& items, std::vector<BDMark>& marks,
                        BDBaseFile& file, const std::function<void(BDPlayItem&)>& readRest);

// The addresses of a clip information file's blocks, after its header;
// reading steps over the reserved bytes after them.
struct ClipInfoAddresses {
  uint32_t sequence = 0;
  uint32_t program = 0;
  uint32_t cpi = 0;
  uint32_t clipMark = 0;
  uint32_t extension = 0;
};
ClipInfoAddresses readClipInfoAddresses(VDParser& parser);
// From the recording rate to the stream format name, as both trees lay it out.
void readClipTypeInfo(VDParser& parser, BDClipInfoBase& clipInfo);
void writeClipTypeInfo(VDWriter& writer, const BDClipInfoBase& clipInfo);
// The sequence, program, CPI, clip mark and extension blocks at their
// addresses. A program stream is at least entryBytes long; readEntry reads
// what follows its PID.
void readClipInfoBlocks(VDLogging& logging, VDParser& parser, const ClipInfoAddresses& at, BDClipInfoBase& clipInfo,
                        const char* tree, uint32_t entryBytes, const std::function<void(BDStreamEntry&)>& readEntry);
// writeAttributes writes an entry's attributes after its coding type.
void writeProgramBlock(VDWriter& writer, BDClipInfoBase& clipInfo,
                       const std::function<void(BDStreamAttributes&)>& writeAttributes);
// The whole file with the tree's clip information and program blocks. An
// empty extension list leaves its address zero unless emptyExtensionBlock,
// which writes an empty block.
std::vector<unsigned char> clipInfoFile(BDClipInfoBase& clipInfo, bool emptyExtensionBlock,
                                        const std::function<void(VDWriter&)>& writeClipInfoBlock,
                                        const std::function<void(VDWriter&)>& writeProgramInfo);

void logPlayItems(const VDLogging& logging, const std::vector<BDPlayItem>& items);
void logMarks(const VDLogging& logging, const std::vector<BDMark>& marks);
void logSequences(const VDLogging& logging, const std::vector<BDSequence>& sequences);
void logPrograms(const VDLogging& logging, uint32_t spnProgramSequenceStart, uint32_t programMapPID,
                 const std::vector<BDStreamEntry>& streams);
void logEPMaps(const VDLogging& logging, const std::vector<EPMapEntry>& epMaps);
// logOwn logs the tree's own fields after the head line.
template <class PlayList, class LogOwn>
void logPlayList(VDLogging& logging, PlayList& playList, LogOwn logOwn) {
  logging.log("------ PlayList(%s, %s, %i, %s) ------", playList.typeIndicator, playList.version, playList.number,
              playList.fileName);
  logOwn();
  logPlayItems(logging, playList.playItems);
  logMarks(logging, playList.marks);
  logExtensions(&logging, playList);
}
// logOwn logs the tree's own fields after the application type.
void logClipInfo(VDLogging& logging, BDClipInfoBase& clipInfo, const std::function<void()>& logOwn);

}  // namespace bdfile
