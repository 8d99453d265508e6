#include "videotools/bd/BDMV.h"

#include "videotools/core/VDBufferedWriter.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"

namespace {

constexpr uint32_t kAppInfoLength = 34;
constexpr size_t kMaxCount16 = 0xFFFF;

void skipBytes(VDParser& parser, uint32_t count) {
  if (count > static_cast<uint32_t>(parser.bitsLeft() / 8)) throw VDException("Read past end of data");
  parser.bitPos += static_cast<int32_t>(count) * 8;
  parser.bytePos = parser.bitPos >> 3;
  parser.bitInByte = parser.bitPos & 7;
}

// A count that the bytes left cannot hold is refused before anything is added.
void checkCount(VDParser& parser, uint32_t count, uint32_t bytesEach) {
  if (static_cast<uint64_t>(count) * bytesEach > static_cast<uint64_t>(parser.bitsLeft() / 8)) {
    throw VDException("Read past end of data");
  }
}

void writeZeroBytes(VDWriter& writer, int count) {
  for (int i = 0; i < count; ++i) writer.writeBits(8, 0);
}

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
  VDFileDescPtr playList = fileManager->getFile("PLAYLIST", bdmv);
  if (!playList->isDirectory()) throw VDException("Missing PLAYLIST directory");
  logDetails();
}

void BDMV::writeInfo() { throw VDException("BDMV::writeInfo Not Implemented"); }

void BDMV::addClip(const char*, bool) { throw VDException("BDMV::addClip Not Implemented"); }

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
  log("-------------------------------------");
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
