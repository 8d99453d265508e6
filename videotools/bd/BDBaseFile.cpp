// Disc file basics: header and extension entries, reading a file whole, writing data out.
#include "videotools/bd/BDBaseFile.h"

#include <cstring>

#include "videotools/bd/VDReplacingFileStreamOut.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDParser.h"
#include "videotools/core/VDWriter.h"

// Both texts start empty; readHeader fills them from a file.
BDBaseFile::BDBaseFile() {
  typeIndicator[0] = '\0';
  version[0] = '\0';
}

BDBaseFile::BDBaseFile(const char* type, const char* ver) {
  std::memset(typeIndicator, 0, sizeof(typeIndicator));
  std::memset(version, 0, sizeof(version));
  // Four characters at most; the fifth byte stays the terminator.
  std::memcpy(typeIndicator, type, strnlen(type, 4));
  std::memcpy(version, ver, strnlen(ver, 4));
}

void BDBaseFile::addExtension(int id1, int id2, BDExtData* payload) {
  extensions.emplace_back(id1, id2, *payload);
}

void BDBaseFile::addExtension(int id1, int id2, int size, const unsigned char* bytes) {
  extensions.emplace_back(id1, id2, size, bytes);
}

std::vector<unsigned char> readFileBytes(VDFileDescImpl& file) {
  // The buffer is sized to the cap up front and then trimmed to the count read, so a 3000-byte
  // file gives 3000 bytes and a zero or negative count gives an empty vector.
  std::vector<unsigned char> bytes(BDBaseFile::kMaxFileSize, 0);
  VDFileStream* stream = file.openRead();
  stream->open();
  int got = 0;
  try {
    got = stream->readBytes(BDBaseFile::kMaxFileSize, bytes.data());
  } catch (...) {
    // Closing before rethrowing keeps a failed read from leaving the stream open.
    stream->close();
    throw;
  }
  stream->close();
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

void moveToAddress(VDParser& parser, uint32_t address) {
  // An address equal to the length is allowed; it points just past the last byte.
  if (address > static_cast<uint32_t>(parser.length)) throw VDException("Start address outside the file");
  // All three positions are set together, e.g. address 40 gives bit 320, byte 40 and bit 0 within
  // the byte.
  parser.bitPos = static_cast<int32_t>(address) * 8;
  parser.bytePos = static_cast<int32_t>(address);
  parser.bitInByte = 0;
}

void readHeader(VDLogging* logging, BDBaseFile& record, VDParser& parser) {
  parser.readBytes(4, reinterpret_cast<unsigned char*>(record.typeIndicator));
  // The four bytes read carry no terminator of their own, so one is added.
  record.typeIndicator[4] = '\0';
  parser.readBytes(4, reinterpret_cast<unsigned char*>(record.version));
  record.version[4] = '\0';
  logging->log("BDMV read::TypeIndicator = %.4s", record.typeIndicator);
  logging->log("BDMV read::TypeIndicator2 = %.4s", record.version);
}

void writeHeader(VDWriter& writer, BDBaseFile& record) {
  unsigned char text[4] = {};
  // A text under four characters is padded with zero bytes, e.g. "01" is written as '0', '1', 0,
  // 0.
  std::memcpy(text, record.typeIndicator, strnlen(record.typeIndicator, 4));
  writer.writeBytes(4, text);
  // Cleared so the version's padding does not keep the type's bytes.
  std::memset(text, 0, sizeof(text));
  std::memcpy(text, record.version, strnlen(record.version, 4));
  writer.writeBytes(4, text);
}

void writeReserved32(VDWriter& writer) { writer.writeBits(32, 0); }

void writeData(VDFileDescImpl& file, int size, const unsigned char* bytes, const char* unknownText) {
  VDByteStreamOut* out = file.openWrite();
  // On failure the half-written output is dropped rather than closed into place.
  auto abandon = [out] {
    // A replacing stream discards its output so the old file stays; any other stream is only
    // closed, with its close errors swallowed so the first failure is the one reported.
    if (auto* replacing = dynamic_cast<VDReplacingFileStreamOut*>(out)) {
      replacing->discard();
      return;
    }
    try {
      out->close();
    } catch (...) {
    }
  };
  try {
    out->open();
    out->writeBytes(size, bytes);
    out->close();
  } catch (const VDException& e) {
    abandon();
    // Rethrown as a new VDException carrying only the text.
    throw VDException(e.getText());
  } catch (...) {
    abandon();
    // Any other exception loses its detail and is reported as unknownText.
    throw VDException(unknownText);
  }
}
