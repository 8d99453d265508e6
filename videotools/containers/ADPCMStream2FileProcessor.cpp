// Copies an IMA ADPCM stream, still compressed, into a WAVE file under the container's format chunk.
#include "videotools/containers/ADPCMStream2FileProcessor.h"

#include <vector>

ADPCMStream2FileProcessor::ADPCMStream2FileProcessor(VDContainer* source, VDByteStreamOut* out, VDLogger* sink)
    : VDStreamProcessor(sink), container(source), output(out) {}

ADPCMStream2FileProcessor::~ADPCMStream2FileProcessor() {
  // Closes only when begin ran and runPiece has not closed the output yet.
  if (open) {
    try {
      output->close();
    } catch (...) {
    }
  }
}

void ADPCMStream2FileProcessor::begin() {
  bytesWritten = 0;
  output->open();
  open = true;
}

namespace {

void putLittle32(unsigned char* at, uint32_t value) {
  // Stores the value low byte first: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; i++) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

bool ADPCMStream2FileProcessor::runPiece() {
  debug("ADPCMStream2FileProcessor::runPiece");
  // bytesWritten counts only data bytes, so the headers go out before any data.
  if (bytesWritten == 0) {
    unsigned char riff[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    putLittle32(riff + 4, 10000100);
    output->writeBytes(12, riff);
    int headerSize = container->getHeaderSize("wave");
    if (headerSize > 0) {
      std::vector<unsigned char> header(1000, 0);
      // At most 1000 bytes of the container's format chunk are fetched, and the n bytes returned
      // are written.
      int n = container->getHeader("wave", header.data(), static_cast<unsigned int>(header.size()));
      output->writeBytes(n, header.data());
    }
    unsigned char data[8] = {'d', 'a', 't', 'a', 0, 0, 0, 0};
    putLittle32(data + 4, 10000000);
    output->writeBytes(8, data);
  }
  // End of stream is checked after the headers, so an empty stream still gives a file with its
  // headers.
  if (input->isEOS()) {
    output->close();
    open = false;
    return false;
  }
  unsigned char buffer[100];
  // Copies up to 100 compressed bytes per call, unchanged.
  int n = input->readBytes(100, buffer);
  output->writeBytes(n, buffer);
  bytesWritten += n;
  return true;
}
