// Decodes a stream with the reference decoder to planar 4:2:0 frames, one run in the process at a time.
#include "videotools/h264/refdecoder/VDRawDecoderH264.h"

#include "videotools/core/VDByteStream.h"
#include "videotools/core/VDByteStreamOut.h"
#include "videotools/core/VDException.h"
#include "videotools/h264/refdecoder/ReferenceDecoder.h"

VDRawDecoderH264::VDRawDecoderH264(VDByteStream* in, VDByteStreamOut* out, VDLogger* sink)
    : VDLogging(sink), input(in), output(out) {}

VDRawDecoderH264::~VDRawDecoderH264() = default;

namespace {

// The run's sink and job are visible to the hooks only while it runs.
struct ActiveJob {
  ActiveJob(VDRawDecoderH264* job, VDLogger* sink) {
    g_referenceLogger = sink;
    g_referenceAdapter = job;
  }
  ~ActiveJob() {
    g_referenceAdapter = nullptr;
    g_referenceLogger = nullptr;
  }
};

}  // namespace

bool VDRawDecoderH264::decode() {
  std::lock_guard<std::recursive_mutex> run(ref_run_lock());
  input->open();
  if (output) output->open();
  int result = kRefFailed;
  try {
    ActiveJob active(this, logger);
    result = ref_main(input, output);
  } catch (const VDException& e) {
    log("Exception Caught");
    log("%s", e.getText());
  } catch (...) {
    log("Exception Caught");
  }
  input->close();
  if (output) output->close();
  if (result == kRefFinished) log("Success");
  if (result == kRefAborted) log("Decoding aborted");
  return result == kRefFinished;
}
