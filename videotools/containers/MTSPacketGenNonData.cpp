// Generates the PAT, the PMT with its HDMV descriptors and the PCR packets of a written stream.
#include "videotools/containers/MTSPacketGenNonData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "videotools/containers/MTSPacketList.h"
#include "videotools/containers/VDPacketMTS.h"
#include "videotools/core/VDWriter.h"

namespace {

void writeFourCC(VDWriter& w, const char* text) {
  for (int i = 0; i < 4; ++i) w.writeBits(8, static_cast<unsigned char>(text[i]));
}

// AC-3 descriptor bit_rate_code: the exact rate, else the smallest upper
// limit above it (top bit set); 256 kbit/s when the rate is not known.
unsigned ac3BitRateCode(int bitRate) {
  static constexpr int kRates[] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};
  const int kbps = bitRate / 1000;
  if (kbps <= 0) return 12;
  for (unsigned i = 0; i < sizeof kRates / sizeof kRates[0]; ++i) {
    // An exact match needs whole kbit/s: 192000 gives 10, but 192500 gives 0x20|10 on the next
    // test.
    if (kRates[i] == kbps && bitRate % 1000 == 0) return i;
    // 200000 has no exact entry; the first rate at or above it, 224 at index 11, gives 0x20|11.
    if (kRates[i] >= kbps) return 0x20 | i;
  }
  return 0x20 | 18;
}

// AC-3 descriptor num_channels (audio coding mode) of a channel count.
unsigned ac3ChannelsCode(int channels) {
  switch (channels) {
    case 1: return 1;   // 1/0
    case 3: return 3;   // 3/0
    case 4: return 6;   // 2/2
    case 5:
    case 6: return 7;   // 3/2, the sixth being the LFE
    default: return 2;  // 2/0
  }
}

// Any rate but 44.1 or 32 kHz, 48 kHz among them, gives code 0.
unsigned ac3SampleRateCode(int rate) { return rate == 44100 ? 1 : rate == 32000 ? 2 : 0; }

// One channel gives 1, three or more give 6, and every other count, two included, gives 3.
unsigned lpcmPresentationType(int channels) { return channels == 1 ? 1 : channels > 2 ? 6 : 3; }

unsigned lpcmFrequencyCode(int rate) { return rate == 96000 ? 4 : rate == 192000 ? 5 : 1; }

unsigned lpcmBitsCode(int bits) { return bits == 20 ? 2 : bits == 24 ? 3 : 1; }

}  // namespace

// PAT, PMT and SIT clocks tick 11 times a second and the PCR clock 33.33; currentClock starts on
// the PAT clock.
MTSPacketGenNonData::MTSPacketGenNonData()
    : patClock(std::make_unique<VDClockTime>(11.0)),
      pmtClock(std::make_unique<VDClockTime>(11.0)),
      sitClock(std::make_unique<VDClockTime>(11.0)),
      pcrClock(std::make_unique<VDClockTime>(33.33)),
      currentClock(patClock.get()) {}

// Keeps its own copy; from a description that is not audio, only the base fields are copied.
void MTSPacketGenNonData::setAudio(int pid, VDCodecDesc& desc) {
  audioPID = pid;
  audioDesc = std::make_unique<VDAudioDesc>();
  if (auto* audio = dynamic_cast<VDAudioDesc*>(&desc))
    audio->copyTo(*audioDesc);
  else
    desc.copyTo(static_cast<VDCodecDesc&>(*audioDesc));
}

void MTSPacketGenNonData::setVideo(int pid, VDCodecDesc& desc) {
  videoPID = pid;
  videoDesc = std::make_unique<VDVideoDesc>();
  if (auto* video = dynamic_cast<VDVideoDesc*>(&desc))
    video->copyTo(*videoDesc);
  else
    desc.copyTo(static_cast<VDCodecDesc&>(*videoDesc));
}

void MTSPacketGenNonData::skipTo(double ms) {
  for (VDClockTime* clock : {patClock.get(), pmtClock.get(), sitClock.get(), pcrClock.get()}) {
    // First tick at or after ms, capped at 2^32 - 1 and never moved back: ms 1000 gives tick 11 at
    // 11 Hz and 34 at 33.33 Hz.
    const double ticks = std::min(std::ceil(ms * clock->timeScale / 1000.0), 4294967295.0);
    if (ticks > clock->value) clock->value = static_cast<uint32_t>(ticks);
  }
  // The earliest clock becomes current; ties go to the first of PAT, PMT, SIT and PCR, as only a
  // strictly earlier time replaces it.
  currentClock = patClock.get();
  for (VDClockTime* clock : {pmtClock.get(), sitClock.get(), pcrClock.get()})
    if (clock->getMs() < currentClock->getMs()) currentClock = clock;
}

int MTSPacketGenNonData::createPackets(MTSPacketList& list) {
  int made = 0;
  // A clock is due when it is no later than the current, earliest one, so clocks sharing a time
  // all emit in one call.
  auto due = [this](const VDClockTime& clock) { return clock.getMs() <= currentClock->getMs(); };
  if (due(*patClock)) {
    list.add(patClock->getMs(), makePAT(*patClock));
    ++*patClock;
    ++made;
  }
  if (due(*pmtClock)) {
    list.add(pmtClock->getMs(), makePMT(*pmtClock));
    ++*pmtClock;
    ++made;
  }
  // The SIT clock advances with no packet made; a call where only it is due returns 0.
  if (due(*sitClock)) ++*sitClock;
  if (due(*pcrClock)) {
    list.add(pcrClock->getMs(), makePCR(*pcrClock));
    ++*pcrClock;
    ++made;
  }
  currentClock = patClock.get();
  for (VDClockTime* clock : {pmtClock.get(), sitClock.get(), pcrClock.get()})
    if (clock->getMs() < currentClock->getMs()) currentClock = clock;
  return made;
}

VDPacketMTS* MTSPacketGenNonData::newPacket(int pid, const VDClockTime& clock) const {
  // The payload starts as all 0xFF, so bytes after a table's CRC or a PCR read as stuffing; the
  // arrival time follows the clock's ms.
  auto* packet = new VDPacketMTS();
  packet->syncByte = 0x47;
  packet->PID = static_cast<uint32_t>(pid);
  packet->payloadPresent = 1;
  packet->payloadLength = VDPacketMTS::kPayloadSize;
  std::memset(packet->payload, 0xFF, VDPacketMTS::kPayloadSize);
  packet->arrivalTime = arrivalTimeOf(clock.getMs());
  return packet;
}

// pointer_field and the long section header up to last_section_number; returns
// where section_length goes, to be filled once the section is complete.
static int startSection(VDWriter& w, int tableId, int idExtension) {
  w.writeBits(8, 0);  // pointer_field
  w.writeBits(8, static_cast<uint32_t>(tableId));
  w.writeBits(1, 1);  // section_syntax_indicator
  w.writeBits(3, 3);
  // Bit position of the 12-bit section_length, written as 0 now and filled in by the caller
  // through w.length.
  const int lengthAt = w.bitPos;
  w.writeBits(12, 0);
  w.writeBits(16, static_cast<uint32_t>(idExtension));
  w.writeBits(2, 3);
  w.writeBits(5, 0);  // version_number
  w.writeBits(1, 1);  // current_next_indicator
  w.writeBits(8, 0);  // section_number
  w.writeBits(8, 0);  // last_section_number
  return lengthAt;
}

VDPacketMTS* MTSPacketGenNonData::makePAT(const VDClockTime& clock) {
  VDPacketMTS* packet = newPacket(kPATPID, clock);
  packet->payload_unit_start_indicator = 1;
  VDWriter w(packet->payload);
  const int lengthAt = startSection(w, 0, 0);  // PAT, transport_stream_id 0
  w.writeBits(16, 1);
  w.writeBits(3, 7);
  w.writeBits(13, kPMTPID);
  w.writeBits(16, 0);
  w.writeBits(3, 7);
  w.writeBits(13, kSITPID);
  // Fills section_length; the 32 counts the CRC bits still to come.
  w.length(lengthAt, 12, 32);
  w.writeCRC(1);
  return packet;
}

VDPacketMTS* MTSPacketGenNonData::makePMT(const VDClockTime& clock) {
  VDPacketMTS* packet = newPacket(kPMTPID, clock);
  packet->payload_unit_start_indicator = 1;
  VDWriter w(packet->payload);
  const int sectionLengthAt = startSection(w, 2, 1);  // PMT, program_number 1
  w.writeBits(3, 7);
  w.writeBits(13, kPCRPID);
  w.writeBits(4, 15);
  const int infoLengthAt = w.bitPos;
  w.writeBits(12, 0);
  // Registration descriptor, tag 0x05 with four bytes, holding the HDMV identifier.
  w.writeBits(8, 0x05);
  w.writeBits(8, 4);
  writeFourCC(w, "HDMV");
  w.writeBits(8, 0x88);
  w.writeBits(8, 4);
  w.writeBits(16, 0x0FFF);
  w.writeBits(8, 0xFC);
  w.writeBits(8, 0xFC);
  w.length(infoLengthAt, 12, 0);
  // A PID left at 0 means the stream was never set, so it gets no entry; video is listed before
  // audio.
  if (videoPID != 0) writeVideoEntry(w);
  if (audioPID != 0) writeAudioEntry(w);
  w.length(sectionLengthAt, 12, 32);
  w.writeCRC(1);
  return packet;
}

void MTSPacketGenNonData::writeVideoEntry(VDWriter& w) const {
  // Without a stored description, the codes come from a default-constructed one.
  const VDVideoDesc empty;
  const VDVideoDesc& video = videoDesc ? *videoDesc : empty;
  w.writeBits(8, 0x1B);
  w.writeBits(3, 7);
  w.writeBits(13, static_cast<unsigned>(videoPID));
  w.writeBits(4, 15);
  const int infoLengthAt = w.bitPos;
  w.writeBits(12, 0);
  w.writeBits(8, 0x05);
  // Eight bytes: the identifier, 0xFF, the stream type again, and three 4-bit codes padded to two
  // bytes by alignToByte.
  w.writeBits(8, 8);
  writeFourCC(w, "HDMV");
  w.writeBits(8, 0xFF);
  w.writeBits(8, 0x1B);
  w.writeBits(4, videoFormatCode(video));
  w.writeBits(4, frameRateCode(video.fps));
  w.writeBits(4, aspectRatioCode(video));
  w.alignToByte(true);
  static constexpr unsigned char kAVCDescriptor[] = {0x28, 0x04, 0x64, 0x00, 0x28, 0x3F};
  w.writeBytes(sizeof kAVCDescriptor, kAVCDescriptor);
  w.length(infoLengthAt, 12, 0);
}

void MTSPacketGenNonData::writeAudioEntry(VDWriter& w) const {
  const VDAudioDesc empty;
  const VDAudioDesc& audio = audioDesc ? *audioDesc : empty;
  // Only codecId 2 is written as AC-3 (stream type 0x81); every other id is written as LPCM
  // (0x80).
  const bool ac3 = audio.codecId == 2;
  w.writeBits(8, ac3 ? 0x81 : 0x80);
  w.writeBits(3, 7);
  w.writeBits(13, static_cast<unsigned>(audioPID));
  w.writeBits(4, 15);
  const int infoLengthAt = w.bitPos;
  w.writeBits(12, 0);
  if (ac3) {
    w.writeBits(8, 0x05);
    w.writeBits(8, 4);
    writeFourCC(w, "AC-3");
    w.writeBits(8, 0x81);
    // Three bytes: the 3 + 5 + 6 + 2 + 3 + 4 + 1 bits of the fields below make 24.
    w.writeBits(8, 3);
    w.writeBits(3, ac3SampleRateCode(audio.sampleRate));
    w.writeBits(5, 4);  // bsid
    w.writeBits(6, ac3BitRateCode(audio.bitRate));
    w.writeBits(2, 0);  // surround_mode
    w.writeBits(3, 0);  // bsmod
    w.writeBits(4, ac3ChannelsCode(audio.channels));
    w.writeBits(1, 1);  // full_svc
  } else {
    w.writeBits(8, 0x05);
    // Eight bytes: the identifier, 0xFF, the stream type, and 4 + 4 + 2 + 6 bits of codes.
    w.writeBits(8, 8);
    writeFourCC(w, "HDMV");
    w.writeBits(8, 0xFF);
    w.writeBits(8, 0x80);
    w.writeBits(4, lpcmPresentationType(audio.channels));
    w.writeBits(4, lpcmFrequencyCode(audio.sampleRate));
    w.writeBits(2, lpcmBitsCode(audio.bitsPerSample));
    w.writeBits(6, 0x3F);
  }
  w.length(infoLengthAt, 12, 0);
}

VDPacketMTS* MTSPacketGenNonData::makePCR(const VDClockTime& clock) {
  VDPacketMTS* packet = newPacket(kPCRPID, clock);
  packet->adaptationFieldPresent = 1;
  packet->payloadPresent = 0;
  unsigned high = 0, base = 0, extension = 0;
  clock.getPCR(&high, &base, &extension);
  VDWriter w(packet->payload);
  // adaptation_field_length 183: the field fills all 184 bytes after the 4-byte header.
  w.writeBits(8, 183);
  w.writeBits(3, 0);
  w.writeBits(1, 1);  // PCR_flag
  w.writeBits(1, 0);
  w.writeBits(3, 0);
  // The 33-bit PCR base as its top bit and low 32 bits, six reserved ones, then the 9-bit
  // extension; the 176 bytes after these eight stay 0xFF stuffing.
  w.writeBits(1, high);
  w.writeBits(32, base);
  w.writeBits(6, 0x3F);
  w.writeBits(9, extension);
  packet->pcrBase = base;
  return packet;
}

unsigned MTSPacketGenNonData::frameRateCode(double fps) {
  // The nearest of the HDMV rates: a nominal 30 or 60 is the NTSC rate.
  static constexpr struct {
    unsigned code;
    double rate;
  } kRates[] = {{1, 24000.0 / 1001.0}, {2, 24.0}, {3, 25.0}, {4, 30000.0 / 1001.0}, {6, 50.0}, {7, 60000.0 / 1001.0}};
  if (!(fps > 0.0)) return 3;  // the writer's own default of 25
  unsigned best = kRates[0].code;
  double bestDistance = std::fabs(fps - kRates[0].rate);
  // Strict less-than keeps the earlier entry on a tie: 24.5 is 0.5 from both 24 and 25 and gives
  // code 2, while 29.97 gives 4.
  for (const auto& entry : kRates) {
    const double distance = std::fabs(fps - entry.rate);
    if (distance < bestDistance) {
      best = entry.code;
      bestDistance = distance;
    }
  }
  return best;
}

unsigned MTSPacketGenNonData::videoFormatCode(const VDVideoDesc& video) {
  // Up to 480 lines gives 1 interlaced or 3 progressive, up to 576 gives 2 or 7, up to 720 gives 5
  // either way, and taller gives 4 or 6, so 1080 interlaced is 4.
  const int h = video.height;
  if (h <= 480) return video.interlaced ? 1 : 3;
  if (h <= 576) return video.interlaced ? 2 : 7;
  if (h <= 720) return 5;
  return video.interlaced ? 4 : 6;
}

unsigned MTSPacketGenNonData::aspectRatioCode(const VDVideoDesc& video) {
  // Without a valid size, code 3 (16:9) is used.
  if (video.width <= 0 || video.height <= 0) return 3;
  double display = static_cast<double>(video.width) / video.height;
  // Frame shape times the sample aspect: 720×576 at 16:15 gives 1.33, code 2; at 64:45 it gives
  // 1.78, code 3; 1920×1080 with square samples gives 1.78, code 3.
  if (video.aspectRatioWidth > 0 && video.aspectRatioHeight > 0)
    display *= static_cast<double>(video.aspectRatioWidth) / video.aspectRatioHeight;
  return display < 1.55 ? 2 : 3;  // 4:3 below the midpoint to 16:9
}
