#pragma once

#include <memory>

#include "videotools/bd/BDExtData.h"

class BDBaseFile;
class VDLogging;
class VDParser;
class VDWriter;

// One entry of a disc file's extension data: two identifiers and a payload
// that the entry owns. Copies never share a payload: they are rebuilt from
// its serialized bytes, typed payloads included.
class BDExtension {
 public:
  static constexpr int kMakerID1 = 0x1000;
  static constexpr int kMakerID2 = 0x0100;

  BDExtension();
  BDExtension(int id1, int id2, int size, const unsigned char* bytes);
  BDExtension(int id1, int id2, BDExtData& payload);
  BDExtension(const BDExtension& other);
  BDExtension& operator=(const BDExtension& other);
  BDExtension(BDExtension&&) noexcept = default;
  BDExtension& operator=(BDExtension&&) noexcept = default;
  ~BDExtension() = default;

  // Replaces the payload by one made from the bytes.
  void set(int id1, int id2, int size, const unsigned char* bytes);

  BDExtData* getPayload() const { return payload.get(); }

  int ID1 = 0;
  int ID2 = 0;

 private:
  std::unique_ptr<BDExtData> payload;
};

// Reads one extension data block at the parser's position into the file's
// list. Every entry must lie inside the parser's bytes ("Extension data
// outside the file"). tree names the reader in the log lines ("BDMV", "BDAV").
void readExtensionData(VDLogging* logging, BDBaseFile& file, VDParser& parser, const char* tree = "BDMV");
// Writes the file's extension list as one block at the writer's byte-aligned position.
void writeExtensionData(VDWriter& writer, BDBaseFile& file);
void logExtensions(VDLogging* logging, BDBaseFile& file);
