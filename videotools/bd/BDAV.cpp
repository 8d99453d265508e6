// Reads, logs and writes a BDAV tree: info.bdav, its play lists (.rpls) and clip information, and adds clips to it.
#include "videotools/bd/BDAV.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "videotools/bd/BDAVStreamAttrAudio.h"
#include "videotools/bd/BDAVStreamAttrVideo.h"
#include "videotools/bd/BDClipAnalysis.h"
#include "videotools/bd/BDFileBlocks.h"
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

constexpr const char* kUnknownWriteError = "BDAV::writeData: Unknown Exception";
constexpr int kShortNameWidth = 20;
constexpr int kNameWidth = 255;
constexpr int kDetailWidth = 1200;

// The readers parse a cleared buffer of the full size: a short file reads as zeros.
std::vector<unsigned char> clearedBuffer(const std::vector<unsigned char>& bytes) {
  std::vector<unsigned char> data(bytes);
  if (data.size() < static_cast<size_t>(BDBaseFile::kMaxFileSize)) data.resize(BDBaseFile::kMaxFileSize, 0);
  return data;
}

// A text field of fixed width: the whole field is kept, the text ends after
// the length the file gives, never beyond the field.
void readTextField(VDParser& parser, uint32_t length, int width, char* field) {
  parser.readBytes(width, reinterpret_cast<unsigned char*>(field));
  field[length < static_cast<uint32_t>(width) ? length : static_cast<uint32_t>(width)] = '\0';
}

// A stream read in the 2-byte form is written back in it: reading and
// writing a tree gives the same files.
void keepShortForm(BDStreamEntry& entry) {
  std::unique_ptr<BDStreamAttributes> shortForm;
  if (dynamic_cast<BDStreamAttrVideo*>(entry.attributes.get()) != nullptr) {
    shortForm = std::make_unique<BDAVStreamAttrVideo>();
  } else if (dynamic_cast<BDStreamAttrAudio*>(entry.attributes.get()) != nullptr) {
    shortForm = std::make_unique<BDAVStreamAttrAudio>();
  } else {
    return;
  }
  shortForm->copyFrom(*entry.attributes);
  entry.attributes = std::move(shortForm);
}

void writeTextField(VDWriter& writer, int width, const char* field) {
  writer.writeBytes(width, reinterpret_cast<const unsigned char*>(field));
}

}  // namespace

BDAV::BDAV(VDFileManager* manager, VDLogger* sink) : VDLogging(sink), fileManager(manager) {}

void BDAV::readInfo() {
  VDFileDescPtr bdav = fileManager->getFile("BDAV");
  if (!bdav->exists()) throw VDException("Top level BDAV directory does not exist");
  log("Top Level BDAV directory Found");
  VDFileDescPtr indexFile = fileManager->getFile("info.bdav", bdav);
  if (!indexFile->exists()) throw VDException("Missing info.bdav file");
  log("info.bdav file found");
  readIndex(*indexFile);
  VDFileDescPtr clipInf = fileManager->getFile("CLIPINF", bdav);
  if (!clipInf->isDirectory()) throw VDException("Missing CLIPINF directory");
  VDFileDescListPtr clipFiles = fileManager->listDirectory(clipInf, "*.clpi");
  for (auto& entry : clipFiles->entries) {
    VDFileDescPtr file(entry->clone());
    if (!hasEnding(file->getPath(), ".clpi")) continue;
    clipInfos.emplace_back(file->getPath());
    readClipInfo(*file, clipInfos.back());
  }
  VDFileDescPtr playListDir = fileManager->getFile("PLAYLIST", bdav);
  if (!playListDir->isDirectory()) throw VDException("Missing PLAYLIST directory");
  VDFileDescListPtr playListFiles = fileManager->listDirectory(playListDir, "*.rpls");
  for (auto& entry : playListFiles->entries) {
    VDFileDescPtr file(entry->clone());
    if (!hasEnding(file->getPath(), ".rpls")) continue;
    playLists.emplace_back(file->getPath());
    readPlayList(*file, playLists.back());
  }
  logDetails();
}

void BDAV::createTree(const char* base) {
  fileManager->getFile("BDAV", base)->removeIfExists();
  if (fileManager->getFile("BDAV", base)->exists()) throw VDException("Unable to remove existing BDAV directory.");
  VDFileDescPtr bdav = fileManager->makeDirectory(fileManager->getFile("BDAV", base)->getPath());
  for (const char* name : {"CLIPINF", "PLAYLIST", "STREAM", "BACKUP"}) fileManager->makeDirectory(name, bdav);
  VDFileDescPtr backupDir = fileManager->getFile("BACKUP", bdav);
  fileManager->makeDirectory("CLIPINF", backupDir);
  fileManager->makeDirectory("PLAYLIST", backupDir);
}

BDStagedTree::Moves BDAV::copyAddedClips(const VDFileDescPtr& bdav) {
  VDFileDescPtr stream = fileManager->getFile("STREAM", bdav);
  BDStagedTree::Moves moves;
  for (size_t i = 0; i < addedClips.size(); ++i) {
    const int clip = addedClips[i].number > 0 ? addedClips[i].number : static_cast<int>(i + 1);
    char name[32];
    std::snprintf(name, sizeof(name), "%.5i.m2ts", clip);
    VDFileDescPtr target = fileManager->getFile(name, stream);
    // A move is left for last: a failed write must not take the clip with it.
    if (addedClips[i].move) {
      moves.emplace_back(addedClips[i].path, target->getPath());
    } else {
      fileManager->copyFile(addedClips[i].path, target, false);
    }
  }
  return moves;
}

void BDAV::backup(const char* base) {
  VDFileDescPtr bdav = fileManager->getFile("BDAV", base);
  VDFileDescPtr backupDir = fileManager->getFile("BACKUP", bdav);
  for (const char* name : {"info.bdav", "CLIPINF", "PLAYLIST"}) {
    fileManager->copy(fileManager->getFile(name, bdav), fileManager->getFile(name, backupDir));
  }
}

void BDAV::writeInfo() {
  BDStagedTree(fileManager, {"BDAV"}).write([this](const char* base) {
    createTree(base);
    VDFileDescPtr bdav = fileManager->getFile("BDAV", base);
    BDStagedTree::Moves moves;
    if (clipsAdded) moves = copyAddedClips(bdav);
    logDetails();
    writeIndex(*fileManager->getFile("info.bdav", bdav));
    VDFileDescPtr playListDir = fileManager->getFile("PLAYLIST", bdav);
    for (BDAVPlayList& playList : playLists) writePlayList(*fileManager->getFile(playList.fileName, playListDir), playList);
    VDFileDescPtr clipInfDir = fileManager->getFile("CLIPINF", bdav);
    for (BDAVClipInfo& clipInfo : clipInfos) writeClipInfo(*fileManager->getFile(clipInfo.fileName, clipInfDir), clipInfo);
    backup(base);
    return moves;
  });
  // The clips are in the tree: a second write neither copies nor moves them again.
  addedClips.clear();
  clipsAdded = false;
}

void BDAV::addClip(const char* path, bool move) {
  BDClipAnalysis clip(path);
  // A cut path would queue another file.
  if (std::strlen(path) >= sizeof(BDMVClip::path)) throw VDException("Clip path too long");
  log("Adding Clip");
  clip.analyse(*this, logger);

  // Everything is built aside first: a clip that cannot be numbered adds nothing.
  BDMVClip queued;
  std::snprintf(queued.path, sizeof(queued.path), "%s", path);
  queued.move = move;
  queued.number = nextClipNumber(static_cast<int>(addedClips.size()) + 1, clipInfos, addedClips,
                                 bdfile::streamNumbers(fileManager, "BDAV"));
  BDPlayItem item = clip.makePlayItem<BDAVStreamAttrVideo, BDAVStreamAttrAudio>(queued.number);
  BDAVClipInfo clipInfo(queued.number);
  clipInfo.addExtension(BDExtension::kMakerID1, BDExtension::kMakerID2, &clip.clipExtension);
  clip.fillClipInfo<BDAVStreamAttrVideo, BDAVStreamAttrAudio>(clipInfo);
  const bool newPlayList = currentPlayList < 0 || currentPlayList >= static_cast<int>(playLists.size());
  if (newPlayList) {
    BDAVPlayList playList(nextClipNumber(static_cast<int>(playLists.size()) + 1, playLists));
    playList.addExtension(BDExtension::kMakerID1, BDExtension::kMakerID2, &clip.playListExtension);
    playList.playItems.push_back(std::move(item));
    playLists.reserve(playLists.size() + 1);
    addedClips.reserve(addedClips.size() + 1);
    clipInfos.reserve(clipInfos.size() + 1);
    playLists.push_back(std::move(playList));
    currentPlayList = static_cast<int>(playLists.size()) - 1;
  } else {
    std::vector<BDPlayItem>& items = playLists[static_cast<size_t>(currentPlayList)].playItems;
    items.reserve(items.size() + 1);
    addedClips.reserve(addedClips.size() + 1);
    clipInfos.reserve(clipInfos.size() + 1);
    items.push_back(std::move(item));
  }
  addedClips.push_back(queued);
  clipInfos.push_back(std::move(clipInfo));
  clipsAdded = true;
  discFrameRate = clip.discFrameRate;
}

void BDAV::logDetails() {
  log("------ index.bdav(%s, %s) ------", index.typeIndicator, index.version);
  for (BDAVPlayList& playList : playLists) logPlayList(playList);
  for (BDAVClipInfo& clipInfo : clipInfos) logClipInfo(clipInfo);
  log("-------------------------------------");
}

void BDAV::logPlayList(BDAVPlayList& playList) {
  log("------ PlayList(%s, %s, %i, %s) ------", playList.typeIndicator, playList.version, playList.number,
      playList.fileName);
  bdfile::logPlayItems(*this, playList.playItems);
  bdfile::logMarks(*this, playList.marks);
  logExtensions(this, playList);
}

void BDAV::logClipInfo(BDAVClipInfo& clipInfo) {
  log("------ ClipInfo(%s, %s, %i, %s) ------", clipInfo.typeIndicator, clipInfo.version, clipInfo.number,
      clipInfo.fileName);
  log("  ClipStreamType = %i", static_cast<int>(clipInfo.ClipStreamType));
  log("  ApplicationType = %i", static_cast<int>(clipInfo.ApplicationType));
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

void BDAV::readIndex(VDFileDescImpl& file) { readIndexData(readFileBytes(file)); }

void BDAV::readIndexData(const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) throw VDException("index file empty");
  VDParser parser(bytes.data(), static_cast<unsigned>(bytes.size()), nullptr);
  readHeader(this, index, parser);
  const uint32_t indexesStart = parser.u(32);
  const uint32_t extensionStart = parser.u(32);
  log("BDAV read::IndexesStartAddress = %i", static_cast<int>(indexesStart));
  log("BDAV read::MakersPrivateDataStartAddress = %i", static_cast<int>(extensionStart));
  skipBytes(parser, 24);
  skipBytes(parser, parser.u(32));
  moveToAddress(parser, indexesStart);
  log("BDAV read::TableOfPlaylists length = %i", static_cast<int>(parser.u(32)));
  const uint32_t count = parser.u(16);
  checkCount(parser, count, 10);
  for (uint32_t i = 0; i < count; ++i) {
    char name[11];
    readText(parser, 10, name);
    log("BDAV read::TableOfPlaylists Playlist: %i, Filename %s", static_cast<int>(i), name);
    index.playListNames.emplace_back(name);
  }
  if (extensionStart != 0) {
    moveToAddress(parser, extensionStart);
    readExtensionData(this, index, parser, "BDAV");
  }
}

void BDAV::writeUIAppInfo(VDWriter& writer) {
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(16, 0);
  writer.writeBits(8, index.uiCode);
  writer.writeBits(6, 0);
  writer.writeBits(1, index.uiFlag1 & 1);
  writer.writeBits(1, index.uiFlag2 & 1);
  writer.writeBytes(4, index.uiBytes);
  // Without a play list the name of the first is left zero.
  writeText(writer, 10, playLists.empty() ? "" : playLists.front().fileName);
  writer.writeBits(16, 0);
  writer.writeBits(8, static_cast<unsigned>(strnlen(index.name, kNameWidth)));
  writeTextField(writer, kNameWidth, index.name);
  writer.length(lengthField, 32, 0);
}

void BDAV::writeTableOfPlaylists(VDWriter& writer) {
  if (playLists.size() > 0xFFFF) throw VDException("Too many play lists");
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(16, static_cast<unsigned>(playLists.size()));
  for (const BDAVPlayList& playList : playLists) writeText(writer, 10, playList.fileName);
  writer.length(lengthField, 32, 0);
}

std::vector<unsigned char> BDAV::indexBytes() {
  VDBufferedWriter writer(BDBaseFile::kWriterStep);
  writeHeader(writer, index);
  const int indexesAddress = writer.bitPos;
  writer.writeBits(32, 0);
  const int extensionAddress = writer.bitPos;
  writer.writeBits(32, 0);
  writeZeroBytes(writer, 24);
  writeUIAppInfo(writer);
  writer.writeBitsAt(indexesAddress, 32, writer.bitPos / 8);
  writeTableOfPlaylists(writer);
  writer.writeBitsAt(extensionAddress, 32, writer.bitPos / 8);
  if (index.extensions.empty()) {
    writer.writeBits(32, 0);
  } else {
    writeExtensionData(writer, index);
  }
  return std::vector<unsigned char>(writer.buffer, writer.buffer + writer.getSize());
}

void BDAV::writeIndex(VDFileDescImpl& file) {
  std::vector<unsigned char> bytes = indexBytes();
  writeData(file, static_cast<int>(bytes.size()), bytes.data(), kUnknownWriteError);
}

void BDAV::readPlayList(VDFileDescImpl& file, BDAVPlayList& playList) {
  log("-------------------------------------------------------");
  log("Reading PlayList: %s", file.getPath());
  readPlayListData(readFileBytes(file), playList);
}

void BDAV::readPlayListData(const std::vector<unsigned char>& bytes, BDAVPlayList& playList) {
  const std::vector<unsigned char> data = clearedBuffer(bytes);
  VDParser parser(data.data(), static_cast<unsigned>(data.size()), nullptr);
  readHeader(this, playList, parser);
  const uint32_t playListStart = parser.u(32);
  const uint32_t markStart = parser.u(32);
  const uint32_t extensionStart = parser.u(32);
  log("BDAV readPlayList::PlayListStartAddress = %i", static_cast<int>(playListStart));
  log("BDAV readPlayList::PlayListMarkStartAddress = %i", static_cast<int>(markStart));
  log("BDAV readPlayList::ExtensionStartAddress = %i", static_cast<int>(extensionStart));
  skipBytes(parser, 20);
  log("BDAV readPlayList::First Section Length = %i", static_cast<int>(parser.u(32)));
  parser.u(16);
  playList.uiCode = parser.u(8);
  parser.u(4);
  playList.uiFlag1 = static_cast<uint8_t>(parser.u(1));
  playList.uiFlag2 = static_cast<uint8_t>(parser.u(1));
  playList.uiFlag3 = static_cast<uint8_t>(parser.u(1));
  playList.uiFlag4 = static_cast<uint8_t>(parser.u(1));
  parser.u(1);
  playList.uiFlag5 = static_cast<uint8_t>(parser.u(1));
  playList.uiFlag6 = static_cast<uint8_t>(parser.u(1));
  playList.uiNibble = parser.u(4);
  playList.uiFlag7 = static_cast<uint8_t>(parser.u(1));
  parser.u(8);
  playList.uiWord1 = parser.u(16);
  for (uint32_t& octet : playList.uiOctets) octet = parser.u(8);
  playList.uiWord2 = parser.u(16);
  playList.uiWord3 = parser.u(16);
  playList.uiWord4 = parser.u(16);
  readTextField(parser, parser.u(8), kShortNameWidth, playList.shortName);
  readTextField(parser, parser.u(8), kNameWidth, playList.name);
  readTextField(parser, parser.u(16), kDetailWidth, playList.detail);

  moveToAddress(parser, playListStart);
  parser.u(32);
  parser.u(16);
  const uint32_t itemCount = parser.u(16);
  const uint32_t subPathCount = parser.u(16);
  checkCount(parser, itemCount, 22);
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
    log("BDAV readPlayList::PlayItem[%i] = %s (%s)", static_cast<int>(i), item.clipInformationFileName,
        item.clipCodecIdentifier);
  }
  log("BDAV readPlayList::  NumberOfSubPaths = %i", static_cast<int>(subPathCount));
  if (markStart != 0) {
    moveToAddress(parser, markStart);
    bdfile::readMarkBlock(*this, parser, "BDAV", playList.marks);
  }
  if (extensionStart != 0) {
    moveToAddress(parser, extensionStart);
    readExtensionData(this, playList, parser, "BDAV");
  }
}

void BDAV::writeUIAppInfoPlayList(VDWriter& writer, BDAVPlayList& playList) {
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(16, 0);
  writer.writeBits(8, playList.uiCode);
  writer.writeBits(4, 0);
  for (uint8_t flag : {playList.uiFlag1, playList.uiFlag2, playList.uiFlag3, playList.uiFlag4}) {
    writer.writeBits(1, flag & 1);
  }
  writer.writeBits(1, 0);
  writer.writeBits(1, playList.uiFlag5 & 1);
  writer.writeBits(1, playList.uiFlag6 & 1);
  writer.writeBits(4, playList.uiNibble);
  writer.writeBits(1, playList.uiFlag7 & 1);
  writer.writeBits(8, 0);
  writer.writeBits(16, playList.uiWord1);
  for (uint32_t octet : playList.uiOctets) writer.writeBits(8, octet);
  writer.writeBits(16, playList.uiWord2);
  writer.writeBits(16, playList.uiWord3);
  writer.writeBits(16, playList.uiWord4);
  writer.writeBits(8, static_cast<unsigned>(strnlen(playList.shortName, kShortNameWidth)));
  writeTextField(writer, kShortNameWidth, playList.shortName);
  writer.writeBits(8, static_cast<unsigned>(strnlen(playList.name, kNameWidth)));
  writeTextField(writer, kNameWidth, playList.name);
  writer.writeBits(16, static_cast<unsigned>(strnlen(playList.detail, kDetailWidth)));
  writeTextField(writer, kDetailWidth, playList.detail);
  writer.length(lengthField, 32, 0);
}

void BDAV::writePlayListBlock(VDWriter& writer, BDAVPlayList& playList) {
  if (playList.playItems.size() > 0xFFFF) throw VDException("Too many play items");
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(12, 0);
  writer.writeBits(4, 1);
  writer.writeBits(16, static_cast<unsigned>(playList.playItems.size()));
  writer.writeBits(16, 0);
  for (const BDPlayItem& item : playList.playItems) {
    const int itemLength = writer.bitPos;
    writer.writeBits(16, 0);
    writeText(writer, 5, item.clipInformationFileName);
    writeText(writer, 4, item.clipCodecIdentifier);
    writer.writeBits(12, 0);
    writer.writeBits(4, item.ConnectionCondition);
    writer.writeBits(8, item.RefToSTCID);
    writer.writeBits(32, item.InTime);
    writer.writeBits(32, item.OutTime);
    writer.length(itemLength, 16, 0);
  }
  writer.length(lengthField, 32, 0);
}

void BDAV::writePlayListMarks(VDWriter& writer, BDAVPlayList& playList) { bdfile::writeMarkBlock(writer, playList.marks); }

std::vector<unsigned char> BDAV::playListBytes(BDAVPlayList& playList) {
  VDBufferedWriter writer(BDBaseFile::kWriterStep);
  writeHeader(writer, playList);
  const int playListAddress = writer.bitPos;
  writer.writeBits(32, 0);
  const int markAddress = writer.bitPos;
  writer.writeBits(32, 0);
  const int extensionAddress = writer.bitPos;
  writer.writeBits(32, 0);
  writeZeroBytes(writer, 20);
  writeUIAppInfoPlayList(writer, playList);
  writer.writeBitsAt(playListAddress, 32, writer.bitPos / 8);
  writePlayListBlock(writer, playList);
  writer.writeBitsAt(markAddress, 32, writer.bitPos / 8);
  writePlayListMarks(writer, playList);
  // The maker's block of a BDAV play list is always empty.
  writer.writeBitsAt(extensionAddress, 32, writer.bitPos / 8);
  writer.writeBits(32, 0);
  return std::vector<unsigned char>(writer.buffer, writer.buffer + writer.getSize());
}

void BDAV::writePlayList(VDFileDescImpl& file, BDAVPlayList& playList) {
  std::vector<unsigned char> bytes = playListBytes(playList);
  writeData(file, static_cast<int>(bytes.size()), bytes.data(), kUnknownWriteError);
}

void BDAV::readClipInfo(VDFileDescImpl& file, BDAVClipInfo& clipInfo) {
  log("-------------------------------------------------------");
  log("Reading ClipInfo: %s", file.getPath());
  readClipInfoData(readFileBytes(file), clipInfo);
}

void BDAV::readClipInfoData(const std::vector<unsigned char>& bytes, BDAVClipInfo& clipInfo) {
  const std::vector<unsigned char> data = clearedBuffer(bytes);
  VDParser parser(data.data(), static_cast<unsigned>(data.size()), nullptr);
  readHeader(this, clipInfo, parser);
  const uint32_t sequenceStart = parser.u(32);
  const uint32_t programStart = parser.u(32);
  const uint32_t cpiStart = parser.u(32);
  const uint32_t clipMarkStart = parser.u(32);
  const uint32_t extensionStart = parser.u(32);
  skipBytes(parser, 12);
  parser.u(32);
  parser.u(8);
  clipInfo.ApplicationType = parser.u(8);
  clipInfo.ClipStreamType = parser.u(8);
  parser.u(4);
  clipInfo.ClipBits = static_cast<uint8_t>(parser.u(2));
  clipInfo.ClipFlag1 = static_cast<uint8_t>(parser.u(1));
  clipInfo.ClipFlag2 = static_cast<uint8_t>(parser.u(1));
  clipInfo.ClipWord = parser.u(32);
  clipInfo.recordingRate = parser.u(32);
  clipInfo.NumSrcPackets = parser.u(32);
  skipBytes(parser, 128);
  parser.u(16);
  clipInfo.ValidityFlags = static_cast<uint8_t>(parser.u(8));
  readText(parser, 4, clipInfo.FormatIdentifier);
  parser.readBytes(9, clipInfo.NetworkInfo);
  parser.readBytes(16, clipInfo.StreamFormatName);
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
    checkCount(parser, count, 3);
    for (uint32_t i = 0; i < count; ++i) {
      clipInfo.programStreams.emplace_back();
      BDStreamEntry& entry = clipInfo.programStreams.back();
      entry.pid = parser.u(16);
      const uint32_t length = parser.u(8);
      // A length of 0 holds not even the coding type: the stream reads as type 0.
      const uint32_t codingType = length > 0 ? parser.u(8) : 0;
      const uint32_t attributeBytes = length > 0 ? length - 1 : 0;
      unsigned char attributes[BDStreamAttributes::kProgramSize] = {};
      const uint32_t kept = attributeBytes < BDStreamAttributes::kProgramSize ? attributeBytes
                                                                               : BDStreamAttributes::kProgramSize;
      parser.readBytes(static_cast<int>(kept), attributes);
      skipBytes(parser, attributeBytes - kept);
      entry.setAttributes(static_cast<int>(codingType), attributes, BDStreamAttributes::kProgramSize);
      if (length == 3) keepShortForm(entry);
    }
  }
  if (cpiStart != 0) bdfile::readCPIBlock(*this, parser, cpiStart, clipInfo.epMaps);
  if (clipMarkStart != 0) {
    moveToAddress(parser, clipMarkStart);
    log("readClipMark:: Length = %i", static_cast<int>(parser.u(32)));
  }
  if (extensionStart != 0) {
    moveToAddress(parser, extensionStart);
    readExtensionData(this, clipInfo, parser, "BDAV");
  }
}

void BDAV::writeClipInfoBlock(VDWriter& writer, BDAVClipInfo& clipInfo) {
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(8, 0);
  writer.writeBits(8, clipInfo.ApplicationType);
  writer.writeBits(8, clipInfo.ClipStreamType);
  writer.writeBits(4, 0);
  writer.writeBits(2, clipInfo.ClipBits & 3);
  writer.writeBits(1, clipInfo.ClipFlag1 & 1);
  writer.writeBits(1, clipInfo.ClipFlag2 & 1);
  writer.writeBits(32, clipInfo.ClipWord);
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
  writer.length(lengthField, 32, 0);
}

void BDAV::writeProgramInfo(VDWriter& writer, BDAVClipInfo& clipInfo) {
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
    entry.attributes->writeProgramAttributes(writer);
    writer.length(entryLength, 8, 0);
  }
  writer.length(lengthField, 32, 0);
}

std::vector<unsigned char> BDAV::clipInfoBytes(BDAVClipInfo& clipInfo) {
  VDBufferedWriter writer(BDBaseFile::kWriterStep);
  writeHeader(writer, clipInfo);
  const int addresses = writer.bitPos;
  for (int i = 0; i < 5; ++i) writer.writeBits(32, 0);
  writeZeroBytes(writer, 12);
  writeClipInfoBlock(writer, clipInfo);
  writer.writeBitsAt(addresses, 32, writer.bitPos / 8);
  bdfile::writeSequenceBlock(writer, clipInfo.SPNATCStart, clipInfo.sequences);
  writer.writeBitsAt(addresses + 32, 32, writer.bitPos / 8);
  writeProgramInfo(writer, clipInfo);
  writer.writeBitsAt(addresses + 64, 32, writer.bitPos / 8);
  bdfile::writeCPIBlock(writer, clipInfo.epMaps);
  writer.writeBitsAt(addresses + 96, 32, writer.bitPos / 8);
  writer.writeBits(32, 0);
  writer.writeBitsAt(addresses + 128, 32, writer.bitPos / 8);
  if (clipInfo.extensions.empty()) {
    writer.writeBits(32, 0);
  } else {
    writeExtensionData(writer, clipInfo);
  }
  return std::vector<unsigned char>(writer.buffer, writer.buffer + writer.getSize());
}

void BDAV::writeClipInfo(VDFileDescImpl& file, BDAVClipInfo& clipInfo) {
  std::vector<unsigned char> bytes = clipInfoBytes(clipInfo);
  writeData(file, static_cast<int>(bytes.size()), bytes.data(), kUnknownWriteError);
}
