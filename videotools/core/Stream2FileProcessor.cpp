// Copies an elementary stream to an output stream, piece by piece or in one run, closing it at the end.
#include "videotools/core/Stream2FileProcessor.h"

#include "videotools/core/VDBufferedByteStream.h"
#include "videotools/core/VDException.h"

Stream2FileProcessor::Stream2FileProcessor(VDContainer*, VDByteStreamOut* out, VDLogger* logger)
    : VDStreamProcessor(logger), output(out) {}

// A close that fails here has nobody to report to; the normal end closes
// (and reports) in runPiece or runTotal.
Stream2FileProcessor::~Stream2FileProcessor() {
  try {
    if (output) output->close();
  } catch (const VDException&) {
  }
}

void Stream2FileProcessor::begin() {
  buffered = dynamic_cast<VDBufferedByteStream*>(input);
  output->open();
}

bool Stream2FileProcessor::runPiece() {
  if (input->isEOS()) {
    output->close();
    return false;
  }
  constexpr int kPiece = 100;
  // A piece that lies whole in the input's ring goes out from there, saving a copy.
  if (buffered) {
    if (const unsigned char* at = buffered->peekWhole(kPiece)) {
      output->writeBytes(kPiece, at);
      buffered->skipPeeked(kPiece);
      return true;
    }
  }
  unsigned char block[kPiece];
  const int got = input->readBytes(static_cast<int>(sizeof(block)), block);
  output->writeBytes(got, block);
  return true;
}

void Stream2FileProcessor::runTotal() {
  unsigned char block[10000];
  while (!input->isEOS()) {
    const int got = input->readBytes(static_cast<int>(sizeof(block)), block);
    if (got <= 0) break;  // a source that gives nothing must not spin here
    output->writeBytes(got, block);
  }
  output->close();
}
