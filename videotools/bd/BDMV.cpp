// Reads, logs and writes the index, movie object, play list and clip information files of a BDMV tree.
#include "videotools/bd/BDMV.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "videotools/bd/BDClipAnalysis.h"
#include "videotools/bd/BDFileBlocks.h"
#include "videotools/bd/BDStagedTree.h"
#include "videotools/bd/IndexExtension.h"

#include "videotools/core/VDBufferedWriter.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"

using bdfile::checkCount;
using bdfile::hasEnding;
using bdfile::readText;
using bdfile::skipBytes;
using bdfile::writeText;
using bdfile::writeZeroBytes;

namespace {

constexpr uint32_t kAppInfoLength = 34;
constexpr size_t kMaxCount16 = 0xFFFF;
// A play item without stream entries.
constexpr uint32_t kMinPlayItemBytes = 50;

// An HDMV object reference of the index: First Playback and Top Menu carry
// playback type 1, titles 0.
void writeObjectEntry(VDWriter& writer, uint32_t playbackType, uint32_t object) {
  writer.writeBits(2, 1);
  writer.writeBits(30, 0);
  writer.writeBits(2, playbackType);
  writer.writeBits(14, 0);
  writer.writeBits(16, object);
  writer.writeBits(32, 0);
}

}  // namespace

BDMV::BDMV(VDFileManager* manager, VDLogger* sink) : VDLogging(sink), fileManager(manager) {}

void BDMV::readInfo() {
  VDFileDescPtr bdmv = fileManager->getFile("BDMV");
  if (!bdmv->exists()) throw VDException("Top level BDMV directory does not exist");
  log("Top Level BDMV directory Found");
  VDFileDescPtr indexFile = fileManager->getFile("index.bdmv", bdmv);
  VDFileDescPtr objectFile = fileManager->getFile("MovieObject.bdmv", bdmv);
  if (!indexFile->exists()) throw VDException("Missing index.bdmv file");
  log("index file found");
  if (!objectFile->exists()) throw VDException("Missing MovieObjects.bdmv file");
  log("MovieObject file found");
  readIndex(*indexFile);
  readMovieObjects(*objectFile);
  VDFileDescPtr clipInf = fileManager->getFile("CLIPINF", bdmv);
  if (!clipInf->isDirectory()) throw VDException("Missing CLIPINF directory");
  VDFileDescListPtr clipFiles = fileManager->listDirectory(clipInf, "*.clpi");
  for (auto& entry : clipFiles->entries) {
    VDFileDescPtr file(entry->clone());
    if (!hasEnding(file->getPath(), ".clpi")) continue;
    clipInfos.emplace_back(file->getPath());
    readClipInfo(*file, clipInfos.back());
  }
  VDFileDescPtr playListDir = fileManager->getFile("PLAYLIST", bdmv);
  if (!playListDir->isDirectory()) throw VDException("Missing PLAYLIST directory");
  VDFileDescListPtr playListFiles = fileManager->listDirectory(playListDir, "*.mpls");
  for (auto& entry : playListFiles->entries) {
    VDFileDescPtr file(entry->clone());
    if (!hasEnding(file->getPath(), ".mpls")) continue;
    playLists.emplace_back(file->getPath());
    readPlayList(*file, playLists.back());
  }
  logDetails();
}

void BDMV::createTree(const char* base) {
  fileManager->getFile("BDMV", base)->removeIfExists();
  fileManager->getFile("CERTIFICATE", base)->removeIfExists();
  if (fileManager->getFile("BDMV", base)->exists()) throw VDException("Unable to remove existing BDMV directory.");
  VDFileDescPtr bdmv = fileManager->makeDirectory(fileManager->getFile("BDMV", base)->getPath());
  VDFileDescPtr certificate = fileManager->makeDirectory(fileManager->getFile("CERTIFICATE", base)->getPath());
  for (const char* name : {"AUXDATA", "BACKUP", "BDJO", "CLIPINF", "JAR", "META", "PLAYLIST", "STREAM"}) {
    fileManager->makeDirectory(name, bdmv);
  }
  fileManager->makeDirectory("BACKUP", certificate);
  VDFileDescPtr backupDir = fileManager->getFile("BACKUP", bdmv);
  fileManager->makeDirectory("CLIPINF", backupDir);
  fileManager->makeDirectory("PLAYLIST", backupDir);
}

std::vector<std::pair<std::string, std::string>> BDMV::createDefaultNavigation(const VDFileDescPtr& bdmv) {
  const uint32_t n = static_cast<uint32_t>(addedClips.size());
  VDFileDescPtr stream = fileManager->getFile("STREAM", bdmv);
  IndexExtension extension;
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
  makeCompareGreater(movie->addCommand(), gpr0, imm(titles));
  makeMove(movie->addCommand(), gpr0, imm(1));
  for (uint32_t j = 1; j <= titles; ++j) {
    makeCompareEqual(movie->addCommand(), gpr0, imm(j));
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
    extension.addPlayListPair(clip, 1, static_cast<int>(title - 1));
  }
  index.firstPlayback = base + 2;
  index.topMenu = base;

  std::vector<std::pair<std::string, std::string>> moves;
  for (uint32_t i = 0; i < n; ++i) {
    char name[32];
    const int clip = addedClips[i].number > 0 ? addedClips[i].number : static_cast<int>(i + 1);
    std::snprintf(name, sizeof(name), "%.5i.m2ts", clip);
    VDFileDescPtr target = fileManager->getFile(name, stream);
    // A move is left for last: a failed write must not take the clip with it.
    if (addedClips[i].move) {
      moves.emplace_back(addedClips[i].path, target->getPath());
    } else {
      fileManager->copyFile(addedClips[i].path, target, false);
    }
  }
  index.addExtension(BDExtension::kMakerID1, BDExtension::kMakerID2, &extension);
  return moves;
}

void BDMV::backup(const char* base) {
  VDFileDescPtr bdmv = fileManager->getFile("BDMV", base);
  VDFileDescPtr backupDir = fileManager->getFile("BACKUP", bdmv);
  for (const char* name : {"index.bdmv", "MovieObject.bdmv", "CLIPINF", "PLAYLIST"}) {
    fileManager->copy(fileManager->getFile(name, bdmv), fileManager->getFile(name, backupDir));
  }
}

void BDMV::writeInfo() {
  const BDIndex savedIndex = index;
  const BDObject savedObjects = movieObjects;
  try {
    BDStagedTree(fileManager, {"BDMV", "CERTIFICATE"}).write([this](const char* base) {
      createTree(base);
      VDFileDescPtr bdmv = fileManager->getFile("BDMV", base);
      BDStagedTree::Moves moves;
      if (clipsAdded) moves = createDefaultNavigation(bdmv);
      logDetails();
      writeIndex(*fileManager->getFile("index.bdmv", bdmv));
      writeMovieObjects(*fileManager->getFile("MovieObject.bdmv", bdmv));
      VDFileDescPtr playListDir = fileManager->getFile("PLAYLIST", bdmv);
      for (BDPlayList& playList : playLists) writePlayList(*fileManager->getFile(playList.fileName, playListDir), playList);
      VDFileDescPtr clipInfDir = fileManager->getFile("CLIPINF", bdmv);
      for (BDClipInfo& clipInfo : clipInfos) writeClipInfo(*fileManager->getFile(clipInfo.fileName, clipInfDir), clipInfo);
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

void BDMV::addClip(const char* path, bool move) {
  BDClipAnalysis clip(path);
  // A cut path would queue another file.
  if (std::strlen(path) >= sizeof(BDMVClip::path)) throw VDException("Clip path too long");
  log("Adding Clip");
  clip.analyse(*this, logger);

  // Everything is built aside first: a clip that cannot be numbered adds nothing.
  BDMVClip queued;
  std::snprintf(queued.path, sizeof(queued.path), "%s", path);
  queued.move = move;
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
  BDClipInfo clipInfo(queued.number);
  clipInfo.addExtension(BDExtension::kMakerID1, BDExtension::kMakerID2, &clip.clipExtension);
  clip.fillClipInfo<BDStreamAttrVideo, BDStreamAttrAudio>(clipInfo);

  addedClips.reserve(addedClips.size() + 1);
  playLists.reserve(playLists.size() + 1);
  clipInfos.reserve(clipInfos.size() + 1);
  addedClips.push_back(queued);
  playLists.push_back(std::move(playList));
  clipInfos.push_back(std::move(clipInfo));
  clipsAdded = true;
  discFrameRate = clip.discFrameRate;
}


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

void BDMV::logPlayList(BDPlayList& playList) {
  log("------ PlayList(%s, %s, %i, %s) ------", playList.typeIndicator, playList.version, playList.number,
      playList.fileName);
  log("  UO Mask = (0x%X, 0x%X, %i)", playList.uoMaskWord1, playList.uoMaskWord2,
      static_cast<int>(playList.randomAccessFlag));
  bdfile::logPlayItems(*this, playList.playItems);
  bdfile::logMarks(*this, playList.marks);
  logExtensions(this, playList);
}

void BDMV::logClipInfo(BDClipInfo& clipInfo) {
  log("------ ClipInfo(%s, %s, %i, %s) ------", clipInfo.typeIndicator, clipInfo.version, clipInfo.number,
      clipInfo.fileName);
  log("  ClipStreamType = %i", static_cast<int>(clipInfo.ClipStreamType));
  log("  ApplicationType = %i", static_cast<int>(clipInfo.ApplicationType));
  log("  CC5 = %s", clipInfo.CC5 ? "true" : "false");
  log("  Recording Rate = %i", static_cast<int>(clipInfo.recordingRate));
  log("  NumSrcPackets = %i", static_cast<int>(clipInfo.NumSrcPackets));
  log("  ValidityFlags = 0x%X", static_cast<unsigned>(clipInfo.ValidityFlags));
  log("  FormatIdentifier = %s", clipInfo.FormatIdentifier);
  log("  NetworkInfo = %.9s", reinterpret_cast<const char*>(clipInfo.NetworkInfo));
  log("  StreamFormatName = %.16s", reinterpret_cast<const char*>(clipInfo.StreamFormatName));
  log("  SPNATCStart = %i", static_cast<int>(clipInfo.SPNATCStart));
  bdfile::logSequences(*this, clipInfo.sequences);
  bdfile::logPrograms(*this, clipInfo.spnProgramSequenceStart, clipInfo.programMapPID, clipInfo.programStreams);
  bdfile::logEPMaps(*this, clipInfo.epMaps);
  logExtensions(this, clipInfo);
}

void BDMV::readIndex(VDFileDescImpl& file) { readIndexData(readFileBytes(file)); }

void BDMV::readIndexData(const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) throw VDException("index file empty");
  VDParser parser(bytes.data(), static_cast<unsigned>(bytes.size()), nullptr);
  readHeader(this, index, parser);
  const uint32_t indexesStart = parser.u(32);
  const uint32_t extensionStart = parser.u(32);
  log("BDMV read::IndexesStartAddress = %i", static_cast<int>(indexesStart));
  log("BDMV read::ExtensionStartAddress = %i", static_cast<int>(extensionStart));
  skipBytes(parser, 24);
  const uint32_t appInfoLength = parser.u(32);
  log("BDMV read::blkAppInfoBDMV length = %i", static_cast<int>(appInfoLength));
  skipBytes(parser, appInfoLength);
  moveToAddress(parser, indexesStart);
  const uint32_t indexesLength = parser.u(32);
  log("BDMV read::blkIndexes length = %i", static_cast<int>(indexesLength));
  skipBytes(parser, 6);
  index.firstPlayback = parser.u(16);
  log("BDMV read::firstPlayBackID = %i", static_cast<int>(index.firstPlayback));
  skipBytes(parser, 10);
  index.topMenu = parser.u(16);
  log("BDMV read::menuPlaybackID = %i", static_cast<int>(index.topMenu));
  skipBytes(parser, 4);
  const uint32_t titleCount = parser.u(16);
  checkCount(parser, titleCount, 12);
  for (uint32_t i = 0; i < titleCount; ++i) {
    skipBytes(parser, 6);
    const uint32_t object = parser.u(16);
    index.titles.push_back(object);
    log("BDMV read::moviePlaybackID = %i", static_cast<int>(object));
    skipBytes(parser, 4);
  }
  if (extensionStart != 0) {
    moveToAddress(parser, extensionStart);
    readExtensionData(this, index, parser);
  }
}

void BDMV::writeAppInfo(VDWriter& writer) {
  writer.writeBits(32, kAppInfoLength);
  writer.writeBits(16, 0);
  for (int i = 0; i < 8; ++i) writer.writeBits(32, 0);
}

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
  writeHeader(writer, index);
  const int indexesAddress = writer.bitPos;
  writer.writeBits(32, 0);
  const int extensionAddress = writer.bitPos;
  writer.writeBits(32, 0);
  writeZeroBytes(writer, 24);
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
  writeHeader(writer, movieObjects);
  const int extensionAddress = writer.bitPos;
  writer.writeBits(32, 0);
  writeZeroBytes(writer, 28);
  writeMovieObjectList(writer);
  if (!movieObjects.extensions.empty()) {
    writer.writeBitsAt(extensionAddress, 32, writer.bitPos / 8);
    writeExtensionData(writer, movieObjects);
  }
  writeData(file, static_cast<int>(writer.getSize()), writer.buffer);
}

namespace {

void writeUOMask(VDWriter& writer, uint32_t word1, uint32_t word2, uint8_t randomAccess) {
  writer.writeBits(32, word1);
  writer.writeBits(32, word2);
  writer.writeBits(1, randomAccess & 1);
}

void writePlayItem(VDWriter& writer, BDPlayItem& item) {
  const int lengthField = writer.bitPos;
  writer.writeBits(16, 0);
  writeText(writer, 5, item.clipInformationFileName);
  writeText(writer, 4, item.clipCodecIdentifier);
  writer.writeBits(12, 0);
  writer.writeBits(4, item.ConnectionCondition);
  writer.writeBits(8, item.RefToSTCID);
  writer.writeBits(32, item.InTime);
  writer.writeBits(32, item.OutTime);
  writeUOMask(writer, item.uoMaskWord1, item.uoMaskWord2, item.randomAccessFlag);
  writer.writeBits(7, 0);
  writer.writeBits(8, item.StillMode);
  writer.writeBits(16, item.StillMode == 1 ? item.StillTime : 0);
  writeSTNTable(writer, item);
  writer.length(lengthField, 16, 0);
}

}  // namespace

void BDMV::readPlayList(VDFileDescImpl& file, BDPlayList& playList) {
  log("-------------------------------------------------------");
  log("Reading PlayList: %s", file.getPath());
  readPlayListData(readFileBytes(file), playList);
}

void BDMV::readPlayListData(const std::vector<unsigned char>& bytes, BDPlayList& playList) {
  // A short file reads as zeros up to the header, as an empty file does.
  std::vector<unsigned char> data(bytes);
  if (data.size() < 8) data.resize(8, 0);
  VDParser parser(data.data(), static_cast<unsigned>(data.size()), nullptr);
  readHeader(this, playList, parser);
  if (bytes.size() < 8) return;
  const uint32_t playListStart = parser.u(32);
  const uint32_t markStart = parser.u(32);
  const uint32_t extensionStart = parser.u(32);
  skipBytes(parser, 20);
  const uint32_t appInfoLength = parser.u(32);
  parser.u(32);
  playList.uoMaskWord1 = parser.u(32);
  playList.uoMaskWord2 = parser.u(32);
  playList.randomAccessFlag = static_cast<uint8_t>(parser.u(1));
  log("BDMV readPlayList::First Section Length = %i", static_cast<int>(appInfoLength));
  moveToAddress(parser, playListStart);
  parser.u(32);
  parser.u(16);
  const uint32_t itemCount = parser.u(16);
  const uint32_t subPathCount = parser.u(16);
  checkCount(parser, itemCount, kMinPlayItemBytes);
  for (uint32_t i = 0; i < itemCount; ++i) {
    playList.playItems.emplace_back();
    BDPlayItem& item = playList.playItems.back();
    parser.u(16);
    readText(parser, 5, item.clipInformationFileName);
    readText(parser, 4, item.clipCodecIdentifier);
    parser.u(12);
    item.ConnectionCondition = parser.u(4);
    item.RefToSTCID = parser.u(8);
    item.InTime = parser.u(32);
    item.OutTime = parser.u(32);
    item.uoMaskWord1 = parser.u(32);
    item.uoMaskWord2 = parser.u(32);
    item.randomAccessFlag = static_cast<uint8_t>(parser.u(1));
    parser.u(7);
    item.StillMode = parser.u(8);
    item.StillTime = parser.u(16);
    readSTNTable(*this, parser, item);
    log("BDMV readPlayList::PlayItem[%i] = %s (%s)", static_cast<int>(i), item.clipInformationFileName,
        item.clipCodecIdentifier);
  }
  log("BDMV readPlayList::  NumberOfSubPaths = %i", static_cast<int>(subPathCount));
  if (markStart != 0) {
    moveToAddress(parser, markStart);
    bdfile::readMarkBlock(*this, parser, "BDMV", playList.marks);
  }
  if (extensionStart != 0) {
    moveToAddress(parser, extensionStart);
    readExtensionData(this, playList, parser);
  }
}

std::vector<unsigned char> BDMV::playListBytes(BDPlayList& playList) {
  if (playList.playItems.size() > kMaxCount16) throw VDException("Too many play items");
  if (playList.marks.size() > kMaxCount16) throw VDException("Too many play list marks");
  VDBufferedWriter writer(BDBaseFile::kWriterStep);
  writeHeader(writer, playList);
  const int playListAddress = writer.bitPos;
  writer.writeBits(32, 0);
  const int markAddress = writer.bitPos;
  writer.writeBits(32, 0);
  const int extensionAddress = writer.bitPos;
  writer.writeBits(32, 0);
  writeZeroBytes(writer, 20);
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
  log("-------------------------------------------------------");
  log("Reading ClipInfo: %s", file.getPath());
  readClipInfoData(readFileBytes(file), clipInfo);
}

void BDMV::readClipInfoData(const std::vector<unsigned char>& bytes, BDClipInfo& clipInfo) {
  std::vector<unsigned char> data(bytes);
  if (data.size() < 8) data.resize(8, 0);
  VDParser parser(data.data(), static_cast<unsigned>(data.size()), nullptr);
  readHeader(this, clipInfo, parser);
  if (bytes.size() < 8) return;
  const uint32_t sequenceStart = parser.u(32);
  const uint32_t programStart = parser.u(32);
  const uint32_t cpiStart = parser.u(32);
  const uint32_t clipMarkStart = parser.u(32);
  const uint32_t extensionStart = parser.u(32);
  skipBytes(parser, 12);
  parser.u(32);
  parser.u(16);
  clipInfo.ClipStreamType = parser.u(8);
  clipInfo.ApplicationType = parser.u(8);
  parser.u(31);
  clipInfo.CC5 = parser.u(1) == 1;
  clipInfo.recordingRate = parser.u(32);
  clipInfo.NumSrcPackets = parser.u(32);
  skipBytes(parser, 128);
  parser.u(16);
  clipInfo.ValidityFlags = static_cast<uint8_t>(parser.u(8));
  readText(parser, 4, clipInfo.FormatIdentifier);
  parser.readBytes(9, clipInfo.NetworkInfo);
  parser.readBytes(16, clipInfo.StreamFormatName);
  if (clipInfo.CC5) {
    parser.u(8);
    clipInfo.atcDeltaCount = parser.u(8);
    parser.u(32);
    readText(parser, 5, clipInfo.followingClipName);
    readText(parser, 4, clipInfo.followingCodecIdentifier);
    parser.u(8);
  }
  if (sequenceStart != 0) {
    moveToAddress(parser, sequenceStart);
    bdfile::readSequenceBlock(*this, parser, clipInfo.SPNATCStart, clipInfo.sequences);
  }
  if (programStart != 0) {
    moveToAddress(parser, programStart);
    log("readProgramInfo:: Length = %i", static_cast<int>(parser.u(32)));
    parser.u(16);
    clipInfo.spnProgramSequenceStart = parser.u(32);
    clipInfo.programMapPID = parser.u(16);
    const uint32_t count = parser.u(8);
    parser.u(8);
    checkCount(parser, count, 24);
    for (uint32_t i = 0; i < count; ++i) {
      clipInfo.programStreams.emplace_back();
      BDStreamEntry& entry = clipInfo.programStreams.back();
      entry.pid = parser.u(16);
      parser.u(8);
      const uint32_t codingType = parser.u(8);
      unsigned char attributes[BDStreamAttributes::kProgramSize];
      parser.readBytes(BDStreamAttributes::kProgramSize, attributes);
      entry.setAttributes(static_cast<int>(codingType), attributes, BDStreamAttributes::kProgramSize);
    }
  }
  if (cpiStart != 0) readCPI(parser, cpiStart, clipInfo);
  if (clipMarkStart != 0) {
    moveToAddress(parser, clipMarkStart);
    log("readClipMark:: Length = %i", static_cast<int>(parser.u(32)));
  }
  if (extensionStart != 0) {
    moveToAddress(parser, extensionStart);
    readExtensionData(this, clipInfo, parser);
  }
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
  writer.writeBits(32, clipInfo.recordingRate);
  writer.writeBits(32, clipInfo.NumSrcPackets);
  writeZeroBytes(writer, 128);
  const int innerLength = writer.bitPos;
  writer.writeBits(16, 0);
  writer.writeBits(8, clipInfo.ValidityFlags);
  writeText(writer, 4, clipInfo.FormatIdentifier);
  writer.writeBytes(9, clipInfo.NetworkInfo);
  writer.writeBytes(16, clipInfo.StreamFormatName);
  writer.length(innerLength, 16, 0);
  // A clip that continues in another carries the one delta entry its reader expects.
  if (clipInfo.CC5) {
    writer.writeBits(8, 0);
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
    if (!entry.attributes) throw VDException("Missing Attribute in Stream Entry");
    writer.writeBits(16, entry.pid);
    const int entryLength = writer.bitPos;
    writer.writeBits(8, 0);
    writer.writeBits(8, entry.attributes->codingType);
    unsigned char attributes[BDStreamAttributes::kProgramSize] = {};
    entry.attributes->writeProgramAttributes(attributes);
    writer.writeBytes(BDStreamAttributes::kProgramSize, attributes);
    writer.length(entryLength, 8, 0);
  }
  writer.length(lengthField, 32, 0);
}

void BDMV::writeCPI(VDWriter& writer, BDClipInfo& clipInfo) { bdfile::writeCPIBlock(writer, clipInfo.epMaps); }

std::vector<unsigned char> BDMV::clipInfoBytes(BDClipInfo& clipInfo) {
  VDBufferedWriter writer(BDBaseFile::kWriterStep);
  writeHeader(writer, clipInfo);
  const int addresses = writer.bitPos;
  for (int i = 0; i < 5; ++i) writer.writeBits(32, 0);
  writeZeroBytes(writer, 12);
  writeClipInfoBlock(writer, clipInfo);
  writer.writeBitsAt(addresses, 32, writer.bitPos / 8);
  writeSequenceInfo(writer, clipInfo);
  writer.writeBitsAt(addresses + 32, 32, writer.bitPos / 8);
  writeProgramInfo(writer, clipInfo);
  writer.writeBitsAt(addresses + 64, 32, writer.bitPos / 8);
  writeCPI(writer, clipInfo);
  writer.writeBitsAt(addresses + 96, 32, writer.bitPos / 8);
  writer.writeBits(32, 0);
  if (!clipInfo.extensions.empty()) {
    writer.writeBitsAt(addresses + 128, 32, writer.bitPos / 8);
    writeExtensionData(writer, clipInfo);
  }
  return std::vector<unsigned char>(writer.buffer, writer.buffer + writer.getSize());
}

void BDMV::writeClipInfo(VDFileDescImpl& file, BDClipInfo& clipInfo) {
  std::vector<unsigned char> bytes = clipInfoBytes(clipInfo);
  writeData(file, static_cast<int>(bytes.size()), bytes.data());
}
