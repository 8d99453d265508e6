// Reads, logs and writes the index, movie object, play list and clip information files of a BDMV tree.
#include "videotools/bd/BDMV.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "videotools/bd/BDClipAnalysis.h"
#include "videotools/bd/BDFileBlocks.h"
#include "videotools/bd/BDStagedTree.h"
#include "videotools/bd/BDTreeFolders.h"
#include "videotools/bd/IndexExtension.h"

#include "videotools/core/VDBufferedWriter.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"

using bdfile::checkCount;
using bdfile::readText;
using bdfile::skipBytes;
using bdfile::writeText;
using bdfile::writeZeroBytes;

namespace {

// The application info block is 34 bytes after its length field: writeAppInfo puts 2 bytes of zero
// bits and then eight 32-bit zeros (2 + 32 = 34).
constexpr uint32_t kAppInfoLength = 34;
// The largest count a 16-bit field holds; the writers throw on longer lists so that a count is
// never cut to its low 16 bits.
constexpr size_t kMaxCount16 = 0xFFFF;
// A play item without stream entries.
constexpr uint32_t kMinPlayItemBytes = 50;

// An HDMV object reference of the index: First Playback and Top Menu carry
// playback type 1, titles 0.
void writeObjectEntry(VDWriter& writer, uint32_t playbackType, uint32_t object) {
  // Each entry is 96 bits, or 12 bytes, with the object number in bytes 6 and 7. readIndexData
  // depends on this when it skips 6 bytes, reads 16 bits and skips 4, and checkCount uses 12 per
  // title. Only the low 16 bits of object reach the file.
  writer.writeBits(2, 1);
  writer.writeBits(30, 0);
  writer.writeBits(2, playbackType);
  writer.writeBits(14, 0);
  writer.writeBits(16, object);
  writer.writeBits(32, 0);
}

}  // namespace

BDMV::BDMV(VDFileManager* manager, VDLogger* sink) : VDLogging(sink), fileManager(manager) {}

// Recovery comes first so that the files read are those of a finished swap. Both navigation files
// are required, and the index is read before the movie objects; the records and the log follow.
void BDMV::readInfo() {
  // A write killed during its swap is finished (or undone) before anything is read.
  BDStagedTree(fileManager, {"BDMV", "CERTIFICATE"}, this).recover();
  VDFileDescPtr bdmv = bdfile::openTop(fileManager, *this, "BDMV");
  VDFileDescPtr indexFile = fileManager->getFile("index.bdmv", bdmv);
  VDFileDescPtr objectFile = fileManager->getFile("MovieObject.bdmv", bdmv);
  if (!indexFile->exists()) throw VDException("Missing index.bdmv file");
  log("index file found");
  if (!objectFile->exists()) throw VDException("Missing MovieObjects.bdmv file");
  log("MovieObject file found");
  readIndex(*indexFile);
  readMovieObjects(*objectFile);
  // The records found under BDMV are read with the play list ending ".mpls"; this happens after
  // both navigation files have been parsed.
  bdfile::readRecords(*this, bdmv, ".mpls");
  logDetails();
}

// Makes the two top folders under base, and the listed sub folders, before any file is written
// into the staged tree.
void BDMV::createTree(const char* base) {
  bdfile::makeTreeFolders(fileManager, base, {"BDMV", "CERTIFICATE"},
                          {"AUXDATA", "BACKUP", "BDJO", "CLIPINF", "JAR", "META", "PLAYLIST", "STREAM"});
}

// Appends the navigation for the clips queued since the last write, using B = the movie objects
// already present and T = all titles. Object B is the top menu, and B+1 is the loop that steps
// gpr0 through the titles. Objects B+2 to B+T+1 each set gpr0 and jump to one title, and B+T+2
// clears gpr0 and gpr1. After those comes one object per new title. For example, an empty tree
// with two clips gives objects 0 to 6, titles {5, 6} and first playback 2.
std::vector<std::pair<std::string, std::string>> BDMV::createDefaultNavigation(const VDFileDescPtr& bdmv) {
  const uint32_t n = static_cast<uint32_t>(addedClips.size());
  IndexExtension extension;
  // discFrameRate selects one of the three rate flags: 0 gives 60, 1 gives 50 and 2 gives 24. Any
  // other value leaves all three false.
  extension.is60 = discFrameRate == 0;
  extension.is50 = discFrameRate == 1;
  extension.is24 = discFrameRate == 2;
  const BDOperand gpr0{0, BDOperand::OPERAND_GPR};
  const BDOperand gpr1{1, BDOperand::OPERAND_GPR};
  const BDOperand gpr3{3, BDOperand::OPERAND_GPR};
  auto imm = [](uint32_t value) { return BDOperand{value, BDOperand::OPERAND_IMMEDIATE}; };

  // A later batch is appended after the objects and titles already in the
  // tree: its jumps are offset by what is there, and its menu loop runs over
  // every title, the earlier ones included, so the whole disc still plays.
  const uint32_t base = static_cast<uint32_t>(movieObjects.movies.size());
  // Earlier titles keep their numbers, so new title t becomes title earlierTitles + t.
  const uint32_t earlierTitles = static_cast<uint32_t>(index.titles.size());
  const uint32_t titles = earlierTitles + n;

  BDMovie* movie = &movieObjects.addMovie();
  makeCompareNotEqual(movie->addCommand(), gpr1, imm(0xFFFFFFFFu));
  makeJumpObject(movie->addCommand(), imm(base + 1));
  makeMove(movie->addCommand(), gpr0, imm(0));
  makeMove(movie->addCommand(), gpr1, imm(0));
  makeJumpObject(movie->addCommand(), imm(base + 1));

  movie = &movieObjects.addMovie();
  makeAdd(movie->addCommand(), gpr0, imm(1));
  // Once gpr0 passes the last title it wraps back to 1. For instance, with T = 3, gpr0 goes 3, 4,
  // and then 1.
  makeCompareGreater(movie->addCommand(), gpr0, imm(titles));
  makeMove(movie->addCommand(), gpr0, imm(1));
  for (uint32_t j = 1; j <= titles; ++j) {
    makeCompareEqual(movie->addCommand(), gpr0, imm(j));
    // Title j is reached through object B+j+1, which is the object that sets gpr0 to j and jumps
    // to title j.
    makeJumpObject(movie->addCommand(), imm(base + j + 1));
  }
  makePlayAtMark(movie->addCommand(), imm(0), imm(0));
  makeJumpObject(movie->addCommand(), imm(base + 1));

  for (uint32_t j = 1; j <= titles; ++j) {
    movie = &movieObjects.addMovie();
    makeMove(movie->addCommand(), gpr0, imm(j));
    makeJumpTitle(movie->addCommand(), imm(j));
  }

  movie = &movieObjects.addMovie();
  makeMove(movie->addCommand(), gpr0, imm(0));
  makeMove(movie->addCommand(), gpr1, imm(0));
  makeJumpObject(movie->addCommand(), imm(base + 1));

  for (uint32_t t = 1; t <= n; ++t) {
    const uint32_t title = earlierTitles + t;
    // The title's object number is taken before addMovie, so it is the index of the movie about to
    // be added.
    const uint32_t number = static_cast<uint32_t>(movieObjects.movies.size());
    movie = &movieObjects.addMovie();
    makeMove(movie->addCommand(), gpr3, gpr0);
    makeMove(movie->addCommand(), gpr0, imm(title));
    makeCompareEqual(movie->addCommand(), gpr3, imm(title));
    // The title plays its clip's own play list, which need not be the t-th.
    const int clip = addedClips[t - 1].number > 0 ? addedClips[t - 1].number : static_cast<int>(t);
    makePlayAtMark(movie->addCommand(), imm(static_cast<uint32_t>(clip)), imm(0));
    makeJumpTitle(movie->addCommand(), imm(0));
    index.titles.push_back(number);
    // The pair links the play list number to the title's zero-based index.
    extension.addPlayListPair(clip, 1, static_cast<int>(title - 1));
  }
  // First playback is object B+2, which jumps to title 1, and the top menu is object B.
  index.firstPlayback = base + 2;
  index.topMenu = base;

  // The file moves returned here are handed back to BDStagedTree::write with the rest of the
  // staged tree.
  BDStagedTree::Moves moves = bdfile::placeClips(fileManager, bdmv, addedClips);
  index.addExtension(BDExtension::kMakerID1, BDExtension::kMakerID2, &extension);
  return moves;
}

// Lists the index file, the movie object file and the CLIPINF and PLAYLIST folders under base's
// BDMV for bdfile::backupFiles.
void BDMV::backup(const char* base) {
  bdfile::backupFiles(fileManager, base, "BDMV", {"index.bdmv", "MovieObject.bdmv", "CLIPINF", "PLAYLIST"});
}

// createDefaultNavigation appends to index and movieObjects. Both are copied first and put back on
// any exception, so a failed write can be retried without doubling the navigation. Inside the
// staged write, the navigation is built before logging and writing so that the files include it.
void BDMV::writeInfo() {
  const BDIndex savedIndex = index;
  const BDObject savedObjects = movieObjects;
  try {
    BDStagedTree(fileManager, {"BDMV", "CERTIFICATE"}, this).write([this](const char* base) {
      createTree(base);
      VDFileDescPtr bdmv = fileManager->getFile("BDMV", base);
      BDStagedTree::Moves moves;
      if (clipsAdded) moves = createDefaultNavigation(bdmv);
      logDetails();
      writeIndex(*fileManager->getFile("index.bdmv", bdmv));
      writeMovieObjects(*fileManager->getFile("MovieObject.bdmv", bdmv));
      bdfile::writeRecords(*this, bdmv);
      backup(base);
      return moves;
    });
  } catch (...) {
    index = savedIndex;
    movieObjects = savedObjects;
    throw;
  }
  // The clips are in the tree and the navigation in the model: a second write
  // gives the same tree.
  addedClips.clear();
  clipsAdded = false;
}

// BDClipAnalysis and queue run before any list changes, so an exception there leaves the model as
// it was. The play list and clip information are then built under the chosen number, with a single
// play item and one mark at the clip's in time.
void BDMV::addClip(const char* path, bool move) {
  BDClipAnalysis clip(path);
  // Everything is built aside first: a clip that cannot be numbered adds nothing.
  BDMVClip queued = clip.queue(*this, logger, move);
  // The numbers free in "STREAM" are those of a tree no write left half swapped.
  BDStagedTree(fileManager, {"BDMV", "CERTIFICATE"}, this).recover();
  // The first candidate is one past the play list count. The chosen number must also avoid the
  // numbers already used by play lists, clip information, queued clips and files in STREAM.
  queued.number = nextClipNumber(static_cast<int>(playLists.size()) + 1, playLists, clipInfos, addedClips,
                                 bdfile::streamNumbers(fileManager, "BDMV"));
  BDPlayList playList(queued.number);
  playList.addExtension(BDExtension::kMakerID1, BDExtension::kMakerID2, &clip.playListExtension);
  playList.playItems.push_back(clip.makePlayItem<BDStreamAttrVideo, BDStreamAttrAudio>(queued.number));
  BDMark mark;
  mark.markType = 1;
  mark.RefToPlayItemID = 0;
  mark.TimeStamp = clip.inTime;
  mark.EntryESPID = 0xFFFF;
  mark.Duration = 0;
  playList.marks.push_back(mark);
  BDClipInfo clipInfo = clip.makeClipInfo<BDClipInfo, BDStreamAttrVideo, BDStreamAttrAudio>(queued.number);

  // All three lists reserve room before any push_back, so a failed allocation cannot leave one
  // list longer than the others.
  addedClips.reserve(addedClips.size() + 1);
  playLists.reserve(playLists.size() + 1);
  clipInfos.reserve(clipInfos.size() + 1);
  addedClips.push_back(queued);
  playLists.push_back(std::move(playList));
  clipInfos.push_back(std::move(clipInfo));
  clipsAdded = true;
  // Each added clip overwrites the rate, so the last clip's rate decides the flags in
  // createDefaultNavigation.
  discFrameRate = clip.discFrameRate;
}

// Logs the index, then every movie object with its commands as text, then each play list and clip
// information record in list order.
void BDMV::logDetails() {
  log("------ index.bdmv(%s, %s) ------", index.typeIndicator, index.version);
  log("  First Playback = %i", static_cast<int>(index.firstPlayback));
  log("  Menu Playback  = %i", static_cast<int>(index.topMenu));
  log("  Movie Count = %i", static_cast<int>(index.titles.size()));
  for (size_t i = 0; i < index.titles.size(); ++i) {
    log("    Movie[%i] Playback = %i", static_cast<int>(i), static_cast<int>(index.titles[i]));
  }
  logExtensions(this, index);
  log("------ MovieObject.bdmv(%s, %s) ------", movieObjects.typeIndicator, movieObjects.version);
  log("  Movie Count = %i", static_cast<int>(movieObjects.movies.size()));
  for (BDMovie& movie : movieObjects.movies) {
    log("    movie[%i] : Command Count = %i", static_cast<int>(movie.id), static_cast<int>(movie.commands.size()));
    for (size_t c = 0; c < movie.commands.size(); ++c) {
      log("      Command[%i] : %s", static_cast<int>(c), movie.commands[c].getText());
    }
  }
  logExtensions(this, movieObjects);
  for (BDPlayList& playList : playLists) logPlayList(playList);
  for (BDClipInfo& clipInfo : clipInfos) logClipInfo(clipInfo);
  log("-------------------------------------");
}

// The BDMV play list adds its UO mask words and random access flag after the shared head line.
void BDMV::logPlayList(BDPlayList& playList) {
  bdfile::logPlayList(*this, playList, [&] {
    log("  UO Mask = (0x%X, 0x%X, %i)", playList.uoMaskWord1, playList.uoMaskWord2,
        static_cast<int>(playList.randomAccessFlag));
  });
}

void BDMV::logClipInfo(BDClipInfo& clipInfo) {
  bdfile::logClipInfo(*this, clipInfo, [&] { log("  CC5 = %s", clipInfo.CC5 ? "true" : "false"); });
}

void BDMV::readIndex(VDFileDescImpl& file) { readIndexData(readFileBytes(file)); }

// readIndexHead leaves the parser at the application info. That block is skipped by its own
// length, and the index block is reached through its address. Titles are appended to index.titles.
void BDMV::readIndexData(const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) throw VDException("index file empty");
  VDParser parser(bytes.data(), static_cast<unsigned>(bytes.size()), nullptr);
  const bdfile::IndexAddresses at = bdfile::readIndexHead(*this, parser, index, "BDMV", "Extension");
  const uint32_t appInfoLength = parser.u(32);
  log("BDMV read::blkAppInfoBDMV length = %i", static_cast<int>(appInfoLength));
  skipBytes(parser, appInfoLength);
  moveToAddress(parser, at.indexes);
  const uint32_t indexesLength = parser.u(32);
  log("BDMV read::blkIndexes length = %i", static_cast<int>(indexesLength));
  // These 6 bytes are the leading fields of the first playback entry; only its 16-bit object
  // number is kept.
  skipBytes(parser, 6);
  index.firstPlayback = parser.u(16);
  log("BDMV read::firstPlayBackID = %i", static_cast<int>(index.firstPlayback));
  // The 10 bytes skipped are the last 4 bytes of the first playback entry and the first 6 bytes of
  // the top menu entry.
  skipBytes(parser, 10);
  index.topMenu = parser.u(16);
  log("BDMV read::menuPlaybackID = %i", static_cast<int>(index.topMenu));
  skipBytes(parser, 4);
  const uint32_t titleCount = parser.u(16);
  // At 12 bytes per title entry, a count that the remaining bytes cannot hold throws before any
  // title is added.
  checkCount(parser, titleCount, 12);
  for (uint32_t i = 0; i < titleCount; ++i) {
    skipBytes(parser, 6);
    const uint32_t object = parser.u(16);
    index.titles.push_back(object);
    log("BDMV read::moviePlaybackID = %i", static_cast<int>(object));
    skipBytes(parser, 4);
  }
  // An address of zero means the file has no extension block.
  if (at.extension != 0) {
    moveToAddress(parser, at.extension);
    readExtensionData(this, index, parser);
  }
}

void BDMV::writeAppInfo(VDWriter& writer) {
  writer.writeBits(32, kAppInfoLength);
  writer.writeBits(16, 0);
  for (int i = 0; i < 8; ++i) writer.writeBits(32, 0);
}

// The 32-bit length is written as zero and patched by writer.length once the block ends. The block
// holds 4 + 12 + 12 + 2 + 12 × n bytes for n titles.
void BDMV::writeIndexes(VDWriter& writer) {
  if (index.titles.size() > kMaxCount16) throw VDException("Too many titles");
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writeObjectEntry(writer, 1, index.firstPlayback);
  writeObjectEntry(writer, 1, index.topMenu);
  writer.writeBits(16, static_cast<unsigned>(index.titles.size()));
  for (uint32_t object : index.titles) writeObjectEntry(writer, 0, object);
  writer.length(lengthField, 32, 0);
}

void BDMV::writeIndex(VDFileDescImpl& file) {
  VDBufferedWriter writer(BDBaseFile::kWriterStep);
  // Two block addresses are followed by 24 reserved bytes, and the extension address sits 32 bits
  // after the index address. Both are byte offsets taken from bitPos / 8. The extension address
  // stays zero without extensions, which readIndexData treats as no extension block.
  const int indexesAddress = bdfile::writeFileHead(writer, index, 2, 24);
  const int extensionAddress = indexesAddress + 32;
  writeAppInfo(writer);
  writer.writeBitsAt(indexesAddress, 32, writer.bitPos / 8);
  writeIndexes(writer);
  if (!index.extensions.empty()) {
    writer.writeBitsAt(extensionAddress, 32, writer.bitPos / 8);
    writeExtensionData(writer, index);
  }
  writeData(file, static_cast<int>(writer.getSize()), writer.buffer);
}

void BDMV::readMovieObjects(VDFileDescImpl& file) { readMovieObjectData(readFileBytes(file)); }

// After the header come the extension address, 28 reserved bytes, a list length that is ignored,
// and 4 more reserved bytes. Each movie needs at least 4 bytes and each command 12 bytes. Movies
// are appended through addMovie.
void BDMV::readMovieObjectData(const std::vector<unsigned char>& bytes) {
  // An empty file cannot be told from a damaged one: it is refused.
  if (bytes.empty()) throw VDException("movie object file empty");
  VDParser parser(bytes.data(), static_cast<unsigned>(bytes.size()), nullptr);
  readHeader(this, movieObjects, parser);
  const uint32_t extensionStart = parser.u(32);
  skipBytes(parser, 28);
  parser.u(32);
  skipBytes(parser, 4);
  const uint32_t movieCount = parser.u(16);
  checkCount(parser, movieCount, 4);
  for (uint32_t m = 0; m < movieCount; ++m) {
    parser.u(16);
    const uint32_t commandCount = parser.u(16);
    checkCount(parser, commandCount, 12);
    BDMovie& movie = movieObjects.addMovie();
    for (uint32_t c = 0; c < commandCount; ++c) movie.addCommand().readCommand(parser);
  }
  if (extensionStart != 0) {
    moveToAddress(parser, extensionStart);
    readExtensionData(this, movieObjects, parser);
  }
}

// Each movie gets a 16-bit head with its first bit set, then its command count and its commands.
// The 16-bit head is read and discarded by readMovieObjectData.
void BDMV::writeMovieObjectList(VDWriter& writer) {
  if (movieObjects.movies.size() > kMaxCount16) throw VDException("Too many movie objects");
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(32, 0);
  writer.writeBits(16, static_cast<unsigned>(movieObjects.movies.size()));
  for (BDMovie& movie : movieObjects.movies) {
    if (movie.commands.size() > kMaxCount16) throw VDException("Too many commands");
    writer.writeBits(1, 1);
    writer.writeBits(15, 0);
    writer.writeBits(16, static_cast<unsigned>(movie.commands.size()));
    for (BDCommand& command : movie.commands) command.writeCommand(writer);
  }
  writer.length(lengthField, 32, 0);
}

void BDMV::writeMovieObjects(VDFileDescImpl& file) {
  VDBufferedWriter writer(BDBaseFile::kWriterStep);
  // One address followed by 28 reserved bytes, which matches the 28 bytes readMovieObjectData
  // skips.
  const int extensionAddress = bdfile::writeFileHead(writer, movieObjects, 1, 28);
  writeMovieObjectList(writer);
  if (!movieObjects.extensions.empty()) {
    writer.writeBitsAt(extensionAddress, 32, writer.bitPos / 8);
    writeExtensionData(writer, movieObjects);
  }
  writeData(file, static_cast<int>(writer.getSize()), writer.buffer);
}

namespace {

// Writes 65 bits, and each caller pads them: the play list adds 15 bits (80 in all) and the play
// item adds 7 bits (72 in all).
void writeUOMask(VDWriter& writer, uint32_t word1, uint32_t word2, uint8_t randomAccess) {
  writer.writeBits(32, word1);
  writer.writeBits(32, word2);
  writer.writeBits(1, randomAccess & 1);
}

// The 16-bit length is patched once the STN table has been written.
void writePlayItem(VDWriter& writer, BDPlayItem& item) {
  const int lengthField = writer.bitPos;
  writer.writeBits(16, 0);
  bdfile::writePlayItemHead(writer, item);
  writeUOMask(writer, item.uoMaskWord1, item.uoMaskWord2, item.randomAccessFlag);
  writer.writeBits(7, 0);
  writer.writeBits(8, item.StillMode);
  // The still time is written only for still mode 1 and is zero otherwise. The reader stores
  // whatever 16 bits it finds.
  writer.writeBits(16, item.StillMode == 1 ? item.StillTime : 0);
  writeSTNTable(writer, item);
  writer.length(lengthField, 16, 0);
}

}  // namespace

void BDMV::readPlayList(VDFileDescImpl& file, BDPlayList& playList) {
  readPlayListData(bdfile::readLogged(*this, "PlayList", file), playList);
}

// A file shorter than 8 bytes is padded with zeros so that readHeader always has 8 bytes. Only the
// header is taken from such a file, and the function returns right after it.
void BDMV::readPlayListData(const std::vector<unsigned char>& bytes, BDPlayList& playList) {
  // A short file reads as zeros up to the header, as an empty file does.
  std::vector<unsigned char> data(bytes);
  if (data.size() < 8) data.resize(8, 0);
  VDParser parser(data.data(), static_cast<unsigned>(data.size()), nullptr);
  readHeader(this, playList, parser);
  if (bytes.size() < 8) return;
  const bdfile::PlayListAddresses at = bdfile::readPlayListAddresses(parser);
  const uint32_t appInfoLength = parser.u(32);
  // These 32 bits hold 15 zero bits, one set bit and 16 zero bits on writing, and they are not
  // kept on reading. The 15 padding bits after the random access flag are never read, because
  // reading goes on from the block addresses.
  parser.u(32);
  playList.uoMaskWord1 = parser.u(32);
  playList.uoMaskWord2 = parser.u(32);
  playList.randomAccessFlag = static_cast<uint8_t>(parser.u(1));
  log("BDMV readPlayList::First Section Length = %i", static_cast<int>(appInfoLength));
  // Each BDMV play item must be at least 50 bytes. The lambda reads the fields that writePlayItem
  // puts after the shared head, ending with the STN table.
  bdfile::readPlayListBlocks(*this, parser, at, "BDMV", kMinPlayItemBytes, playList.playItems, playList.marks,
                             playList, [this, &parser](BDPlayItem& item) {
                               item.uoMaskWord1 = parser.u(32);
                               item.uoMaskWord2 = parser.u(32);
                               item.randomAccessFlag = static_cast<uint8_t>(parser.u(1));
                               parser.u(7);
                               item.StillMode = parser.u(8);
                               item.StillTime = parser.u(16);
                               readSTNTable(*this, parser, item);
                             });
}

std::vector<unsigned char> BDMV::playListBytes(BDPlayList& playList) {
  if (playList.playItems.size() > kMaxCount16) throw VDException("Too many play items");
  if (playList.marks.size() > kMaxCount16) throw VDException("Too many play list marks");
  VDBufferedWriter writer(BDBaseFile::kWriterStep);
  // Three addresses are followed by 20 reserved bytes; the mark and extension addresses sit 32 and
  // 64 bits after the first. The application info body is 15 + 1 + 16 + 65 + 15 = 112 bits, which
  // is 14 bytes.
  const int playListAddress = bdfile::writeFileHead(writer, playList, 3, 20);
  const int markAddress = playListAddress + 32;
  const int extensionAddress = playListAddress + 64;
  int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(15, 0);
  writer.writeBits(1, 1);
  writer.writeBits(16, 0);
  writeUOMask(writer, playList.uoMaskWord1, playList.uoMaskWord2, playList.randomAccessFlag);
  writer.writeBits(15, 0);
  writer.length(lengthField, 32, 0);
  writer.writeBitsAt(playListAddress, 32, writer.bitPos / 8);
  lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(16, 0);
  writer.writeBits(16, static_cast<unsigned>(playList.playItems.size()));
  writer.writeBits(16, 0);
  for (BDPlayItem& item : playList.playItems) writePlayItem(writer, item);
  writer.length(lengthField, 32, 0);
  // The mark block is always written and addressed. The extension address is set only when
  // extensions exist and stays zero otherwise.
  writer.writeBitsAt(markAddress, 32, writer.bitPos / 8);
  bdfile::writeMarkBlock(writer, playList.marks);
  if (!playList.extensions.empty()) {
    writer.writeBitsAt(extensionAddress, 32, writer.bitPos / 8);
    writeExtensionData(writer, playList);
  }
  return std::vector<unsigned char>(writer.buffer, writer.buffer + writer.getSize());
}

void BDMV::writePlayList(VDFileDescImpl& file, BDPlayList& playList) {
  std::vector<unsigned char> bytes = playListBytes(playList);
  writeData(file, static_cast<int>(bytes.size()), bytes.data());
}

void BDMV::readClipInfo(VDFileDescImpl& file, BDClipInfo& clipInfo) {
  readClipInfoData(bdfile::readLogged(*this, "ClipInfo", file), clipInfo);
}

// Short input is handled as in readPlayListData. The CC5 bit decides whether the 16 bytes of
// following-clip fields are read.
void BDMV::readClipInfoData(const std::vector<unsigned char>& bytes, BDClipInfo& clipInfo) {
  std::vector<unsigned char> data(bytes);
  if (data.size() < 8) data.resize(8, 0);
  VDParser parser(data.data(), static_cast<unsigned>(data.size()), nullptr);
  readHeader(this, clipInfo, parser);
  if (bytes.size() < 8) return;
  const bdfile::ClipInfoAddresses at = bdfile::readClipInfoAddresses(parser);
  parser.u(32);
  parser.u(16);
  clipInfo.ClipStreamType = parser.u(8);
  clipInfo.ApplicationType = parser.u(8);
  parser.u(31);
  clipInfo.CC5 = parser.u(1) == 1;
  bdfile::readClipTypeInfo(parser, clipInfo);
  if (clipInfo.CC5) {
    parser.u(8);
    clipInfo.atcDeltaCount = parser.u(8);
    parser.u(32);
    readText(parser, 5, clipInfo.followingClipName);
    readText(parser, 4, clipInfo.followingCodecIdentifier);
    parser.u(8);
  }
  // Each program stream must be at least 24 bytes. After its PID, one byte is skipped, then a
  // coding type and kProgramSize attribute bytes follow, which are passed to setAttributes.
  bdfile::readClipInfoBlocks(*this, parser, at, clipInfo, "BDMV", 24, [&parser](BDStreamEntry& entry) {
    parser.u(8);
    const uint32_t codingType = parser.u(8);
    unsigned char attributes[BDStreamAttributes::kProgramSize];
    parser.readBytes(BDStreamAttributes::kProgramSize, attributes);
    entry.setAttributes(static_cast<int>(codingType), attributes, BDStreamAttributes::kProgramSize);
  });
}

void BDMV::readCPI(VDParser& parser, uint32_t address, BDClipInfo& clipInfo) {
  bdfile::readCPIBlock(*this, parser, address, clipInfo.epMaps);
}

void BDMV::writeClipInfoBlock(VDWriter& writer, BDClipInfo& clipInfo) {
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(16, 0);
  writer.writeBits(8, clipInfo.ClipStreamType);
  writer.writeBits(8, clipInfo.ApplicationType);
  writer.writeBits(31, 0);
  writer.writeBits(1, clipInfo.CC5 ? 1 : 0);
  bdfile::writeClipTypeInfo(writer, clipInfo);
  // A clip that continues in another carries the one delta entry its reader expects.
  if (clipInfo.CC5) {
    writer.writeBits(8, 0);
    // A delta count of 1 is always written, whatever atcDeltaCount holds.
    writer.writeBits(8, 1);
    writer.writeBits(32, 0);
    writeText(writer, 5, clipInfo.followingClipName);
    writeText(writer, 4, clipInfo.followingCodecIdentifier);
    writer.writeBits(8, 0);
  }
  writer.length(lengthField, 32, 0);
}

void BDMV::writeSequenceInfo(VDWriter& writer, BDClipInfo& clipInfo) {
  bdfile::writeSequenceBlock(writer, clipInfo.SPNATCStart, clipInfo.sequences);
}

void BDMV::writeProgramInfo(VDWriter& writer, BDClipInfo& clipInfo) {
  bdfile::writeProgramBlock(writer, clipInfo, [&writer](BDStreamAttributes& entry) {
    // The buffer starts zeroed, so any bytes that writeProgramAttributes leaves untouched reach
    // the file as zeros.
    unsigned char attributes[BDStreamAttributes::kProgramSize] = {};
    entry.writeProgramAttributes(attributes);
    writer.writeBytes(BDStreamAttributes::kProgramSize, attributes);
  });
}

void BDMV::writeCPI(VDWriter& writer, BDClipInfo& clipInfo) { bdfile::writeCPIBlock(writer, clipInfo.epMaps); }

std::vector<unsigned char> BDMV::clipInfoBytes(BDClipInfo& clipInfo) {
  // Passing false keeps the extension address zero when there are no extensions, instead of
  // writing an empty block.
  return bdfile::clipInfoFile(
      clipInfo, false, [&](VDWriter& writer) { writeClipInfoBlock(writer, clipInfo); },
      [&](VDWriter& writer) { writeProgramInfo(writer, clipInfo); });
}

void BDMV::writeClipInfo(VDFileDescImpl& file, BDClipInfo& clipInfo) {
  std::vector<unsigned char> bytes = clipInfoBytes(clipInfo);
  writeData(file, static_cast<int>(bytes.size()), bytes.data());
}
