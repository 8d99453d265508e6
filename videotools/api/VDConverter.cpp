// Runs a decoder into an encoder, converting frames or samples between them.
#include "videotools/api/VDConverter.h"

#include "videotools/containers/VDAudioSampleConverter.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFrameCopyConverter.h"

VDConverter::VDConverter(VDDecoder* dec, VDEncoder* enc, VDContainer* source, VDLogger* logger)
    : VDStreamProcessor(logger), container(source), decoder(dec), encoder(enc) {}

VDConverter::~VDConverter() {
  delete decoder;
  delete encoder;
}

// The count restarts so that a second run's progress lines again come at groups 100, 200 and so
// on.
void VDConverter::begin() {
  frameGroupCount = 0;
  decoder->init(input, container);
  encoder->init(container);
}

// The encoder is given the decoder's description, so it is finished before the decoder.
void VDConverter::finish() {
  frameGroupCount = 0;
  encoder->finish(decoder->getDecoderInfo());
  decoder->finish();
}

VDFrameConverter* VDConverter::getFrameConverter(int fromKind, int fromFormat, int fromDetail, int toKind,
                                                 int toFormat, int toDetail) {
  // The copy converter copies through the frames' own sample access, so one
  // instance serves every frame type.
  static VDFrameCopyConverter copy(VDFrameType{});
  // Kind and format must match. A source detail of 0 matches any detail, so (1,5,0)->(1,5,3) gets
  // the copy converter, while (1,5,2)->(1,5,3) gets null.
  if (toKind == fromKind && toFormat == fromFormat && (fromDetail == 0 || toDetail == fromDetail)) return &copy;
  return nullptr;
}

// Only the first and third arguments are compared. encodeFrame passes the two sample formats here,
// so the shared converter comes back only when both formats are 1.
VDSampleConverter* VDConverter::getSampleConverter(int fromKind, int, int toKind, int) {
  VDSampleConverter* shared = &VDAudioSampleConverter::shared();
  return fromKind == 1 && toKind == 1 ? shared : nullptr;
}

bool VDConverter::runPiece() {
  // The flag is checked only before each group, so a group that has started is always encoded in
  // full.
  if (getUserAbort()) {
    log("User Aborting");
    return false;
  }
  VDFrameGroup* group = decoder->getNextFrame();
  if (group == nullptr) {
    log("Finished Converting : %s", decoder->getName());
    finish();
    return false;
  }
  // Only groups 100, 200, 300 and so on produce a progress line.
  ++frameGroupCount;
  if (frameGroupCount % kProgressEvery == 0)
    log("%s : Encoded Frame Group %i, size = %i", decoder->getName(), frameGroupCount,
        static_cast<int>(group->getFrameCount()));
  // The count is asked again after each frame: a group may grow as it is read.
  for (unsigned i = 0; i < group->getFrameCount(); ++i) encodeFrame(group->getFrame(i));
  return true;
}

void VDConverter::encodeFrame(VDFrame* decoded) {
  VDCodecDesc& info = decoder->getDecoderInfo();
  // Once set by a matching first frame, pass-through holds for every later frame, which then
  // reaches the encoder with no further checks.
  if (passThrough) {
    encoder->encode(decoded, info);
    return;
  }
  // Only an audio description allows conversion. Any other description fails here unless
  // pass-through is already set.
  auto* audio = dynamic_cast<VDAudioDesc*>(&info);
  if (audio == nullptr) throw VDConverterException("Could not find appropriate converter");
  VDFrame* target = encoder->getInputFrame(*audio);
  const VDFrameType from = decoded->getType();
  const VDFrameType to = target->getType();
  // This test is the copy converter's match plus the encoder's consent. When the encoder refuses
  // to skip, the same frames get the copy converter below instead.
  if (from.sample.format == to.sample.format &&
      (from.sample.detail == to.sample.detail || from.sample.detail == 0) && from.kind == to.kind &&
      encoder->allowSkipEncode()) {
    passThrough = true;
    encoder->encode(decoded, info);
    return;
  }
  frameConverter = getFrameConverter(from.kind, from.sample.format, from.sample.detail, to.kind, to.sample.format,
                                     to.sample.detail);
  sampleConverter = nullptr;
  if (frameConverter != nullptr) {
    frameConverter->convert(decoded, target);
  } else {
    const VDSampleType fromSample = decoded->getSampleType();
    const VDSampleType toSample = target->getSampleType();
    sampleConverter = getSampleConverter(fromSample.format, fromSample.detail, toSample.format, toSample.detail);
    if (sampleConverter == nullptr) throw VDConverterException("Could not find appropriate converter");
    if (decoded->getWidth() != target->getWidth() || decoded->getHeight() != target->getHeight())
      throw VDConverterException("Incompatible Frame Sizes, needs frame converter");
    // Sizes are equal here. Each sample is converted in place in the target's sample and then
    // stored back.
    for (unsigned x = 0; x < decoded->getWidth(); ++x) {
      for (unsigned y = 0; y < decoded->getHeight(); ++y) {
        VDSample& source = decoded->getSample(x, y);
        VDSample& destination = target->getSample(x, y);
        sampleConverter->convert(source, destination);
        target->setSample(x, y, destination);
      }
    }
  }
  // The target frame is encoded, not the decoded one, with the decoder's description.
  encoder->encode(target, info);
}
