// Reads a program map table, checking its CRC: its streams, PCR PID and the HDMV and AC-3 descriptors.
#include "videotools/containers/mtsPMT.h"

#include "videotools/core/VDException.h"
#include "videotools/core/VDParser.h"

namespace {

constexpr uint32_t kHDMV = 0x48444D56;

constexpr uint32_t kLpcmChannels[] = {0, 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint32_t kAc3SampleRates[] = {48000, 44100, 32000, 0, 48000, 48000, 44100, 48000};
constexpr uint32_t kAc3Kbits[] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160, 192, 224, 256,
                                  320, 384, 448, 512, 576, 640, 32,  40,  48,  56,  64,  80,  96,
                                  112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr uint32_t kAc3Channels[] = {1, 1, 2, 3, 3, 4, 4, 5, 1, 2, 3, 4, 5, 6, 0, 0};

// The descriptor lookups share this bounds-checked read, so an out-of-range code gives 0 instead
// of reading past the table.
template <size_t N>
uint32_t lookup(const uint32_t (&table)[N], uint32_t index) {
  return index < N ? table[index] : 0;
}

}  // namespace

uint32_t mtsPMT::lpcmChannels(uint32_t t) { return lookup(kLpcmChannels, t); }
uint32_t mtsPMT::lpcmSampleRate(uint32_t code) {
  return code == 1 ? 48000 : code == 4 ? 96000 : code == 5 ? 192000 : 0;
}
uint32_t mtsPMT::lpcmBits(uint32_t code) {
  static constexpr uint32_t bits[] = {0, 16, 20, 24};
  return lookup(bits, code);
}
uint32_t mtsPMT::ac3SampleRate(uint32_t code) { return lookup(kAc3SampleRates, code); }
uint32_t mtsPMT::ac3KbitRate(uint32_t code) { return lookup(kAc3Kbits, code); }
uint32_t mtsPMT::ac3Channels(uint32_t code) { return lookup(kAc3Channels, code); }

void mtsPMT::parseSection(VDParser& p) {
  // The PIDs must start at 0 because the stream loop keeps only the first stream of each kind, and
  // hdmvRegistration must start false because it gates the stream descriptors.
  hdmvRegistration = false;
  video_format = frame_rate = aspect_ratio = 0;
  videoPID = videoStreamType = audioPID = audioStreamType = 0;

  readSectionStart(p);
  program_number = p.u(16);
  p.u(2);
  version_number = p.u(5);
  current_next_indicator = p.u(1);
  section_number = p.u(8);
  last_section_number = p.u(8);
  p.u(3);
  PCR_PID = p.u(13);
  p.u(4);
  program_info_length = p.u(12);

  int left = static_cast<int>(program_info_length);
  while (left > 0) left -= readDescriptor(p, 1);

  // Nine bytes, program_number through program_info_length, follow section_length, so what is left
  // after the program descriptors is the stream loop plus the 4-byte CRC. For example,
  // section_length 23 with no program info leaves 14; one stream with 5 descriptor bytes takes 10
  // of them, leaving the 4 CRC bytes, and the loop stops.
  int remaining = static_cast<int>(section_length) - static_cast<int>(program_info_length) - 9;
  while (remaining > 4) {
    const uint32_t streamType = p.u(8);
    p.u(3);
    const uint32_t pid = p.u(13);
    p.u(4);
    const int esInfoLength = static_cast<int>(p.u(12));
    // Only the first stream of type 0x80/0x81 and the first of type 0x1B are kept; later streams
    // still have their descriptors read.
    if ((streamType == 0x80 || streamType == 0x81) && audioPID == 0) {
      audioPID = pid;
      audioStreamType = streamType;
    } else if (streamType == 0x1B && videoPID == 0) {
      videoPID = pid;
      videoStreamType = streamType;
    }
    remaining -= esInfoLength + 5;
    int esLeft = esInfoLength;
    while (esLeft > 0) esLeft -= readDescriptor(p, 2);
  }

  CRC_32 = p.u(32);
  if (!p.checkCRC()) throw VDException("Failed CRC Check");
}

int mtsPMT::readDescriptor(VDParser& p, int level) {
  const uint32_t tag = p.u(8);
  const int length = static_cast<int>(p.u(8));
  // The seek to start + length at the end realigns the reader however much of the body was read,
  // so a short or unknown descriptor never shifts the next one.
  const int start = p.bytePos;
  if (tag == 0x05 && length >= 4) {
    const uint32_t format = p.u(32);
    if (format == kHDMV) {
      if (level == 1) {
        hdmvRegistration = true;
      } else if (hdmvRegistration && length >= 6) {
        p.u(8);
        const uint32_t codingType = p.u(8);
        if (codingType == 0x1B && length >= 8) {
          video_format = p.u(4);
          frame_rate = p.u(4);
          aspect_ratio = p.u(4);
        } else if (codingType == 0x80 && length >= 8) {
          audioPresentationType = p.u(4);
          audioChannels = lpcmChannels(audioPresentationType);
          audioSampleRate = lpcmSampleRate(p.u(4));
          audioBitsPerSample = lpcmBits(p.u(2));
          // Counts bytes per second, dividing by 8 before multiplying: 16 bits with 2 channels at
          // 48000 gives (16 × 2 / 8) × 48000 = 192000.
          audioRate = (audioBitsPerSample * audioChannels / 8) * audioSampleRate;
        }
      }
    }
  } else if (tag == 0x80 || tag == 0x81) {
    readAC3Descriptor(p, length);
  }
  mtsSeekByte(p, start + length);
  // The two extra bytes are the tag and the length.
  return length + 2;
}

void mtsPMT::readAC3Descriptor(VDParser& p, int length) {
  audioSampleRate = ac3SampleRate(p.u(3));
  p.u(5);  // bsid
  // The table gives kbit/s: code 15 gives 448, so 448000 bits per second.
  audioRate = ac3KbitRate(p.u(6)) * 1000;
  p.u(2);  // surround_mode
  const uint32_t bsmod = p.u(3);
  const uint32_t numChannels = p.u(4);
  audioChannels = ac3Channels(numChannels);
  audioBitsPerSample = 16;
  p.u(1);  // full_svc
  p.u(8);  // langcod
  // The fields read so far fill exactly 4 bytes, so a descriptor of that length has nothing more.
  if (length <= 4) return;
  if (numChannels == 0) p.u(8);  // langcod2
  if (bsmod < 2) {
    p.u(3);  // mainid
    p.u(2);  // priority
    p.u(3);
  } else {
    p.u(8);  // asvcflags
  }
  const int textlen = static_cast<int>(p.u(7));
  p.u(1);  // text_code
  // Skips the text; the caller's seek to the descriptor's end covers anything after it.
  mtsSeekByte(p, p.bytePos + textlen);
}
