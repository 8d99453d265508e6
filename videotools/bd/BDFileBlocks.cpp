// The byte helpers, sequence, CPI and mark blocks, and log lines shared by the BDMV and BDAV files.
#include "videotools/bd/BDFileBlocks.h"

#include <sys/stat.h>

#include <cstring>

#include "videotools/bd/BDBaseFile.h"
#include "videotools/bd/BDPlayList.h"
#include "videotools/bd/BDStreamAttributes.h"
#include "videotools/bd/VDFileManager.h"
#include "videotools/core/VDBufferedWriter.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDParser.h"
#include "videotools/core/VDWriter.h"

namespace bdfile {

// Raises if fewer than count bytes remain. The bit position advances by whole bytes, and the byte
// index and bit-in-byte are recomputed from it.
void skipBytes(VDParser& parser, uint32_t count) {
  if (count > static_cast<uint32_t>(parser.bitsLeft() / 8)) throw VDException("Read past end of data");
  parser.bitPos += static_cast<int32_t>(count) * 8;
  parser.bytePos = parser.bitPos >> 3;
  parser.bitInByte = parser.bitPos & 7;
}

void checkCount(VDParser& parser, uint32_t count, uint32_t bytesEach) {
  // The product is taken in 64 bits so a large count cannot wrap. Loops call this before reading,
  // so a count the remaining bytes cannot hold raises before any entry is read.
  if (static_cast<uint64_t>(count) * bytesEach > static_cast<uint64_t>(parser.bitsLeft() / 8)) {
    throw VDException("Read past end of data");
  }
}

bool hasEnding(const char* path, const char* ending) {
  const size_t length = std::strlen(path);
  const size_t endLength = std::strlen(ending);
  // The path must be strictly longer than the ending, so a path equal to it gives false.
  return length > endLength && std::strcmp(path + length - endLength, ending) == 0;
}

bool isPresent(const std::string& path) {
  struct stat st;
  // lstat examines the path itself, so a symbolic link counts as present even when its target is
  // missing.
  return ::lstat(path.c_str(), &st) == 0;
}

void writeZeroBytes(VDWriter& writer, int count) {
  for (int i = 0; i < count; ++i) writer.writeBits(8, 0);
}

// text must hold count + 1 bytes for the terminator.
void readText(VDParser& parser, int count, char* text) {
  parser.readBytes(count, reinterpret_cast<unsigned char*>(text));
  text[count] = '\0';
}

// Copies up to count characters, stopping at a zero byte, and pads with zeros to count. count must
// not exceed the 32-byte buffer.
void writeText(VDWriter& writer, int count, const char* text) {
  unsigned char bytes[32] = {};
  std::memcpy(bytes, text, strnlen(text, static_cast<size_t>(count)));
  writer.writeBytes(count, bytes);
}

// Lists the STREAM directory under top and turns each entry's name into a number. A STREAM that is
// not a directory gives an empty list.
std::vector<BDNumber> streamNumbers(VDFileManager* manager, const char* top) {
  std::vector<BDNumber> numbers;
  VDFileDescPtr stream = manager->getFile("STREAM", manager->getFile(top));
  if (!stream->isDirectory()) return numbers;
  VDFileDescListPtr list = manager->listDirectory(stream, "*");
  for (auto& entry : list->entries) numbers.push_back(BDNumber{getFileNumber(entry->getName())});
  return numbers;
}

void writeSequenceBlock(VDWriter& writer, uint32_t spnATCStart, const std::vector<BDSequence>& sequences) {
  if (sequences.size() > 0xFF) throw VDException("Too many sequences");
  // The length excludes its own 4 bytes: 8 bytes of fields below plus 14 per sequence, so two
  // sequences give 36.
  writer.writeBits(32, static_cast<unsigned>(8 + 14 * sequences.size()));
  writer.writeBits(8, 0);
  // One ATC sequence is always written, holding all the given sequences.
  writer.writeBits(8, 1);
  writer.writeBits(32, spnATCStart);
  writer.writeBits(8, static_cast<unsigned>(sequences.size()));
  writer.writeBits(8, 0);
  for (const BDSequence& sequence : sequences) {
    writer.writeBits(16, sequence.PCRPID);
    writer.writeBits(32, sequence.spnstcStart);
    writer.writeBits(32, sequence.presentationStartTime);
    writer.writeBits(32, sequence.presentationEndTime);
  }
}

void readSequenceBlock(const VDLogging& logging, VDParser& parser, uint32_t& spnATCStart,
                       std::vector<BDSequence>& sequences) {
  // The length is only logged. The 16 bits after it (reserved byte and ATC count) are dropped, so
  // a single ATC sequence is assumed.
  logging.log("readSequenceInfo:: Length = %i", static_cast<int>(parser.u(32)));
  parser.u(16);
  spnATCStart = parser.u(32);
  const uint32_t count = parser.u(8);
  parser.u(8);
  // 14 bytes per sequence: PID 2 plus three 32-bit fields.
  checkCount(parser, count, 14);
  for (uint32_t i = 0; i < count; ++i) {
    BDSequence sequence;
    sequence.PCRPID = parser.u(16);
    sequence.spnstcStart = parser.u(32);
    sequence.presentationStartTime = parser.u(32);
    sequence.presentationEndTime = parser.u(32);
    sequences.push_back(sequence);
  }
}

void writeCPIBlock(VDWriter& writer, const std::vector<EPMapEntry>& epMaps) {
  // All limits are checked before any byte is written, so a throw leaves no partial block. The
  // limits follow the 8-, 16- and 18-bit count fields.
  if (epMaps.size() > 0xFF) throw VDException("Too many EP maps");
  for (const EPMapEntry& map : epMaps) {
    if (map.coarseEntries.size() > 0xFFFF || map.fineEntries.size() > 0x3FFFF) {
      throw VDException("Too many EP map entries");
    }
  }
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  // No EP maps: only a zero length is written.
  if (epMaps.empty()) return;
  writer.writeBits(12, 0);
  writer.writeBits(4, 1);
  // mapStart is the byte offset that every stream's table start is measured from. It lies after
  // the 12 reserved bits and the 4-bit CPI type 1.
  const int mapStart = writer.bitPos / 8;
  writer.writeBits(8, 0);
  writer.writeBits(8, static_cast<unsigned>(epMaps.size()));
  std::vector<int> startFields;
  // Each stream head is 12 bytes: PID 16, 10 reserved, type 4, coarse count 16, fine count 18 and
  // a start placeholder 32.
  for (const EPMapEntry& map : epMaps) {
    writer.writeBits(16, map.streamPID);
    writer.writeBits(10, 0);
    writer.writeBits(4, map.epStreamType);
    writer.writeBits(16, static_cast<unsigned>(map.coarseEntries.size()));
    writer.writeBits(18, static_cast<unsigned>(map.fineEntries.size()));
    startFields.push_back(writer.bitPos);
    writer.writeBits(32, 0);
  }
  // Tables follow all the heads in the same order. Each head's start is patched with its table's
  // offset from mapStart.
  for (size_t m = 0; m < epMaps.size(); ++m) {
    const EPMapEntry& map = epMaps[m];
    writer.writeBitsAt(startFields[m], 32, static_cast<unsigned>(writer.bitPos / 8 - mapStart));
    // The fine table's offset within the table is 4 plus 8 per coarse entry: 3 coarse entries put
    // the fine table 28 bytes after the table's start.
    writer.writeBits(32, static_cast<unsigned>(4 + 8 * map.coarseEntries.size()));
    for (const EPCourse& entry : map.coarseEntries) {
      writer.writeBits(18, entry.RefToEPFineID);
      writer.writeBits(14, entry.pts);
      writer.writeBits(32, entry.spnep);
    }
    for (const EPFine& entry : map.fineEntries) {
      writer.writeBits(1, entry.ReservedEPFine);
      writer.writeBits(3, entry.EndPosition);
      writer.writeBits(11, entry.pts);
      writer.writeBits(17, entry.spnep);
    }
  }
  writer.length(lengthField, 32, 0);
}

// The EP maps are appended after any already in epMaps. A length of 0 or a map count of 0 returns
// with nothing read.
void readCPIBlock(const VDLogging& logging, VDParser& parser, uint32_t address, std::vector<EPMapEntry>& epMaps) {
  moveToAddress(parser, address);
  const uint32_t length = parser.u(32);
  logging.log("readCPI:: Length = %i", static_cast<int>(length));
  if (length == 0) return;
  parser.u(12);
  logging.log("readCPI:: CPIType = %i", static_cast<int>(parser.u(4)));
  const uint32_t mapStart = static_cast<uint32_t>(parser.bitPos / 8);
  parser.u(8);
  const uint32_t mapCount = parser.u(8);
  if (mapCount == 0) return;
  checkCount(parser, mapCount, 12);
  // Every head is read before any table, because the tables lie after all the heads.
  struct Head {
    uint32_t coarse, fine, start;
  };
  std::vector<Head> heads;
  for (uint32_t m = 0; m < mapCount; ++m) {
    epMaps.emplace_back();
    EPMapEntry& map = epMaps.back();
    map.streamPID = parser.u(16);
    parser.u(10);
    map.epStreamType = parser.u(4);
    Head head{};
    head.coarse = parser.u(16);
    head.fine = parser.u(18);
    head.start = parser.u(32);
    heads.push_back(head);
  }
  // Index of the first map added by this call, so earlier entries are left untouched.
  const size_t first = epMaps.size() - mapCount;
  for (uint32_t m = 0; m < mapCount; ++m) {
    EPMapEntry& map = epMaps[first + m];
    // Sums are kept in 64 bits and checked against 32 bits before moveToAddress, so a large start
    // cannot wrap to a small offset.
    const uint64_t tableStart = uint64_t(mapStart) + heads[m].start;
    if (tableStart > 0xFFFFFFFFu) throw VDException("Start address outside the file");
    moveToAddress(parser, static_cast<uint32_t>(tableStart));
    const uint32_t fineStart = parser.u(32);
    checkCount(parser, heads[m].coarse, 8);
    map.coarseEntries.reserve(heads[m].coarse);
    for (uint32_t i = 0; i < heads[m].coarse; ++i) {
      EPCourse entry;
      entry.RefToEPFineID = parser.u(18);
      entry.pts = parser.u(14);
      entry.spnep = parser.u(32);
      map.coarseEntries.push_back(entry);
    }
    const uint64_t fineTable = tableStart + fineStart;
    if (fineTable > 0xFFFFFFFFu) throw VDException("Start address outside the file");
    moveToAddress(parser, static_cast<uint32_t>(fineTable));
    checkCount(parser, heads[m].fine, 4);
    map.fineEntries.reserve(heads[m].fine);
    for (uint32_t i = 0; i < heads[m].fine; ++i) {
      EPFine entry;
      entry.ReservedEPFine = parser.u(1);
      entry.EndPosition = parser.u(3);
      entry.pts = parser.u(11);
      entry.spnep = parser.u(17);
      map.fineEntries.push_back(entry);
    }
  }
}

// Each mark is 14 bytes: a reserved byte, type, play item 16, time 32, PID 16 and duration 32. The
// 32-bit length is patched at the end.
void writeMarkBlock(VDWriter& writer, const std::vector<BDMark>& marks) {
  if (marks.size() > 0xFFFF) throw VDException("Too many play list marks");
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(16, static_cast<unsigned>(marks.size()));
  for (const BDMark& mark : marks) {
    writer.writeBits(8, 0);
    writer.writeBits(8, mark.markType);
    writer.writeBits(16, mark.RefToPlayItemID);
    writer.writeBits(32, mark.TimeStamp);
    writer.writeBits(16, mark.EntryESPID);
    writer.writeBits(32, mark.Duration);
  }
  writer.length(lengthField, 32, 0);
}

void readMarkBlock(const VDLogging& logging, VDParser& parser, const char* tree, std::vector<BDMark>& marks) {
  // The block length is skipped; the count alone bounds the loop.
  parser.u(32);
  const uint32_t markCount = parser.u(16);
  logging.log("%s readPlayList::  NumberOfPlayListMarks = %i", tree, static_cast<int>(markCount));
  checkCount(parser, markCount, 14);
  for (uint32_t m = 0; m < markCount; ++m) {
    BDMark mark;
    parser.u(8);
    mark.markType = parser.u(8);
    mark.RefToPlayItemID = parser.u(16);
    mark.TimeStamp = parser.u(32);
    mark.EntryESPID = parser.u(16);
    mark.Duration = parser.u(32);
    marks.push_back(mark);
  }
}

// Logs a separator and the path, then returns the whole file's bytes.
std::vector<unsigned char> readLogged(const VDLogging& logging, const char* kind, VDFileDescImpl& file) {
  logging.log("-------------------------------------------------------");
  logging.log("Reading %s: %s", kind, file.getPath());
  return readFileBytes(file);
}

// Reads the common header, the two 32-bit start addresses and 24 reserved bytes, leaving the
// parser at the first block.
IndexAddresses readIndexHead(VDLogging& logging, VDParser& parser, BDBaseFile& index, const char* tree,
                             const char* extensionName) {
  readHeader(&logging, index, parser);
  IndexAddresses at;
  at.indexes = parser.u(32);
  at.extension = parser.u(32);
  logging.log("%s read::IndexesStartAddress = %i", tree, static_cast<int>(at.indexes));
  logging.log("%s read::%sStartAddress = %i", tree, extensionName, static_cast<int>(at.extension));
  skipBytes(parser, 24);
  return at;
}

// Returns the bit position of the first address placeholder; the nth is at first + 32 * n, which
// clipInfoFile uses to patch them.
int writeFileHead(VDWriter& writer, BDBaseFile& file, int addresses, int reservedBytes) {
  writeHeader(writer, file);
  const int first = writer.bitPos;
  for (int i = 0; i < addresses; ++i) writer.writeBits(32, 0);
  writeZeroBytes(writer, reservedBytes);
  return first;
}

// Three addresses are followed by 20 reserved bytes.
PlayListAddresses readPlayListAddresses(VDParser& parser) {
  PlayListAddresses at;
  at.playList = parser.u(32);
  at.mark = parser.u(32);
  at.extension = parser.u(32);
  skipBytes(parser, 20);
  return at;
}

void readPlayItemHead(VDParser& parser, BDPlayItem& item) {
  // The play item's 16-bit length is skipped. writePlayItemHead leaves it to the caller, since it
  // writes only the fields after it.
  parser.u(16);
  // 5 name characters and 4 codec characters, each with a terminator.
  readText(parser, 5, item.clipInformationFileName);
  readText(parser, 4, item.clipCodecIdentifier);
  parser.u(12);
  item.ConnectionCondition = parser.u(4);
  item.RefToSTCID = parser.u(8);
  item.InTime = parser.u(32);
  item.OutTime = parser.u(32);
}

void writePlayItemHead(VDWriter& writer, const BDPlayItem& item) {
  writeText(writer, 5, item.clipInformationFileName);
  writeText(writer, 4, item.clipCodecIdentifier);
  writer.writeBits(12, 0);
  writer.writeBits(4, item.ConnectionCondition);
  writer.writeBits(8, item.RefToSTCID);
  writer.writeBits(32, item.InTime);
  writer.writeBits(32, item.OutTime);
}

// itemBytes is the smallest size of one play item in this format, checked against the bytes left.
// readRest reads the format's fields after the common head.
void readPlayListBlocks(VDLogging& logging, VDParser& parser, const PlayListAddresses& at, const char* tree,
                        uint32_t itemBytes, std::vector<BDPlayItem>& items, std::vector<BDMark>& marks,
                        BDBaseFile& file, const std::function<void(BDPlayItem&)>& readRest) {
  moveToAddress(parser, at.playList);
  parser.u(32);
  parser.u(16);
  const uint32_t itemCount = parser.u(16);
  const uint32_t subPathCount = parser.u(16);
  checkCount(parser, itemCount, itemBytes);
  for (uint32_t i = 0; i < itemCount; ++i) {
    items.emplace_back();
    BDPlayItem& item = items.back();
    readPlayItemHead(parser, item);
    readRest(item);
    logging.log("%s readPlayList::PlayItem[%i] = %s (%s)", tree, static_cast<int>(i), item.clipInformationFileName,
                item.clipCodecIdentifier);
  }
  logging.log("%s readPlayList::  NumberOfSubPaths = %i", tree, static_cast<int>(subPathCount));
  // A mark or extension address of 0 means that block is absent.
  if (at.mark != 0) {
    moveToAddress(parser, at.mark);
    readMarkBlock(logging, parser, tree, marks);
  }
  if (at.extension != 0) {
    moveToAddress(parser, at.extension);
    readExtensionData(&logging, file, parser, tree);
  }
}

// Five 32-bit addresses are followed by 12 reserved bytes.
ClipInfoAddresses readClipInfoAddresses(VDParser& parser) {
  ClipInfoAddresses at;
  at.sequence = parser.u(32);
  at.program = parser.u(32);
  at.cpi = parser.u(32);
  at.clipMark = parser.u(32);
  at.extension = parser.u(32);
  skipBytes(parser, 12);
  return at;
}

void readClipTypeInfo(VDParser& parser, BDClipInfoBase& clipInfo) {
  clipInfo.recordingRate = parser.u(32);
  clipInfo.NumSrcPackets = parser.u(32);
  // 128 reserved bytes are skipped. The following 16-bit length is dropped, since the fields after
  // it have fixed sizes.
  skipBytes(parser, 128);
  parser.u(16);
  clipInfo.ValidityFlags = static_cast<uint8_t>(parser.u(8));
  readText(parser, 4, clipInfo.FormatIdentifier);
  parser.readBytes(9, clipInfo.NetworkInfo);
  parser.readBytes(16, clipInfo.StreamFormatName);
}

void writeClipTypeInfo(VDWriter& writer, const BDClipInfoBase& clipInfo) {
  writer.writeBits(32, clipInfo.recordingRate);
  writer.writeBits(32, clipInfo.NumSrcPackets);
  writeZeroBytes(writer, 128);
  // The 16-bit length covers the fields after it and is patched once they are written.
  const int innerLength = writer.bitPos;
  writer.writeBits(16, 0);
  writer.writeBits(8, clipInfo.ValidityFlags);
  writeText(writer, 4, clipInfo.FormatIdentifier);
  writer.writeBytes(9, clipInfo.NetworkInfo);
  writer.writeBytes(16, clipInfo.StreamFormatName);
  writer.length(innerLength, 16, 0);
}

void readClipInfoBlocks(VDLogging& logging, VDParser& parser, const ClipInfoAddresses& at, BDClipInfoBase& clipInfo,
                        const char* tree, uint32_t entryBytes, const std::function<void(BDStreamEntry&)>& readEntry) {
  // Each block is read only when its address is not 0, moving there first so the order of blocks
  // in the file does not matter.
  if (at.sequence != 0) {
    moveToAddress(parser, at.sequence);
    readSequenceBlock(logging, parser, clipInfo.SPNATCStart, clipInfo.sequences);
  }
  if (at.program != 0) {
    moveToAddress(parser, at.program);
    logging.log("readProgramInfo:: Length = %i", static_cast<int>(parser.u(32)));
    parser.u(16);
    clipInfo.spnProgramSequenceStart = parser.u(32);
    clipInfo.programMapPID = parser.u(16);
    const uint32_t count = parser.u(8);
    parser.u(8);
    // entryBytes is the smallest size of one program stream entry in this format. readEntry reads
    // what follows each PID.
    checkCount(parser, count, entryBytes);
    for (uint32_t i = 0; i < count; ++i) {
      clipInfo.programStreams.emplace_back();
      BDStreamEntry& entry = clipInfo.programStreams.back();
      entry.pid = parser.u(16);
      readEntry(entry);
    }
  }
  if (at.cpi != 0) readCPIBlock(logging, parser, at.cpi, clipInfo.epMaps);
  if (at.clipMark != 0) {
    moveToAddress(parser, at.clipMark);
    // Only the clip mark's length is read and logged.
    logging.log("readClipMark:: Length = %i", static_cast<int>(parser.u(32)));
  }
  if (at.extension != 0) {
    moveToAddress(parser, at.extension);
    readExtensionData(&logging, clipInfo, parser, tree);
  }
}

// Program sequence count is fixed at 1. Each stream entry is its PID, then an 8-bit length patched
// after writeAttributes writes the coding type's fields.
void writeProgramBlock(VDWriter& writer, BDClipInfoBase& clipInfo,
                       const std::function<void(BDStreamAttributes&)>& writeAttributes) {
  if (clipInfo.programStreams.size() > 0xFF) throw VDException("Too many program streams");
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(8, 0);
  writer.writeBits(8, 1);
  writer.writeBits(32, clipInfo.spnProgramSequenceStart);
  writer.writeBits(16, clipInfo.programMapPID);
  writer.writeBits(8, static_cast<unsigned>(clipInfo.programStreams.size()));
  writer.writeBits(8, 0);
  for (BDStreamEntry& entry : clipInfo.programStreams) {
    // Every stream must carry attributes, or this raises.
    if (!entry.attributes) throw VDException("Missing Attribute in Stream Entry");
    writer.writeBits(16, entry.pid);
    const int entryLength = writer.bitPos;
    writer.writeBits(8, 0);
    writer.writeBits(8, entry.attributes->codingType);
    writeAttributes(*entry.attributes);
    writer.length(entryLength, 8, 0);
  }
  writer.length(lengthField, 32, 0);
}

std::vector<unsigned char> clipInfoFile(BDClipInfoBase& clipInfo, bool emptyExtensionBlock,
                                        const std::function<void(VDWriter&)>& writeClipInfoBlock,
                                        const std::function<void(VDWriter&)>& writeProgramInfo) {
  // Writes the head with five address slots and 12 reserved bytes, then the clip info block.
  // Before each later block, that block's byte offset goes into its slot: sequence, program, CPI,
  // clip mark, extension.
  VDBufferedWriter writer(BDBaseFile::kWriterStep);
  const int addresses = writeFileHead(writer, clipInfo, 5, 12);
  writeClipInfoBlock(writer);
  writer.writeBitsAt(addresses, 32, writer.bitPos / 8);
  writeSequenceBlock(writer, clipInfo.SPNATCStart, clipInfo.sequences);
  writer.writeBitsAt(addresses + 32, 32, writer.bitPos / 8);
  writeProgramInfo(writer);
  writer.writeBitsAt(addresses + 64, 32, writer.bitPos / 8);
  writeCPIBlock(writer, clipInfo.epMaps);
  writer.writeBitsAt(addresses + 96, 32, writer.bitPos / 8);
  // The clip mark block is written as a zero length only.
  writer.writeBits(32, 0);
  // Without extensions the extension slot stays 0, unless emptyExtensionBlock asks for a
  // zero-length block to be written and pointed at.
  if (!clipInfo.extensions.empty()) {
    writer.writeBitsAt(addresses + 128, 32, writer.bitPos / 8);
    writeExtensionData(writer, clipInfo);
  } else if (emptyExtensionBlock) {
    writer.writeBitsAt(addresses + 128, 32, writer.bitPos / 8);
    writer.writeBits(32, 0);
  }
  return std::vector<unsigned char>(writer.buffer, writer.buffer + writer.getSize());
}

// logOwn adds the format's own lines after the stream and application types and before the common
// clip fields.
void logClipInfo(VDLogging& logging, BDClipInfoBase& clipInfo, const std::function<void()>& logOwn) {
  logging.log("------ ClipInfo(%s, %s, %i, %s) ------", clipInfo.typeIndicator, clipInfo.version, clipInfo.number,
              clipInfo.fileName);
  logging.log("  ClipStreamType = %i", static_cast<int>(clipInfo.ClipStreamType));
  logging.log("  ApplicationType = %i", static_cast<int>(clipInfo.ApplicationType));
  logOwn();
  logging.log("  Recording Rate = %i", static_cast<int>(clipInfo.recordingRate));
  logging.log("  NumSrcPackets = %i", static_cast<int>(clipInfo.NumSrcPackets));
  logging.log("  ValidityFlags = 0x%X", static_cast<unsigned>(clipInfo.ValidityFlags));
  logging.log("  FormatIdentifier = %s", clipInfo.FormatIdentifier);
  logging.log("  NetworkInfo = %.9s", reinterpret_cast<const char*>(clipInfo.NetworkInfo));
  logging.log("  StreamFormatName = %.16s", reinterpret_cast<const char*>(clipInfo.StreamFormatName));
  logging.log("  SPNATCStart = %i", static_cast<int>(clipInfo.SPNATCStart));
  logSequences(logging, clipInfo.sequences);
  logPrograms(logging, clipInfo.spnProgramSequenceStart, clipInfo.programMapPID, clipInfo.programStreams);
  logEPMaps(logging, clipInfo.epMaps);
  logExtensions(&logging, clipInfo);
}

void logPlayItems(const VDLogging& logging, const std::vector<BDPlayItem>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    const BDPlayItem& item = items[i];
    logging.log("   ---- PlayItem[%i] : %s, %s", static_cast<int>(i), item.clipInformationFileName,
                item.clipCodecIdentifier);
    logging.log("      ConnectionCondition = %i", static_cast<int>(item.ConnectionCondition));
    logging.log("      RefToSTCID = %i", static_cast<int>(item.RefToSTCID));
    logging.log("      InTime = %i", static_cast<int>(item.InTime));
    logging.log("      OutTime = %i", static_cast<int>(item.OutTime));
    logging.log("      StillMode = %i", static_cast<int>(item.StillMode));
    logging.log("      StillTime = %i", static_cast<int>(item.StillTime));
    logging.log("      STN video(%i), audio(%i), mb(%i), ob(%i)", static_cast<int>(item.videoEntries.size()),
                static_cast<int>(item.audioEntries.size()), static_cast<int>(item.mbEntries.size()),
                static_cast<int>(item.obEntries.size()));
    // Entries are logged in the order video, audio, then the mb and ob lists.
    for (const auto* list : {&item.videoEntries, &item.audioEntries, &item.mbEntries, &item.obEntries}) {
      for (const BDStreamEntry& entry : *list) logEntry(logging, entry);
    }
  }
}

void logMarks(const VDLogging& logging, const std::vector<BDMark>& marks) {
  for (size_t m = 0; m < marks.size(); ++m) {
    const BDMark& mark = marks[m];
    logging.log("   ---- PlayListMark[%i] : %i", static_cast<int>(m), static_cast<int>(mark.markType));
    logging.log("      RefToPlayItemID = %i", static_cast<int>(mark.RefToPlayItemID));
    logging.log("      EntryESPID = %i", static_cast<int>(mark.EntryESPID));
    logging.log("      TimeStamp = %i", static_cast<int>(mark.TimeStamp));
    logging.log("      Duration = %i", static_cast<int>(mark.Duration));
  }
}

void logSequences(const VDLogging& logging, const std::vector<BDSequence>& sequences) {
  for (size_t i = 0; i < sequences.size(); ++i) {
    const BDSequence& sequence = sequences[i];
    logging.log("  ---- Sequence(%i)", static_cast<int>(i));
    logging.log("    PCRPID = %i", static_cast<int>(sequence.PCRPID));
    logging.log("    spnstcStart = %i", static_cast<int>(sequence.spnstcStart));
    logging.log("    presentationStartTime = %i", static_cast<int>(sequence.presentationStartTime));
    logging.log("    presentationEndTime = %i", static_cast<int>(sequence.presentationEndTime));
  }
}

void logPrograms(const VDLogging& logging, uint32_t spnProgramSequenceStart, uint32_t programMapPID,
                 const std::vector<BDStreamEntry>& streams) {
  logging.log("  ---- Program Info (%i, %i) ----", static_cast<int>(spnProgramSequenceStart),
              static_cast<int>(programMapPID));
  // Each program stream is logged the same way as a play item's stream entries.
  for (const BDStreamEntry& entry : streams) logEntry(logging, entry);
}

// For each map, all coarse entries are logged first, then all fine entries.
void logEPMaps(const VDLogging& logging, const std::vector<EPMapEntry>& epMaps) {
  for (size_t m = 0; m < epMaps.size(); ++m) {
    const EPMapEntry& map = epMaps[m];
    logging.log("  ---- CPI (%i, %i, %i) ----", static_cast<int>(m), static_cast<int>(map.streamPID),
                static_cast<int>(map.epStreamType));
    for (const EPCourse& entry : map.coarseEntries) {
      logging.log("    EPCourse: RefToEPFineID(%i),  pts(%i),  spnep(%i)", static_cast<int>(entry.RefToEPFineID),
                  static_cast<int>(entry.pts), static_cast<int>(entry.spnep));
    }
    for (const EPFine& entry : map.fineEntries) {
      logging.log("    EPFine: ReservedEPFine(%i), EndPosition(%i), pts(%i),  spnep(%i)",
                  static_cast<int>(entry.ReservedEPFine), static_cast<int>(entry.EndPosition),
                  static_cast<int>(entry.pts), static_cast<int>(entry.spnep));
    }
  }
}

}  // namespace bdfile
