#pragma once

#include <cstdint>
#include <vector>

#include "videotools/bd/BDExtension.h"
#include "videotools/bd/VDFileDescImpl.h"

class VDLogging;
class VDParser;
class VDWriter;

// Base of every disc file record: the type indicator, the version and the
// file's extension entries.
class BDBaseFile {
 public:
  // Disc files are read whole up to this size; bytes beyond it are never read.
  static constexpr int kMaxFileSize = 100000;
  static constexpr int kWriterStep = 1000;

  BDBaseFile();
  BDBaseFile(const char* typeIndicator, const char* version);
  virtual ~BDBaseFile() = default;
  BDBaseFile(const BDBaseFile&) = default;
  BDBaseFile& operator=(const BDBaseFile&) = default;

  // The payload is copied through its serialized bytes; the caller keeps it.
  void addExtension(int id1, int id2, BDExtData* payload);
  void addExtension(int id1, int id2, int size, const unsigned char* bytes);

  char typeIndicator[5];
  char version[5];
  std::vector<BDExtension> extensions;
};

// The first bytes of a file, at most kMaxFileSize; its size is the file's
// length for reading.
std::vector<unsigned char> readFileBytes(VDFileDescImpl& file);
// Moves the parser to a block's start address, which must lie inside its bytes
// ("Start address outside the file").
void moveToAddress(VDParser& parser, uint32_t address);

void readHeader(VDLogging* logging, BDBaseFile& record, VDParser& parser);
void writeHeader(VDWriter& writer, BDBaseFile& record);
void writeReserved32(VDWriter& writer);
// Writes a finished file in one piece; it replaces the old file only once complete.
// A failure that is not a VDException is reported with unknownText.
void writeData(VDFileDescImpl& file, int size, const unsigned char* bytes,
               const char* unknownText = "BDMV::writeData: Unknown Exception");
