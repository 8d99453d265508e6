// Decodes IMA ADPCM blocks of the WAVE layout into 16-bit frame groups.
#include "videotools/containers/VDDecoderADPCM.h"

#include "videotools/core/VDContainer.h"
#include "videotools/core/VDException.h"

namespace {

const int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

const int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

int clampIndex(int index) { return index < 0 ? 0 : index > 88 ? 88 : index; }

}  // namespace

VDDecoderADPCM::VDDecoderADPCM() = default;

VDDecoderADPCM::~VDDecoderADPCM() { delete group; }

int VDDecoderADPCM::decodeNibble(ChannelState& state, int nibble) {
  int step = kStepTable[clampIndex(state.stepIndex)];
  int diff = step >> 3;
  if (nibble & 4) diff += step;
  if (nibble & 2) diff += step >> 1;
  if (nibble & 1) diff += step >> 2;
  int predictor = (nibble & 8) ? state.predictor - diff : state.predictor + diff;
  state.predictor = predictor < -32768 ? -32768 : predictor > 32767 ? 32767 : predictor;
  state.stepIndex = static_cast<int8_t>(clampIndex(state.stepIndex + kIndexTable[nibble & 15]));
  return state.predictor;
}

void VDDecoderADPCM::start() {
  if (container != nullptr) container->audio_getInfo(audioDesc);
  int channels = audioDesc.channels;
  int blockAlign = audioDesc.blockAlign;
  // Each block needs its headers and at least one group per channel.
  if (channels < 1 || blockAlign < 8 * channels) throw VDException("ADPCM block align too small for its channels");
  headerSize = 4 * channels;
  // Data comes in whole passes of one 4-byte group per channel; a block
  // that ends inside a pass cannot have been written for this channel count.
  int passBytes = groupSize * channels;
  if ((blockAlign - headerSize) % passBytes != 0) throw VDException("ADPCM block align does not fit its channels");
  // Eight samples per channel a pass, plus the header's predictor: it is the block's first sample.
  int passes = (blockAlign - headerSize) / passBytes;
  outBytes = (1 + 8 * passes) * channels * 2;
  states.assign(channels, ChannelState());
  block.assign(blockAlign, 0);
  output.assign(outBytes, 0);
}

VDFrameGroup* VDDecoderADPCM::getNextFrame() {
  delete group;
  group = nullptr;
  int channels = static_cast<int>(states.size());
  int got = stream->readBytes(static_cast<int>(block.size()), block.data());
  if (got < headerSize) return nullptr;
  for (int c = 0; c < channels; c++) {
    const unsigned char* h = block.data() + 4 * c;
    states[c].predictor = static_cast<int16_t>(h[0] | (h[1] << 8));
    states[c].stepIndex = static_cast<int8_t>(clampIndex(h[2]));
    output[2 * c] = h[0];
    output[2 * c + 1] = h[1];
  }
  int passBytes = groupSize * channels;
  int dataBytes = got - headerSize;
  for (int i = 0; i < dataBytes; i++) {
    int pass = i / passBytes;
    int c = (i % passBytes) / groupSize;
    int k = i % groupSize;
    unsigned char byte = block[headerSize + i];
    int frame = 1 + 8 * pass + 2 * k;
    for (int half = 0; half < 2; half++) {
      int sample = decodeNibble(states[c], half == 0 ? (byte & 15) : (byte >> 4));
      unsigned char* out = output.data() + 2 * ((frame + half) * channels + c);
      out[0] = static_cast<unsigned char>(sample & 0xFF);
      out[1] = static_cast<unsigned char>((sample >> 8) & 0xFF);
    }
  }
  // A short last block gives only the frames every channel reached.
  int frames = 1 + 8 * (dataBytes / passBytes);
  int rest = dataBytes % passBytes - groupSize * (channels - 1);
  if (rest > 0) frames += 2 * rest;
  group = new VDStandardAudioFrameGroup(16, channels, true, true, static_cast<unsigned>(frames), output.data());
  return group;
}
