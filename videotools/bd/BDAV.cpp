// Reads, logs and writes a BDAV tree: info.bdav, its play lists (.rpls) and clip information, and adds clips to it.
#include "videotools/bd/BDAV.h"

#include <cstring>
#include <memory>

#include "videotools/bd/BDAVStreamAttrAudio.h"
#include "videotools/bd/BDAVStreamAttrVideo.h"
#include "videotools/bd/BDClipAnalysis.h"
#include "videotools/bd/BDFileBlocks.h"
#include "videotools/bd/BDTreeFolders.h"
#include "videotools/core/VDBufferedWriter.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"

using bdfile::checkCount;
using bdfile::readText;
using bdfile::skipBytes;
using bdfile::writeText;
using bdfile::writeZeroBytes;

namespace {

// The message given to writeData for each file written here.
constexpr const char* kUnknownWriteError = "BDAV::writeData: Unknown Exception";
// Widths in bytes of the short name, name and detail text; reading and writing use the same
// widths, so every later field keeps its place.
constexpr int kShortNameWidth = 20;
constexpr int kNameWidth = 255;
constexpr int kDetailWidth = 1200;

// The readers parse a cleared buffer of the full size: a short file reads as zeros.
std::vector<unsigned char> clearedBuffer(const std::vector<unsigned char>& bytes) {
  // Example: a 100-byte file becomes kMaxFileSize bytes with zeros after byte 100; a file already
  // that large or larger is copied unchanged.
  std::vector<unsigned char> data(bytes);
  if (data.size() < static_cast<size_t>(BDBaseFile::kMaxFileSize)) data.resize(BDBaseFile::kMaxFileSize, 0);
  return data;
}

// A text field of fixed width: the whole field is kept, the text ends after
// the length the file gives, never beyond the field.
void readTextField(VDParser& parser, uint32_t length, int width, char* field) {
  // The whole width is consumed whatever the length, so the next field is read from the right
  // offset; field needs width + 1 bytes. Example: a length of 300 in a 255-byte field ends the
  // text at 255.
  parser.readBytes(width, reinterpret_cast<unsigned char*>(field));
  field[length < static_cast<uint32_t>(width) ? length : static_cast<uint32_t>(width)] = '\0';
}

// A stream read in the 2-byte form is written back in it: reading and
// writing a tree gives the same files.
void keepShortForm(BDStreamEntry& entry) {
  std::unique_ptr<BDStreamAttributes> shortForm;
  // Only video and audio attributes have a short form; any other entry keeps its attributes as
  // read.
  if (dynamic_cast<BDStreamAttrVideo*>(entry.attributes.get()) != nullptr) {
    shortForm = std::make_unique<BDAVStreamAttrVideo>();
  } else if (dynamic_cast<BDStreamAttrAudio*>(entry.attributes.get()) != nullptr) {
    shortForm = std::make_unique<BDAVStreamAttrAudio>();
  } else {
    return;
  }
  // The values read are copied into the short-form object, which then replaces the original.
  shortForm->copyFrom(*entry.attributes);
  entry.attributes = std::move(shortForm);
}

void writeTextField(VDWriter& writer, int width, const char* field) {
  // The full width is written whatever the text's length, so field must hold width bytes; the
  // reader's matching call consumes the same width.
  writer.writeBytes(width, reinterpret_cast<const unsigned char*>(field));
}

}  // namespace

BDAV::BDAV(VDFileManager* manager, VDLogger* sink) : VDLogging(sink), fileManager(manager) {}

void BDAV::readInfo() {
  // A write killed during its swap is finished (or undone) before anything is read.
  BDStagedTree(fileManager, {"BDAV"}, this).recover();
  // The index file is required; the play lists (.rpls) are read after it and everything is logged
  // once all of it is in.
  VDFileDescPtr bdav = bdfile::openTop(fileManager, *this, "BDAV");
  VDFileDescPtr indexFile = fileManager->getFile("info.bdav", bdav);
  if (!indexFile->exists()) throw VDException("Missing info.bdav file");
  log("info.bdav file found");
  readIndex(*indexFile);
  bdfile::readRecords(*this, bdav, ".rpls");
  logDetails();
}

void BDAV::createTree(const char* base) {
  bdfile::makeTreeFolders(fileManager, base, {"BDAV"}, {"CLIPINF", "PLAYLIST", "STREAM", "BACKUP"});
}

BDStagedTree::Moves BDAV::copyAddedClips(const VDFileDescPtr& bdav) {
  return bdfile::placeClips(fileManager, bdav, addedClips);
}

void BDAV::backup(const char* base) {
  bdfile::backupFiles(fileManager, base, "BDAV", {"info.bdav", "CLIPINF", "PLAYLIST"});
}

void BDAV::writeInfo() {
  // The whole tree is written under the base the staged write supplies, and the moves the lambda
  // returns go back to it. Clips are placed only when some were added since the last write.
  BDStagedTree(fileManager, {"BDAV"}, this).write([this](const char* base) {
    createTree(base);
    VDFileDescPtr bdav = fileManager->getFile("BDAV", base);
    BDStagedTree::Moves moves;
    if (clipsAdded) moves = copyAddedClips(bdav);
    logDetails();
    writeIndex(*fileManager->getFile("info.bdav", bdav));
    bdfile::writeRecords(*this, bdav);
    backup(base);
    return moves;
  });
  // The clips are in the tree: a second write neither copies nor moves them again.
  addedClips.clear();
  // A write that throws never reaches these lines, so its clips stay queued for the next write.
  clipsAdded = false;
}

void BDAV::addClip(const char* path, bool move) {
  BDClipAnalysis clip(path);
  // Everything is built aside first: a clip that cannot be numbered adds nothing.
  BDMVClip queued = clip.queue(*this, logger, move);
  // The numbers free in "STREAM" are those of a tree no write left half swapped.
  BDStagedTree(fileManager, {"BDAV"}, this).recover();
  // The number comes from nextClipNumber, starting at addedClips.size() + 1 and checked against
  // the clip infos already known, the clips still queued and the numbers found in STREAM.
  queued.number = nextClipNumber(static_cast<int>(addedClips.size()) + 1, clipInfos, addedClips,
                                 bdfile::streamNumbers(fileManager, "BDAV"));
  // The play item and clip information are built with the BDAV short attribute forms and the
  // chosen number.
  BDPlayItem item = clip.makePlayItem<BDAVStreamAttrVideo, BDAVStreamAttrAudio>(queued.number);
  BDAVClipInfo clipInfo = clip.makeClipInfo<BDAVClipInfo, BDAVStreamAttrVideo, BDAVStreamAttrAudio>(queued.number);
  // A currentPlayList outside the list, such as -1, starts a new play list; otherwise the clip
  // joins the current one.
  const bool newPlayList = currentPlayList < 0 || currentPlayList >= static_cast<int>(playLists.size());
  if (newPlayList) {
    // The play list's number is chosen the same way, from the list count plus one, against the
    // existing play lists.
    BDAVPlayList playList(nextClipNumber(static_cast<int>(playLists.size()) + 1, playLists));
    playList.addExtension(BDExtension::kMakerID1, BDExtension::kMakerID2, &clip.playListExtension);
    playList.playItems.push_back(std::move(item));
    // All three vectors reserve room before any push_back, so the pushes that follow need no
    // reallocation and the three vectors stay in step.
    playLists.reserve(playLists.size() + 1);
    addedClips.reserve(addedClips.size() + 1);
    clipInfos.reserve(clipInfos.size() + 1);
    playLists.push_back(std::move(playList));
    // Later clips join this list until currentPlayList changes.
    currentPlayList = static_cast<int>(playLists.size()) - 1;
  } else {
    std::vector<BDPlayItem>& items = playLists[static_cast<size_t>(currentPlayList)].playItems;
    items.reserve(items.size() + 1);
    addedClips.reserve(addedClips.size() + 1);
    clipInfos.reserve(clipInfos.size() + 1);
    items.push_back(std::move(item));
  }
  // queued is copied in, while the clip information is moved.
  addedClips.push_back(queued);
  clipInfos.push_back(std::move(clipInfo));
  clipsAdded = true;
  // The disc frame rate follows the clip added last.
  discFrameRate = clip.discFrameRate;
}

void BDAV::logDetails() {
  log("------ index.bdav(%s, %s) ------", index.typeIndicator, index.version);
  for (BDAVPlayList& playList : playLists) logPlayList(playList);
  for (BDAVClipInfo& clipInfo : clipInfos) logClipInfo(clipInfo);
  log("-------------------------------------");
}

// The empty callbacks add nothing BDAV-specific to the shared log of a play list or clip info.
void BDAV::logPlayList(BDAVPlayList& playList) { bdfile::logPlayList(*this, playList, [] {}); }

void BDAV::logClipInfo(BDAVClipInfo& clipInfo) { bdfile::logClipInfo(*this, clipInfo, [] {}); }

void BDAV::readIndex(VDFileDescImpl& file) { readIndexData(readFileBytes(file)); }

void BDAV::readIndexData(const std::vector<unsigned char>& bytes) {
  // Only an empty index is refused here; unlike play lists and clip information, the index is
  // parsed as read, with no zero padding.
  if (bytes.empty()) throw VDException("index file empty");
  VDParser parser(bytes.data(), static_cast<unsigned>(bytes.size()), nullptr);
  const bdfile::IndexAddresses at = bdfile::readIndexHead(*this, parser, index, "BDAV", "MakersPrivateData");
  // The next block is skipped by the 32-bit length that leads it.
  skipBytes(parser, parser.u(32));
  moveToAddress(parser, at.indexes);
  log("BDAV read::TableOfPlaylists length = %i", static_cast<int>(parser.u(32)));
  const uint32_t count = parser.u(16);
  // Each play list name takes 10 bytes; checkCount is given that size along with the count.
  checkCount(parser, count, 10);
  for (uint32_t i = 0; i < count; ++i) {
    // 11 bytes: the 10-byte name and its terminator.
    char name[11];
    readText(parser, 10, name);
    log("BDAV read::TableOfPlaylists Playlist: %i, Filename %s", static_cast<int>(i), name);
    index.playListNames.emplace_back(name);
  }
  // An extension address of 0 means the index has no extension block.
  if (at.extension != 0) {
    moveToAddress(parser, at.extension);
    readExtensionData(this, index, parser, "BDAV");
  }
}

void BDAV::writeUIAppInfo(VDWriter& writer) {
  // The 32-bit length is first written as 0 and filled in by writer.length once the block is
  // complete.
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(16, 0);
  writer.writeBits(8, index.uiCode);
  writer.writeBits(6, 0);
  // Flags are masked to one bit so a larger value cannot spill into the next field.
  writer.writeBits(1, index.uiFlag1 & 1);
  writer.writeBits(1, index.uiFlag2 & 1);
  writer.writeBytes(4, index.uiBytes);
  // Without a play list the name of the first is left zero.
  writeText(writer, 10, playLists.empty() ? "" : playLists.front().fileName);
  writer.writeBits(16, 0);
  // strnlen caps the length at the field's 255 bytes, so it fits the 8-bit count.
  writer.writeBits(8, static_cast<unsigned>(strnlen(index.name, kNameWidth)));
  writeTextField(writer, kNameWidth, index.name);
  writer.length(lengthField, 32, 0);
}

void BDAV::writeTableOfPlaylists(VDWriter& writer) {
  // The count is a 16-bit field; more lists than it holds are refused rather than written wrapped.
  if (playLists.size() > 0xFFFF) throw VDException("Too many play lists");
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(16, static_cast<unsigned>(playLists.size()));
  for (const BDAVPlayList& playList : playLists) writeText(writer, 10, playList.fileName);
  writer.length(lengthField, 32, 0);
}

std::vector<unsigned char> BDAV::indexBytes() {
  VDBufferedWriter writer(BDBaseFile::kWriterStep);
  // writeFileHead leaves address slots, each patched with the byte offset (bitPos / 8) where its
  // block begins; the extension slot lies 32 bits after the index slot. Example: when the UI block
  // ends at byte 400, the table's slot receives 400.
  const int indexesAddress = bdfile::writeFileHead(writer, index, 2, 24);
  const int extensionAddress = indexesAddress + 32;
  writeUIAppInfo(writer);
  writer.writeBitsAt(indexesAddress, 32, writer.bitPos / 8);
  writeTableOfPlaylists(writer);
  writer.writeBitsAt(extensionAddress, 32, writer.bitPos / 8);
  // Without extensions a zero 32-bit length is written, and the extension address still points at
  // it.
  if (index.extensions.empty()) {
    writer.writeBits(32, 0);
  } else {
    writeExtensionData(writer, index);
  }
  return std::vector<unsigned char>(writer.buffer, writer.buffer + writer.getSize());
}

void BDAV::writeIndex(VDFileDescImpl& file) {
  // The whole file is built in memory first, so writeData gets it in one call.
  std::vector<unsigned char> bytes = indexBytes();
  writeData(file, static_cast<int>(bytes.size()), bytes.data(), kUnknownWriteError);
}

void BDAV::readPlayList(VDFileDescImpl& file, BDAVPlayList& playList) {
  readPlayListData(bdfile::readLogged(*this, "PlayList", file), playList);
}

void BDAV::readPlayListData(const std::vector<unsigned char>& bytes, BDAVPlayList& playList) {
  // Play lists are parsed from the zero-padded copy, so a short file reads its missing fields as
  // zeros.
  const std::vector<unsigned char> data = clearedBuffer(bytes);
  VDParser parser(data.data(), static_cast<unsigned>(data.size()), nullptr);
  readHeader(this, playList, parser);
  // The cleared buffer always holds the reserved bytes: no read fails before
  // the addresses are logged.
  const bdfile::PlayListAddresses at = bdfile::readPlayListAddresses(parser);
  log("BDAV readPlayList::PlayListStartAddress = %i", static_cast<int>(at.playList));
  log("BDAV readPlayList::PlayListMarkStartAddress = %i", static_cast<int>(at.mark));
  log("BDAV readPlayList::ExtensionStartAddress = %i", static_cast<int>(at.extension));
  log("BDAV readPlayList::First Section Length = %i", static_cast<int>(parser.u(32)));
  // Reserved bits are read and dropped in the same widths writeUIAppInfoPlayList writes as zeros,
  // so both stay in step field for field.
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
  // Each text field is led by its length: 8 bits for the short name and the name, 16 for the
  // detail.
  readTextField(parser, parser.u(8), kShortNameWidth, playList.shortName);
  readTextField(parser, parser.u(8), kNameWidth, playList.name);
  readTextField(parser, parser.u(16), kDetailWidth, playList.detail);
  // Play items get no BDAV-specific step.
  bdfile::readPlayListBlocks(*this, parser, at, "BDAV", 22, playList.playItems, playList.marks, playList,
                             [](BDPlayItem&) {});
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
  // Each length is capped at its field's width by strnlen: 20 and 255 fit 8 bits, and 1200 fits
  // the 16-bit count.
  writer.writeBits(8, static_cast<unsigned>(strnlen(playList.shortName, kShortNameWidth)));
  writeTextField(writer, kShortNameWidth, playList.shortName);
  writer.writeBits(8, static_cast<unsigned>(strnlen(playList.name, kNameWidth)));
  writeTextField(writer, kNameWidth, playList.name);
  writer.writeBits(16, static_cast<unsigned>(strnlen(playList.detail, kDetailWidth)));
  writeTextField(writer, kDetailWidth, playList.detail);
  writer.length(lengthField, 32, 0);
}

void BDAV::writePlayListBlock(VDWriter& writer, BDAVPlayList& playList) {
  // The item count is a 16-bit field, so a longer list is refused.
  if (playList.playItems.size() > 0xFFFF) throw VDException("Too many play items");
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  writer.writeBits(12, 0);
  // After 12 zero bits this 4-bit field is always 1.
  writer.writeBits(4, 1);
  writer.writeBits(16, static_cast<unsigned>(playList.playItems.size()));
  writer.writeBits(16, 0);
  for (const BDPlayItem& item : playList.playItems) {
    // Each play item is led by a 16-bit length filled in once the item is written.
    const int itemLength = writer.bitPos;
    writer.writeBits(16, 0);
    bdfile::writePlayItemHead(writer, item);
    writer.length(itemLength, 16, 0);
  }
  writer.length(lengthField, 32, 0);
}

void BDAV::writePlayListMarks(VDWriter& writer, BDAVPlayList& playList) { bdfile::writeMarkBlock(writer, playList.marks); }

std::vector<unsigned char> BDAV::playListBytes(BDAVPlayList& playList) {
  VDBufferedWriter writer(BDBaseFile::kWriterStep);
  // Three address slots 32 bits apart, from playListAddress on, receive the byte offsets where the
  // play list block, the marks and the extension begin.
  const int playListAddress = bdfile::writeFileHead(writer, playList, 3, 20);
  const int markAddress = playListAddress + 32;
  const int extensionAddress = playListAddress + 64;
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
  // The play list is serialised completely before anything is written to the file.
  std::vector<unsigned char> bytes = playListBytes(playList);
  writeData(file, static_cast<int>(bytes.size()), bytes.data(), kUnknownWriteError);
}

void BDAV::readClipInfo(VDFileDescImpl& file, BDAVClipInfo& clipInfo) {
  readClipInfoData(bdfile::readLogged(*this, "ClipInfo", file), clipInfo);
}

void BDAV::readClipInfoData(const std::vector<unsigned char>& bytes, BDAVClipInfo& clipInfo) {
  // Clip information is parsed from the zero-padded copy, like a play list.
  const std::vector<unsigned char> data = clearedBuffer(bytes);
  VDParser parser(data.data(), static_cast<unsigned>(data.size()), nullptr);
  readHeader(this, clipInfo, parser);
  const bdfile::ClipInfoAddresses at = bdfile::readClipInfoAddresses(parser);
  // The block's 32-bit length is read and not used; the fields follow in the order
  // writeClipInfoBlock writes them.
  parser.u(32);
  parser.u(8);
  clipInfo.ApplicationType = parser.u(8);
  clipInfo.ClipStreamType = parser.u(8);
  parser.u(4);
  clipInfo.ClipBits = static_cast<uint8_t>(parser.u(2));
  clipInfo.ClipFlag1 = static_cast<uint8_t>(parser.u(1));
  clipInfo.ClipFlag2 = static_cast<uint8_t>(parser.u(1));
  clipInfo.ClipWord = parser.u(32);
  bdfile::readClipTypeInfo(parser, clipInfo);
  bdfile::readClipInfoBlocks(*this, parser, at, clipInfo, "BDAV", 3, [&parser](BDStreamEntry& entry) {
    // Each stream entry is a length byte followed by that many bytes, the first of which is the
    // coding type.
    const uint32_t length = parser.u(8);
    // A length of 0 holds not even the coding type: the stream reads as type 0.
    const uint32_t codingType = length > 0 ? parser.u(8) : 0;
    const uint32_t attributeBytes = length > 0 ? length - 1 : 0;
    unsigned char attributes[BDStreamAttributes::kProgramSize] = {};
    // At most kProgramSize attribute bytes are kept in the zeroed buffer and the rest skipped, so
    // the parser ends after the entry whatever its length, and a short entry leaves zeros after
    // its bytes.
    const uint32_t kept = attributeBytes < BDStreamAttributes::kProgramSize ? attributeBytes
                                                                             : BDStreamAttributes::kProgramSize;
    parser.readBytes(static_cast<int>(kept), attributes);
    skipBytes(parser, attributeBytes - kept);
    entry.setAttributes(static_cast<int>(codingType), attributes, BDStreamAttributes::kProgramSize);
    // A length of 3, the coding type plus two attribute bytes, marks the 2-byte form.
    if (length == 3) keepShortForm(entry);
  });
}

void BDAV::writeClipInfoBlock(VDWriter& writer, BDAVClipInfo& clipInfo) {
  const int lengthField = writer.bitPos;
  // As in the reader's layout, the 32-bit length is written as 0 and filled in at the end of the
  // block.
  writer.writeBits(32, 0);
  writer.writeBits(8, 0);
  writer.writeBits(8, clipInfo.ApplicationType);
  writer.writeBits(8, clipInfo.ClipStreamType);
  writer.writeBits(4, 0);
  // Each field is masked to its width so no value spills into its neighbour.
  writer.writeBits(2, clipInfo.ClipBits & 3);
  writer.writeBits(1, clipInfo.ClipFlag1 & 1);
  writer.writeBits(1, clipInfo.ClipFlag2 & 1);
  writer.writeBits(32, clipInfo.ClipWord);
  bdfile::writeClipTypeInfo(writer, clipInfo);
  writer.length(lengthField, 32, 0);
}

void BDAV::writeProgramInfo(VDWriter& writer, BDAVClipInfo& clipInfo) {
  // Each stream writes its own attributes, so an entry kept in the short form is written back in
  // it.
  bdfile::writeProgramBlock(writer, clipInfo,
                            [&writer](BDStreamAttributes& attributes) { attributes.writeProgramAttributes(writer); });
}

std::vector<unsigned char> BDAV::clipInfoBytes(BDAVClipInfo& clipInfo) {
  // The clip's extension block is written even when empty.
  return bdfile::clipInfoFile(
      clipInfo, true, [&](VDWriter& writer) { writeClipInfoBlock(writer, clipInfo); },
      [&](VDWriter& writer) { writeProgramInfo(writer, clipInfo); });
}

void BDAV::writeClipInfo(VDFileDescImpl& file, BDAVClipInfo& clipInfo) {
  // The whole file is built in memory first, so writeData gets it in one call.
  std::vector<unsigned char> bytes = clipInfoBytes(clipInfo);
  writeData(file, static_cast<int>(bytes.size()), bytes.data(), kUnknownWriteError);
}
