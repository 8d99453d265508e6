// Tests: PAT and PMT reading, CRC and length faults, and camcorder clips' tables against ffprobe.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/containers/TsTestSupport.h"
#include "videotools/containers/mtsPAT.h"
#include "videotools/containers/mtsPMT.h"
#include "videotools/containers/mtsSIT.h"
#include "videotools/core/VDCRC.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"

namespace {

using tstest::errorOf;
using Bytes = std::vector<uint8_t>;

// A payload: pointer_field 0, the section with section_length and CRC filled
// in, then stuffing to `payload` bytes.
Bytes section(uint8_t tableId, const Bytes& body, size_t payload = 184) {
  // The payload starts with pointer_field 0 and the table id, then two placeholder bytes that
  // receive section_length once the body's size is known.
  Bytes s = {0, tableId, 0, 0};
  s.insert(s.end(), body.begin(), body.end());
  // section_length counts every byte after itself: the body plus the 4-byte CRC. A one-program PAT
  // body is 5 + 4 = 9 bytes, so the length is 13.
  const size_t sectionLength = body.size() + 4;
  // 0xB0 sets the syntax-indicator and reserved bits and leaves the low nibble for the top four
  // bits of the 12-bit length.
  s[2] = 0xB0 | static_cast<uint8_t>(sectionLength >> 8);
  s[3] = static_cast<uint8_t>(sectionLength);
  // The CRC covers the table id through the last body byte, skipping the pointer field at offset
  // 0. It is appended most significant byte first.
  const uint32_t crc = tstest::crc32Mpeg(s.data() + 1, s.size() - 1);
  for (int k = 3; k >= 0; k--) s.push_back(static_cast<uint8_t>(crc >> (8 * k)));
  // Stuffing only pads. A section longer than `payload` is returned whole, not cut.
  if (s.size() < payload) s.resize(payload, 0xFF);
  return s;
}

// The fixed header is transport_stream_id 1, the 0xC1 version/current_next byte, and section
// numbers 0 and 0. Each program adds 4 bytes: its number, then its PID under three reserved high
// bits.
Bytes patBody(std::vector<std::pair<unsigned, unsigned>> programs) {
  Bytes b = {0x00, 0x01, 0xC1, 0x00, 0x00};
  for (auto [number, pid] : programs) {
    b.push_back(static_cast<uint8_t>(number >> 8));
    b.push_back(static_cast<uint8_t>(number));
    b.push_back(0xE0 | static_cast<uint8_t>(pid >> 8));
    b.push_back(static_cast<uint8_t>(pid));
  }
  return b;
}

// One elementary-stream entry of a PMT: stream type, PID and the raw bytes of its descriptor loop.
struct Es {
  uint8_t type;
  unsigned pid;
  Bytes descriptors;
};

// The header is program_number 1, 0xC1, section numbers 0/0, then the PCR PID and the program-info
// length, each under reserved high bits. Each stream then takes a 5-byte entry followed by its
// descriptors.
Bytes pmtBody(const Bytes& programInfo, const std::vector<Es>& streams, unsigned pcr = 0x1001) {
  Bytes b = {0x00, 0x01, 0xC1, 0x00, 0x00, static_cast<uint8_t>(0xE0 | (pcr >> 8)),
             static_cast<uint8_t>(pcr), static_cast<uint8_t>(0xF0 | (programInfo.size() >> 8)),
             static_cast<uint8_t>(programInfo.size())};
  b.insert(b.end(), programInfo.begin(), programInfo.end());
  for (const Es& e : streams) {
    b.push_back(e.type);
    b.push_back(0xE0 | static_cast<uint8_t>(e.pid >> 8));
    b.push_back(static_cast<uint8_t>(e.pid));
    b.push_back(0xF0 | static_cast<uint8_t>(e.descriptors.size() >> 8));
    b.push_back(static_cast<uint8_t>(e.descriptors.size()));
    b.insert(b.end(), e.descriptors.begin(), e.descriptors.end());
  }
  return b;
}

// Registration descriptor: tag 5, length 4, then the four identifier bytes.
const Bytes kHdmvReg = {0x05, 0x04, 'H', 'D', 'M', 'V'};
// A length-8 registration descriptor that carries, after the identifier, 0xFF, coding type 0x1B,
// format and rate in one byte as two nibbles, and aspect in the high nibble of the last byte.
Bytes hdmvVideo(uint8_t format, uint8_t rate, uint8_t aspect) {
  return {0x05, 0x08, 'H', 'D', 'M', 'V', 0xFF, 0x1B, static_cast<uint8_t>(format << 4 | rate),
          static_cast<uint8_t>(aspect << 4 | 0x0F)};
}
// Same layout for LPCM under coding type 0x80: the channel-layout code and the frequency code
// share a byte, and the bits code sits in the top two bits of the last byte.
Bytes hdmvLpcm(uint8_t type, uint8_t freq, uint8_t bits) {
  return {0x05, 0x08, 'H', 'D', 'M', 'V', 0xFF, 0x80, static_cast<uint8_t>(type << 4 | freq),
          static_cast<uint8_t>(bits << 6 | 0x3F)};
}
// The rate code fills the top three bits of byte 2, the bit-rate code sits above two low bits, and
// the channel code sits above a low flag bit. The length byte is patched to 4 plus the tail's
// size.
Bytes ac3Desc(uint8_t rateCode, uint8_t bitRateCode, uint8_t channels, Bytes tail = {}) {
  Bytes d = {0x81, 0, static_cast<uint8_t>(rateCode << 5 | 8), static_cast<uint8_t>(bitRateCode << 2),
             static_cast<uint8_t>(channels << 1 | 1), 0x65};
  for (uint8_t b : tail) d.push_back(b);
  d[1] = static_cast<uint8_t>(d.size() - 2);
  return d;
}

// Wraps the payload in a VDParser with no further source and hands it to the table's own section
// parser.
template <class Table>
void parseInto(Table& t, const Bytes& payload) {
  VDParser p(payload.data(), static_cast<unsigned>(payload.size()), nullptr);
  t.parseSection(p);
}

}  // namespace

// Both orders must give the same answer, so neither lookup depends on the entry's position.
TEST(PSITest, PatFindsMapAndNetworkPidInAnyOrder) {
  for (auto programs : {std::vector<std::pair<unsigned, unsigned>>{{0, 0x1F}, {1, 0x100}},
                        std::vector<std::pair<unsigned, unsigned>>{{1, 0x100}, {0, 0x1F}}}) {
    mtsPAT pat;
    parseInto(pat, section(0, patBody(programs)));
    EXPECT_EQ(pat.getProgramMapPID(), 0x100);
    EXPECT_EQ(pat.getSITPID(), 0x1F);
  }
  // A PAT whose only program is 2 has neither a program-0 nor a program-1 entry, so both lookups
  // throw.
  mtsPAT onlyTwo;
  parseInto(onlyTwo, section(0, patBody({{2, 0x200}})));
  EXPECT_EQ(errorOf([&] { onlyTwo.getProgramMapPID(); }), "Cannot Find Program Map PID");
  EXPECT_EQ(errorOf([&] { onlyTwo.getSITPID(); }), "Cannot Find SIT PID");
}

TEST(PSITest, CrcAndLengthFaultsAreRefused) {
  Bytes pat = section(0, patBody({{1, 0x100}}));
  // The 17-byte section spans pointer (0), table id (1), length (2–3), header (4–8), one program
  // (9–12) and CRC (13–16). Flipping bit 4 anywhere from table id to CRC must raise some error.
  for (size_t i = 1; i < 17; i++) {
    Bytes bad = pat;
    bad[i] ^= 0x10;
    mtsPAT t;
    std::string err = errorOf([&] { parseInto(t, bad); });
    EXPECT_FALSE(err.empty()) << "byte " << i;
  }
  Bytes flipped = pat;
  // Byte 10 is the low byte of program number 1. Clearing it leaves every length intact, so only
  // the CRC can catch it.
  flipped[10] ^= 1;
  mtsPAT t;
  EXPECT_EQ(errorOf([&] { parseInto(t, flipped); }), "Failed CRC Check");

  // A section claiming more than the payload holds is refused before reading on.
  Bytes cut(pat.begin(), pat.begin() + 14);
  // The 14 kept bytes fall short of the 17 that section_length 13 implies.
  EXPECT_EQ(errorOf([&] { parseInto(t, cut); }), "PSI Section Longer Than Packet");
  Bytes longClaim = pat;
  // A length of 255 runs past the 184-byte payload. PMT parsing applies the same bound.
  longClaim[2] = 0xB0;
  longClaim[3] = 0xFF;
  mtsPMT pmt;
  EXPECT_EQ(errorOf([&] { parseInto(pmt, longClaim); }), "PSI Section Longer Than Packet");
  // A non-zero pointer field is not followed: a section placed after it is
  // read from the wrong byte.
  Bytes pointer = pat;
  // The pointer field is set to 1 and a filler byte is inserted, so the parser reads the filler as
  // the table id.
  pointer.insert(pointer.begin() + 1, 0x00);
  pointer[0] = 1;
  EXPECT_FALSE(errorOf([&] { parseInto(t, pointer); }).empty());
}

// There are five streams: two H.264, one AC-3, one 0x80 with no descriptors, and one 0x06. Only
// the first video and first audio PIDs are kept.
TEST(PSITest, PmtTakesFirstStreamsAndHdmvCodes) {
  mtsPMT pmt;
  parseInto(pmt, section(2, pmtBody(kHdmvReg, {{0x1B, 0x1011, hdmvVideo(4, 4, 3)},
                                               {0x1B, 0x1012, hdmvVideo(5, 7, 2)},
                                               {0x81, 0x1100, ac3Desc(1, 15, 13)},
                                               {0x80, 0x1101, {}},
                                               {0x06, 0x1200, {}}})));
  EXPECT_TRUE(pmt.hdmvRegistration);
  EXPECT_EQ(pmt.videoPID, 0x1011u);
  EXPECT_EQ(pmt.videoStreamType, 0x1Bu);
  EXPECT_EQ(pmt.audioPID, 0x1100u);
  EXPECT_EQ(pmt.audioStreamType, 0x81u);
  EXPECT_EQ(pmt.PCR_PID, 0x1001u);
  // Every stream's descriptors are read: the second video's codes win.
  EXPECT_EQ(pmt.video_format, 5u);
  EXPECT_EQ(pmt.frame_rate, 7u);
  EXPECT_EQ(pmt.aspect_ratio, 2u);
  // AC-3 codes map as rate code 1 → 44100 Hz, bit-rate code 15 → 448 kbit/s, and channel code 13 →
  // 6 channels.
  EXPECT_EQ(pmt.audioSampleRate, 44100u);
  EXPECT_EQ(pmt.audioRate, 448000u);
  EXPECT_EQ(pmt.audioChannels, 6u);
  EXPECT_EQ(pmt.audioBitsPerSample, 16u);
}

TEST(PSITest, PmtAudioDescriptorsAndRegistrationRule) {
  // Without the program-level registration the stream's HDMV codes are ignored.
  mtsPMT plain;
  // The same descriptors as in the LPCM case below, but the program-info loop is empty.
  parseInto(plain, section(2, pmtBody({}, {{0x1B, 0x1011, hdmvVideo(4, 3, 3)},
                                           {0x80, 0x1100, hdmvLpcm(3, 1, 1)}})));
  EXPECT_FALSE(plain.hdmvRegistration);
  EXPECT_EQ(plain.video_format, 0u);
  EXPECT_EQ(plain.audioChannels, 0u);

  mtsPMT lpcm;
  // LPCM codes give type 3 → 2 channels, frequency 1 → 48000 Hz and bits 1 → 16. The expected rate
  // of 192000 equals 48000 × 2 × 16 / 8.
  parseInto(lpcm, section(2, pmtBody(kHdmvReg, {{0x80, 0x1100, hdmvLpcm(3, 1, 1)}})));
  EXPECT_EQ(lpcm.audioChannels, 2u);
  EXPECT_EQ(lpcm.audioSampleRate, 48000u);
  EXPECT_EQ(lpcm.audioBitsPerSample, 16u);
  EXPECT_EQ(lpcm.audioRate, 192000u);
  // With no video stream in the table, videoPID keeps its initial 0.
  EXPECT_EQ(lpcm.videoPID, 0u);

  // AC-3 descriptor of length 5+: the optional fields and the text are skipped
  // so the next stream still parses.
  mtsPMT ac3;
  // The 5-byte tail makes the descriptor length 9. A correctly read video format of 6 afterwards
  // shows the tail was skipped exactly.
  parseInto(ac3, section(2, pmtBody(kHdmvReg, {{0x81, 0x1100, ac3Desc(2, 40, 2, {0x00, 0x06, 'a', 'b', 'c'})},
                                               {0x1B, 0x1011, hdmvVideo(6, 3, 3)}})));
  EXPECT_EQ(ac3.audioSampleRate, 32000u);
  EXPECT_EQ(ac3.audioRate, 0u);  // bit_rate_code 40 lies outside the table
  EXPECT_EQ(ac3.audioChannels, 2u);
  EXPECT_EQ(ac3.video_format, 6u);

  // The static lookup tables are checked at their edges: code 37 is the last AC-3 bit rate, and
  // out-of-range or unused codes give 0.
  EXPECT_EQ(mtsPMT::lpcmChannels(9), 8u);
  EXPECT_EQ(mtsPMT::lpcmChannels(200), 0u);
  EXPECT_EQ(mtsPMT::lpcmSampleRate(2), 0u);
  EXPECT_EQ(mtsPMT::ac3KbitRate(37), 640u);
  EXPECT_EQ(mtsPMT::ac3KbitRate(38), 0u);
  EXPECT_EQ(mtsPMT::ac3Channels(15), 0u);
}

TEST(PSITest, TablesOfCamcorderClipsAgreeWithFfprobe) {
  // For each clip, the PAT comes from the first PID-0 payload and the PMT from the payload on the
  // PID the PAT names.
  for (const char* clip : tstest::kClips) {
    SCOPED_TRACE(clip);
    auto file = testmedia::readFile(tstest::clipPath(clip));
    auto probe = tstest::readKeyValues(tstest::clipPath(clip, ".ffprobe.txt"));
    mtsPAT pat;
    parseInto(pat, tstest::firstPayload(file, 0));
    EXPECT_EQ(std::to_string(pat.getProgramMapPID()), probe["programs.program.0.pmt_pid"]);
    EXPECT_EQ(pat.getSITPID(), 0x1F);
    mtsPMT pmt;
    parseInto(pmt, tstest::firstPayload(file, static_cast<unsigned>(pat.getProgramMapPID())));
    EXPECT_EQ(std::to_string(pmt.program_number), probe["programs.program.0.program_num"]);
    EXPECT_EQ(std::to_string(pmt.PCR_PID), probe["programs.program.0.pcr_pid"]);
    // ffprobe prints stream ids in hexadecimal, so they are parsed base 16 before comparing with
    // the decimal PIDs.
    EXPECT_EQ(std::to_string(pmt.videoPID), std::to_string(std::stoul(probe["streams.stream.0.id"], nullptr, 16)));
    EXPECT_EQ(std::to_string(pmt.audioPID), std::to_string(std::stoul(probe["streams.stream.1.id"], nullptr, 16)));
    EXPECT_EQ(pmt.videoStreamType, 0x1Bu);
    EXPECT_EQ(probe["streams.stream.0.codec_name"], "h264");
    const std::string acodec = probe["streams.stream.1.codec_name"];
    // An AC-3 clip must use stream type 0x81, and any other audio codec is expected as LPCM 0x80.
    EXPECT_EQ(pmt.audioStreamType, acodec == "ac3" ? 0x81u : 0x80u) << acodec;
    EXPECT_EQ(std::to_string(pmt.audioSampleRate), probe["streams.stream.1.sample_rate"]);
    EXPECT_TRUE(pmt.hdmvRegistration);
    mtsSIT sit;
    // The SIT lives on PID 0x1F, the same PID the PAT test asserts for program 0.
    parseInto(sit, tstest::firstPayload(file, 0x1F));
    EXPECT_EQ(sit.table_id, 0x7Fu);
    EXPECT_EQ(sit.transmission_info_loop_length, 10u);
  }
}
