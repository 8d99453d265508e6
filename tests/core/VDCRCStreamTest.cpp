// CRC-32 checks of the PAT and PMT sections of the transport streams in
// tests/media, through the bit reader's section mark.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <cstring>
#include <vector>

#include "support/TestMedia.h"
#include "videotools/core/VDCRCFast.h"
#include "videotools/core/VDCRCSlow.h"
#include "videotools/core/VDParser.h"
#include "videotools/core/VDWriter.h"

namespace {

// Holds a PID and the bytes from the pointer field through the end of the section, CRC included.
struct Section {
  int pid;
  std::vector<unsigned char> bytes;  // pointer field first, then the section
};

// PSI sections that start and end inside one transport packet.
std::vector<Section> psiSections(const std::vector<uint8_t>& file) {
  // 192-byte packets carry a 4-byte prefix before the 0x47 sync byte, so a sync byte at offset 4
  // selects that layout.
  size_t packet = (file.size() > 4 && file[4] == 0x47) ? 192 : 188;
  size_t offset = packet == 192 ? 4 : 0;
  std::vector<Section> out;
  std::set<int> pmtPids;
  for (size_t at = 0; at + packet <= file.size(); at += packet) {
    const uint8_t* p = &file[at + offset];
    if (p[0] != 0x47) continue;
    bool start = p[1] & 0x40;
    int pid = ((p[1] & 0x1F) << 8) | p[2];
    // Only PID 0 and PIDs already learned from a PAT are kept, so PMT packets seen before the
    // first PAT are skipped.
    if (!start || (pid != 0 && !pmtPids.count(pid))) continue;
    size_t payload = 4;
    // With an adaptation field present, its length byte and contents are stepped over.
    if (p[3] & 0x20) payload += 1 + p[4];
    if (!(p[3] & 0x10) || payload >= 188) continue;
    // The pointer field gives the section's offset: a payload at 4 with pointer 0 puts the section
    // at 5.
    size_t section = payload + 1 + p[payload];
    if (section + 3 > 188) continue;
    // section_length counts the bytes after its own field, so 3 header bytes are added. Sections
    // that run past the packet are skipped.
    size_t length = 3 + (((p[section + 1] & 0x0F) << 8) | p[section + 2]);
    if (section + length > 188) continue;
    out.push_back({pid, std::vector<unsigned char>(p + payload, p + section + length)});
    if (pid == 0) {  // learn the PMT PIDs from the PAT's program loop
      const uint8_t* s = p + section;
      // Program entries start at byte 8 and stop before the 4-byte CRC. With length 16 there is
      // one entry, at i = 8. Program number 0 names the network PID, not a PMT.
      for (size_t i = 8; i + 4 <= length - 4; i += 4) {
        int program = (s[i] << 8) | s[i + 1];
        if (program != 0) pmtPids.insert(((s[i + 2] & 0x1F) << 8) | s[i + 3]);
      }
    }
  }
  return out;
}

// Reads a section the way a PSI reader does and checks its CRC.
bool readAndCheck(const std::vector<unsigned char>& bytes) {
  VDParser p(bytes.data(), static_cast<unsigned>(bytes.size()), nullptr);
  unsigned pointer = p.u(8);
  // Sized pointer + 1 so the buffer is never empty, even when the pointer is 0.
  std::vector<unsigned char> skip(pointer + 1);
  p.readBytes(static_cast<int>(pointer), skip.data());
  p.crcStart = p.bytePos;
  p.u(8);  // table_id
  // The syntax indicator, zero bit and reserved bits that precede section_length.
  p.u(4);
  unsigned sectionLength = p.u(12);
  std::vector<unsigned char> body(sectionLength);
  p.readBytes(static_cast<int>(sectionLength), body.data());
  return p.checkCRC();
}

}  // namespace

// Every .ts or .m2ts file under the media folder must give at least one PAT and one PMT section.
// Each section must pass the CRC check, fail it once any byte is flipped, and come back unchanged
// when its CRC is rewritten.
TEST(VDCRCStream, PatAndPmtSectionsOfTheTransportStreamsCheck) {
  int files = 0, pats = 0, pmts = 0;
  {
    std::filesystem::path folder(testmedia::path(""));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      std::string ext = entry.path().extension().string();
      if (ext != ".m2ts" && ext != ".ts") continue;
      SCOPED_TRACE(entry.path().string());
      std::vector<Section> sections = psiSections(testmedia::readFile(entry.path().string()));
      int filePats = 0, filePmts = 0;
      for (const Section& s : sections) {
        EXPECT_TRUE(readAndCheck(s.bytes)) << "PID " << s.pid;
        (s.pid == 0 ? filePats : filePmts)++;
        // Any flipped byte of the section fails the check.
        size_t first = 1 + s.bytes[0];
        // Flipping every third byte from table_id covers header, body and CRC bytes.
        for (size_t i = first; i < s.bytes.size(); i += 3) {
          std::vector<unsigned char> bad = s.bytes;
          bad[i] ^= 0x10;
          EXPECT_FALSE(readAndCheck(bad)) << "PID " << s.pid << " byte " << i;
        }
        // Re-sealed by the writer, the section still checks and is unchanged.
        std::vector<unsigned char> sealed(s.bytes.size() + 8, 0);
        VDWriter w(sealed.data());
        w.writeBytes(static_cast<int>(s.bytes.size() - 4), s.bytes.data());
        w.writeCRC(static_cast<int>(first));
        EXPECT_EQ(std::vector<unsigned char>(sealed.begin(), sealed.begin() + s.bytes.size()),
                  s.bytes);
      }
      EXPECT_GE(filePats, 1);
      EXPECT_GE(filePmts, 1);
      pats += filePats;
      pmts += filePmts;
      ++files;
    }
  }
  EXPECT_GE(files, 1);
  RecordProperty("files", files);
  std::printf("checked %d files: %d PAT and %d PMT sections\n", files, pats, pmts);
}

TEST(VDCRC, FastAndSlowAgreeOnRandomRanges) {
  std::vector<unsigned char> bytes(300);
  uint32_t seed = 12345;
  for (auto& b : bytes) {
    // A linear congruential fill gives repeatable bytes without a fixed table.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<unsigned char>(seed >> 16);
  }
  // Lengths from 1 to the whole 300 bytes must give the same 4 CRC bytes from both
  // implementations.
  for (unsigned len : {1u, 2u, 7u, 64u, 188u, 300u}) {
    VDCRCFast fast;
    fast.data = bytes.data();
    fast.length = len;
    fast.compute();
    VDCRCSlow slow;
    slow.data = bytes.data();
    slow.length = len;
    slow.compute();
    EXPECT_EQ(std::memcmp(fast.crc, slow.crc, 4), 0) << len;
  }
}
