// Runs one decoder stage (read, reconstruct or deblock) and turns its errors into the decoder's error.
#include "videotools/h264/VDDecodeThread.h"

#include "videotools/core/VDException.h"
#include "videotools/h264/VDDecoderH264.h"

void VDDecodeThread::execute() {
  static const char* const kUnknown[3] = {"Unknown Error Caught in Reader Thread",
                                          "Unknown Error Caught in Decoder Thread",
                                          "Unknown Error Caught in Deblocker Thread"};
  try {
    if (stage == 1) decoder->readPictures();
    else if (stage == 2) decoder->decodePictures();
    else decoder->deblockPictures();
  } catch (const VDException& e) {
    decoder->log(std::string(e.getText()));
    decoder->setError();
  } catch (...) {
    decoder->log("%s", kUnknown[(stage - 1) % 3]);
    decoder->setError();
  }
}
