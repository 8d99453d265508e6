// Copies an AC-3 stream into a file frame by frame, stopping at the extraction cut-off.
#include "videotools/containers/AC3Stream2FileProcessor.h"

#include "videotools/containers/VDFilterAC3.h"
#include "videotools/core/VDByteStreamOut.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogging.h"

// The cut-off is read once here, so a change after construction does not affect this copy.
AC3Stream2FileProcessor::AC3Stream2FileProcessor(VDContainer* c, VDByteStreamOut* out,
                                                 VDLogger* logger)
    : VDStreamProcessor(logger), container(c), output(out), cutoffMs(extractionCutoffMs.load()) {}

// The output is still set only when runPiece never reached finish or an error path.
AC3Stream2FileProcessor::~AC3Stream2FileProcessor() {
  delete filter;
  if (output) {
    try {
      output->close();
    } catch (const VDException&) {
      // A destructor cannot report; runPiece already closed every good output.
    }
  }
}

// Must run before runPiece: it opens the output and builds the frame filter over input, replacing
// any earlier filter.
void AC3Stream2FileProcessor::begin() {
  output->open();
  delete filter;
  filter = new VDFilterAC3(input);
}

bool AC3Stream2FileProcessor::finish() {
  log("AC3Stream2FileProcessor::runPiece returninf false");
  // output is cleared before close, so a throwing close leaves nothing for the destructor to close
  // again. Returning false ends the run.
  VDByteStreamOut* out = output;
  output = nullptr;
  if (out) out->close();
  return false;
}

bool AC3Stream2FileProcessor::runPiece() {
  debug("AC3Stream2FileProcessor::runPiece");
  if (!output) return false;
  try {
    // A cut-off of 0 means none. The check runs before each read, so with a 5000 ms cut-off the
    // frame that carries elapsedMs past 5000 is still written.
    if (cutoffMs != 0 && cutoffMs <= static_cast<int32_t>(elapsedMs)) {
      log("AC3Stream2FileProcessor::runPiece cuttoff = %i, nElapsed = %lf", cutoffMs, elapsedMs);
      return finish();
    }
    VDPacketAC3 frame;
    if (!filter->readPacket(frame)) return finish();
    output->writeBytes(VDPacketAC3::kHeaderSize, frame.header);
    elapsedMs += frame.getFrameDuration();
    if (frame.size > 0) output->writeBytes(frame.size, frame.payload);
    return true;
  } catch (const VDStreamException&) {
    // A failed write is never a shorter copy: the caller must see it.
    VDByteStreamOut* out = output;
    output = nullptr;
    if (out) {
      try {
        out->close();
      } catch (const VDException&) {
      }
    }
    throw;
  } catch (const VDException& e) {
    VDByteStreamOut* out = output;
    output = nullptr;
    if (out) {
      try {
        out->close();
      } catch (const VDException&) {
      }
    }
    log("Exception Caught in AC3 Processor\n  - %s", e.getText());
    // Other errors end the copy early as a shorter file. Only when no frame was copied yet are
    // they raised to the caller.
    if (elapsedMs == 0.0) throw VDException(e.getText());
    return false;
  }
}
