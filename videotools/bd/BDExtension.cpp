// An extension entry: its payload made typed for the maker's IDEX, PLEX and CLEX tags, copies rebuilt.
#include "videotools/bd/BDExtension.h"

#include <cstring>
#include <vector>

#include "videotools/bd/BDBaseFile.h"
#include "videotools/bd/ClipInfoExtension.h"
#include "videotools/bd/IndexExtension.h"
#include "videotools/bd/PlayListExtension.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDParser.h"
#include "videotools/core/VDWriter.h"

namespace {

// Only an entry with both maker identifiers and at least 4 bytes can be typed. Its first four
// bytes choose the class, and any other tag gives nullptr so that set keeps the bytes raw.
std::unique_ptr<BDExtData> typedPayload(int id1, int id2, int size, const unsigned char* bytes) {
  if (id1 != BDExtension::kMakerID1 || id2 != BDExtension::kMakerID2 || bytes == nullptr || size < 4) {
    return nullptr;
  }
  if (std::memcmp(bytes, "IDEX", 4) == 0) return std::make_unique<IndexExtension>();
  if (std::memcmp(bytes, "PLEX", 4) == 0) return std::make_unique<PlayListExtension>();
  if (std::memcmp(bytes, "CLEX", 4) == 0) return std::make_unique<ClipInfoExtension>();
  return nullptr;
}

}  // namespace

// A default entry holds an empty raw payload with identifiers 0.
BDExtension::BDExtension() : payload(std::make_unique<BDExtData>()) {}

BDExtension::BDExtension(int id1, int id2, int size, const unsigned char* bytes) { set(id1, id2, size, bytes); }

// The source is serialized, which builds a typed payload first, and a new payload is made from
// those bytes; the source object is not kept.
BDExtension::BDExtension(int id1, int id2, BDExtData& source) {
  const int size = source.getDataLength();
  set(id1, id2, size, source.getData());
}

// Copying goes through the bytes, so a typed payload is parsed again rather than shared.
BDExtension::BDExtension(const BDExtension& other) {
  const int size = other.payload->getDataLength();
  set(other.ID1, other.ID2, size, other.payload->getData());
}

BDExtension& BDExtension::operator=(const BDExtension& other) {
  if (this != &other) {
    const int size = other.payload->getDataLength();
    set(other.ID1, other.ID2, size, other.payload->getData());
  }
  return *this;
}

// Tries the typed class first. A VDException while parsing falls back to a raw copy of the same
// bytes. The payload and identifiers are replaced only after one of the two succeeds.
void BDExtension::set(int id1, int id2, int size, const unsigned char* bytes) {
  std::unique_ptr<BDExtData> made = typedPayload(id1, id2, size, bytes);
  if (made) {
    try {
      made->setData(size, bytes);
    } catch (const VDException&) {
      // A maker payload laid out otherwise than ours is kept as it stands.
      made.reset();
    }
  }
  if (!made) {
    made = std::make_unique<BDExtData>();
    made->setData(size, bytes);
  }
  payload = std::move(made);
  ID1 = id1;
  ID2 = id2;
}

// blockStart is the byte offset of the block's length field; every entry address is relative to
// it. A length of 0 means an empty block with nothing more to read.
void readExtensionData(VDLogging* logging, BDBaseFile& file, VDParser& parser, const char* tree) {
  const int64_t blockStart = parser.bitPos / 8;
  const uint32_t length = parser.u(32);
  logging->log("%s read::blkExtension length = %i", tree, static_cast<int>(length));
  if (length == 0) return;
  // The data start address and 24 reserved bits are skipped; the 8-bit count follows.
  parser.u(32);
  parser.u(24);
  const uint32_t count = parser.u(8);
  for (uint32_t i = 0; i < count; ++i) {
    const int id1 = static_cast<int>(parser.u(16));
    const int id2 = static_cast<int>(parser.u(16));
    const uint32_t address = parser.u(32);
    const uint32_t size = parser.u(32);
    // Summed in 64 bits so that a large address or size cannot wrap past the check. For example, a
    // block at byte 1000 with entry address 0x20 and size 16 needs byte 1048 to be inside the
    // data.
    if (blockStart + address + static_cast<int64_t>(size) > parser.length) {
      throw VDException("Extension data outside the file");
    }
    // The bytes are copied out before addExtension, so the entry does not point into the parser's
    // buffer.
    std::vector<unsigned char> bytes(parser.data + blockStart + address, parser.data + blockStart + address + size);
    file.addExtension(id1, id2, static_cast<int>(size), bytes.data());
    logging->log("%s read::Extension type=%i version=%i address=%i length=%i", tree, id1, id2,
                 static_cast<int>(address), static_cast<int>(size));
  }
}

// An empty list writes only a zero length. Otherwise the 12-byte table head (length, data address,
// 3 reserved bytes, count) is followed by 12 bytes per entry, then the payloads. All addresses are
// relative to the length field.
void writeExtensionData(VDWriter& writer, BDBaseFile& file) {
  const int lengthField = writer.bitPos;
  writer.writeBits(32, 0);
  const unsigned count = static_cast<unsigned>(file.extensions.size());
  if (count == 0) return;
  // The count is an 8-bit field.
  if (count > 255) throw VDException("Too many extension entries");
  // With two payloads of 40 and 60 bytes, tableEnd is 36 and the addresses written are 36 and 76.
  const unsigned tableEnd = 12 + 12 * count;
  writer.writeBits(32, tableEnd);
  writer.writeBits(24, 0);
  writer.writeBits(8, count);
  unsigned address = tableEnd;
  for (BDExtension& entry : file.extensions) {
    const int size = entry.getPayload()->getDataLength();
    writer.writeBits(16, entry.ID1);
    writer.writeBits(16, entry.ID2);
    writer.writeBits(32, address);
    writer.writeBits(32, size);
    address += size;
  }
  // The payloads go out in the same order as the table, so each lands at the address computed
  // above. getDataLength has already built them, so sizes agree.
  for (BDExtension& entry : file.extensions) {
    BDExtData* payload = entry.getPayload();
    const int size = payload->getDataLength();
    writer.writeBytes(size, payload->getData());
  }
  // Patches the length field now that the whole block is written.
  writer.length(lengthField, 32, 0);
}

void logExtensions(VDLogging* logging, BDBaseFile& file) {
  logging->log("  Extension Count = %i", static_cast<int>(file.extensions.size()));
  for (size_t i = 0; i < file.extensions.size(); ++i) {
    BDExtension& entry = file.extensions[i];
    logging->log("    Extension[%i]: type(0x%X),  version(%i)", static_cast<int>(i), entry.ID1, entry.ID2);
    entry.getPayload()->logDetails(logging);
  }
}
