#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class VDLogging;
class VDParser;
class VDWriter;

// Payload of one extension entry. A plain BDExtData keeps raw bytes and
// writes them back unchanged; the maker payloads derive from it, parse their
// fields from the bytes and serialize them again on demand.
class BDExtData {
 public:
  BDExtData();
  virtual ~BDExtData() = default;
  BDExtData(const BDExtData&) = default;
  BDExtData& operator=(const BDExtData&) = default;

  virtual void logDetails(VDLogging* logging);
  // Both serialize first when nothing is held yet.
  virtual int getDataLength();
  virtual const unsigned char* getData();
  // Raw: keeps a copy of the bytes. Typed: parses the fields and keeps no bytes.
  virtual void setData(int size, const unsigned char* bytes);
  // Typed payloads serialize their fields when no bytes are held; raw does nothing.
  virtual void build();
  // Forgets the serialized bytes so that the next getData() builds again.
  virtual void clearData();

  int length = 0;
  std::vector<unsigned char> data;
  int makerID = 666;
  int makerModelCode = 1;
  char makerData[32];
  int refToMenuThumbnailIndex = 0xFFFF;
  unsigned char timezone = 0;
  unsigned char timeBytes[7] = {};
  int avchdCharSet = 0x90;
  int avchdNameLength = 0;
  char avchdName[255] = {};

 protected:
  static constexpr int kWriterStep = 1000;
  // The 40-byte head every maker payload starts with; returns the bit
  // position of the table address for patching.
  static int writeHead(VDWriter& writer, const char* tag);
  // Reads the head; returns the table address and gives the second block's.
  static uint32_t readHead(VDParser& parser, uint32_t* secondBlock);
  // Steps over the second block by its leading length when it has one.
  static void skipSecondBlock(VDParser& parser, uint32_t address);
  // A payload with the head: its application block holds the maker's ID and
  // model code, then what writeApp writes; its table block what writeTable
  // writes. Keeps the bytes.
  void buildMakerPayload(const char* tag, const std::function<void(VDWriter&)>& writeApp,
                         const std::function<void(VDWriter&)>& writeTable);
  // Reads the head and the maker's ID and model code, then readRest with the
  // table address, then steps over the second block; no bytes read nothing.
  void readMakerPayload(int size, const unsigned char* bytes,
                        const std::function<void(VDParser&, uint32_t table)>& readRest);
  // The menu thumbnail, time zone, time and name fields; the application
  // blocks hold a reserved byte before the character set, a mark does not.
  void readTimeAndName(VDParser& parser, bool reservedByte, int nameBytes);
  void writeTimeAndName(VDWriter& writer, bool reservedByte, int nameBytes);
  void logMaker(VDLogging* logging);
  // The name is logged up to nameLimit characters.
  void logTimeAndName(VDLogging* logging, int nameLimit) const;
  // Moves to a byte offset inside the parser's bytes, or raises.
  static void moveTo(VDParser& parser, uint32_t byteOffset);
  // The name as text: its meaningful bytes, up to a zero byte, at most limit.
  const char* nameText(char* buffer, int limit) const;
  void keepBytes(VDWriter& writer);
};
