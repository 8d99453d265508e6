// Factories of readers, writers, analysers and codecs by file and stream type.
#include "videotools/api/VDFactory.h"

#include <cstring>
#include <memory>
#include <strings.h>

#include "videotools/api/VDConverter.h"
#include "videotools/containers/AC3Stream2FileProcessor.h"
#include "videotools/containers/AnalyserMTS.h"
#include "videotools/containers/AnalyserQT.h"
#include "videotools/containers/AudioInfoProcessor.h"
#include "videotools/containers/AudioInfoProcessorLPCM.h"
#include "videotools/containers/QTIProcessorH264.h"
#include "videotools/containers/VDDecoderADPCM.h"
#include "videotools/containers/VDDecoderLPCM.h"
#include "videotools/containers/VDDecoderPCM.h"
#include "videotools/containers/VDEncoderLPCM.h"
#include "videotools/containers/VDEncoderWAV.h"
#include "videotools/containers/VDMultiStreamMTS.h"
#include "videotools/containers/VDMultiStreamQT.h"
#include "videotools/core/Stream2FileProcessor.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDByteStreamOut.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDVideoDesc.h"
#include "videotools/h264/H264Stream2FileProcessor.h"
#include "videotools/h264/VideoInfoProcessor.h"

namespace {

// Only the first 255 characters after the last dot are kept, and the buffer has one more for the
// terminator.
constexpr int kMaxExtension = 255;

// A null name never matches, and the comparison is byte for byte, so case counts.
bool endsWith(const char* name, const char* ending) {
  if (name == nullptr) return false;
  const size_t n = std::strlen(name), e = std::strlen(ending);
  return n >= e && std::memcmp(name + n - e, ending, e) == 0;
}

// Every codec but ADPCM gets the PCM decoder. Its flag is true only for SOWT, so TWOS gets false.
std::unique_ptr<VDDecoder> audioDecoder(int codec) {
  if (codec == VDCodecADPCM) return std::make_unique<VDDecoderADPCM>();
  return std::make_unique<VDDecoderPCM>(codec == VDCodecSOWT);
}

std::unique_ptr<VDEncoder> audioEncoder(bool wav, VDByteStreamOut* output) {
  if (wav) return std::make_unique<VDEncoderWAV>(output);
  return std::make_unique<VDEncoderLPCM>(output);
}

// The unique pointers let go only after the converter exists, so a failed allocation still deletes
// both. After that, the converter's destructor deletes them.
VDStreamProcessor* converter(std::unique_ptr<VDDecoder> decoder, std::unique_ptr<VDEncoder> encoder,
                             VDContainer* container, VDLogger* logger) {
  decoder->setLogger(logger);
  encoder->setLogger(logger);
  auto made = std::make_unique<VDConverter>(decoder.get(), encoder.get(), container, logger);
  decoder.release();
  encoder.release();
  return made.release();
}

}  // namespace

// Each dot restarts the extension. "a.b.M2TS" gives "M2TS", which is MTS. A name with no dot, a
// trailing dot or a null name gives an empty extension and VDContainerTypeOther.
int getFileType(const char* name) {
  char extension[kMaxExtension + 1];
  int length = 0;
  bool dotSeen = false;
  for (const char* p = name ? name : ""; *p; ++p) {
    if (*p == '.') {
      dotSeen = true;
      length = 0;
    } else if (dotSeen && length < kMaxExtension) {
      extension[length++] = *p;
    }
  }
  extension[length] = '\0';
  if (strcasecmp(extension, "mts") == 0 || strcasecmp(extension, "m2ts") == 0) return VDContainerTypeMTS;
  if (strcasecmp(extension, "mov") == 0 || strcasecmp(extension, "mp4") == 0) return VDContainerTypeQT;
  return VDContainerTypeOther;
}

VDMultiStream* createMultiStream(int containerType, VDByteStream* input, VDLogger* logger) {
  switch (containerType) {
    case VDContainerTypeMTS: return new VDMultiStreamMTS(input, logger);
    case VDContainerTypeQT: return new VDMultiStreamQT(input, logger);
    // A known but unsupported type and an out-of-range value throw different texts.
    case VDContainerTypeOther: throw VDException("Create MultiStream::Unknown File Format");
    default: throw VDException("Create MultiStream::Not Implemented for this type");
  }
}

VDStreamProcessor* createInfoProcessor(int codec, VDContainer* container, VDCodecDesc* description,
                                       VDLogger* logger) {
  // A supported codec paired with the wrong kind of description gives null rather than throwing.
  switch (codec) {
    case VDCodecH264:
      if (auto* video = dynamic_cast<VDVideoDesc*>(description)) return new VideoInfoProcessor(container, video, logger);
      return nullptr;
    case VDCodecAC3:
      if (auto* audio = dynamic_cast<VDAudioDesc*>(description)) return new AudioInfoProcessor(container, audio, logger);
      return nullptr;
    case VDCodecLPCM:
      if (auto* audio = dynamic_cast<VDAudioDesc*>(description))
        return new AudioInfoProcessorLPCM(container, audio, logger);
      return nullptr;
    default: return nullptr;
  }
}

VDStringLogger* createStringLogger(unsigned int capacity) {
  // The abort flag is process-wide, so making a logger clears it for every running job too.
  g_userAbort = false;
  return new VDStringLogger(capacity);
}

VDAnalyser* createAnalyser(int containerType, VDByteStream* input, VDLogger* logger) {
  switch (containerType) {
    case VDContainerTypeMTS: return new AnalyserMTS(input, logger);
    case VDContainerTypeQT: return new AnalyserQT(input, logger);
    case VDContainerTypeOther: throw VDException("Create Analyser::Unknown File Format");
    default: throw VDException("Create Analyser::Not Implemented for this type");
  }
}

VDStreamProcessor* createQTIProcessor(int codec, VDContainer* container, int videoStreamIndex,
                                      QTIPacketQueue* queue, VDLogger* logger) {
  // The codec is checked before anything is allocated.
  if (codec != VDCodecH264) throw VDException("Create QTImportProcessor::Not Implemented for this type");
  return new QTIProcessorH264(container, videoStreamIndex, queue, logger);
}

bool isWavOutput(VDByteStreamOut* output) { return output != nullptr && endsWith(output->getName(), ".wav"); }

VDStreamProcessor* createExtractionProcessor(int codec, VDContainer* container, VDByteStreamOut* output,
                                             VDLogger* logger) {
  // The cut-off is read once, so every branch below decides on the same value.
  const int cutoff = extractionCutoffMs.load();
  const bool wav = isWavOutput(output);
  // An output ending in ".wav" is never treated as LPCM. Both endings are case-sensitive.
  const bool lpcm = !wav && output != nullptr && endsWith(output->getName(), ".lpcm");
  switch (codec) {
    // Only H.264 from an MTS container with no cut-off is copied as it is. Every other H.264
    // source goes through H264Stream2FileProcessor.
    case VDCodecH264:
      if (container != nullptr && container->getContainerType() == VDContainerTypeMTS && cutoff == 0)
        return new Stream2FileProcessor(container, output, logger);
      return new H264Stream2FileProcessor(container, output, logger);
    case VDCodecAC3:
      // AC-3 uses its own writer only while a cut-off is set; otherwise it is a plain copy.
      if (cutoff != 0) return new AC3Stream2FileProcessor(container, output, logger);
      return new Stream2FileProcessor(container, output, logger);
    case VDCodecSOWT:
    case VDCodecTWOS:
    case VDCodecADPCM:
      // These codecs are copied raw unless the output ends in ".wav" or ".lpcm". TWOS into "a.wav"
      // gets the PCM decoder with false and the WAV encoder.
      if (!wav && !lpcm) return new Stream2FileProcessor(container, output, logger);
      return converter(audioDecoder(codec), audioEncoder(wav, output), container, logger);
    case VDCodecLPCM:
      // LPCM is converted only into WAV. An ".lpcm" or any other output is copied unchanged.
      if (!wav) return new Stream2FileProcessor(container, output, logger);
      return converter(std::make_unique<VDDecoderLPCM>(), std::make_unique<VDEncoderWAV>(output), container, logger);
    case VDCodecOther: throw VDException("Create Analyser::Unknown File Format");
    default: throw VDException("Create Analyser::Not Implemented for this type");
  }
}
