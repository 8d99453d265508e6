// The flat C interface: each call runs one toolkit operation and turns its
// exceptions into the last-error text.
#include "videotools/flat/VDFlatInterface.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "videotools/api/DataImportThread.h"
#include "videotools/api/LastError.h"
#include "videotools/api/VDFactory.h"
#include "videotools/api/VideoConverter.h"
#include "videotools/api/VideoReader.h"
#include "videotools/containers/NormaliseQT.h"
#include "videotools/containers/QTIPacket.h"
#include "videotools/containers/QTIPacketQueue.h"
#include "videotools/containers/VideoWriter.h"
#include "videotools/core/Thread.h"
#include "videotools/core/VDAudioDesc.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDFileStreamOut.h"
#include "videotools/core/VDLogger.h"
#include "videotools/core/VDLogging.h"
#include "videotools/core/VDMovieDesc.h"
#include "videotools/core/VDVideoDesc.h"
#include "videotools/core/VDVideoInfo.h"
#include "videotools/flat/JMDecodeThread.h"
#include "videotools/h264/VDMyDecoderH264.h"
#include "videotools/h264/refdecoder/VDRawDecoderH264.h"
#include "videotools/h264/refdecoder/VDReferenceCheck.h"

namespace {

constexpr int kMaxName = 511;
constexpr int kNormaliseAttempts = 6;
constexpr int kNormaliseWaitMs = 1000;

std::atomic<int32_t> g_decodeFrameLimit{-1};

// A name is refused rather than cut: a shortened path names another file.
void checkName(const char* name) {
  if (name != nullptr && std::strlen(name) > static_cast<size_t>(kMaxName)) throw VDException("File Name Too Long");
}

// Runs the work; a VDException's text or "Unknown Exception Caught" becomes
// the last-error text and the result is 0.
template <typename Work>
int guarded(Work&& work) {
  try {
    work();
    return 1;
  } catch (const VDException& e) {
    setLastError(e.getText());
  } catch (...) {
    setLastError("Unknown Exception Caught");
  }
  return 0;
}

template <typename Handle, typename Make>
Handle* guardedCreate(Make&& make) {
  Handle* made = nullptr;
  guarded([&] { made = make(); });
  return made;
}

int thumbnails(VideoReader* reader, const char* imageName, int width, int height, int interval, int count,
               bool idrMode) {
  return guarded([&] {
    checkName(imageName);
    reader->getThumbnail(imageName, width, height, interval, count, idrMode);
  });
}

template <typename Job>
int decodeFile(const char* inputName, const char* outputName, VDLogger* logger) {
  return guarded([&] {
    checkName(inputName);
    checkName(outputName);
    VDFileStream input(inputName, false);
    VDFileStreamOut output(outputName);
    Job job(&input, &output, logger);
    const int32_t limit = g_decodeFrameLimit.load();
    if (limit >= 1) job.frameLimit = limit;
    job.decode();
  });
}

}  // namespace

extern "C" {

const char* getLibraryVersion(void) { return "22-May-2009 13:00"; }

void shutdownLibrary(void) { destroyNamedLockTable(); }

void setDecodeFrameLimit(int32_t frames) { g_decodeFrameLimit = frames; }

const char* loggerGetText(VDLogger* logger) { return logger ? logger->getString() : nullptr; }

int32_t loggerCopyText(VDStringLogger* logger, char* buffer, int32_t size) {
  if (logger == nullptr || buffer == nullptr || size < logger->getLength() + 1) return -1;
  return logger->copyString(buffer);
}

void loggerPrintTimers(VDLogger* logger) {
  if (logger) logger->printTimers();
}

void loggerResetTimers(VDLogger* logger) {
  if (logger) logger->resetTimers();
}

void loggerAbort(VDLogger* logger) {
  if (logger) logger->setUserAbort(true);
}

void loggerDestroy(VDLogger* logger) { delete logger; }

VideoReader* videoReaderOpen(const char* fileName, VDLogger* logger) {
  return guardedCreate<VideoReader>([&] {
    checkName(fileName);
    return new VideoReader(fileName, false, logger);
  });
}

void videoReaderDestroy(VideoReader* reader) { delete reader; }

int videoReaderSetSkipDeblock(VideoReader* reader, int skip) {
  reader->setSkipDeblock(skip != 0);
  return 1;
}

int videoReaderReadInfo(VideoReader* reader, VDVideoInfo* info) {
  return guarded([&] {
    VDMovieDesc desc;
    reader->readInfo(desc);
    desc.getVideoInfo(*info);
  });
}

int videoReaderCheckImport(VideoReader* reader) {
  int result = 0;
  // A C caller cannot catch: a clip that cannot be read is a failure like the others.
  guarded([&] {
    VDMovieDesc desc;
    reader->readInfo(desc);
    if (desc.video.codecId != VDCodecH264) {
      setLastError("Video Codec is not H.264");
    } else if (desc.audio.codecId != VDCodecSOWT && desc.audio.codecId != VDCodecTWOS) {
      setLastError("Audio Codec is not sowt or twos");
    } else if (desc.audio.channels > 2) {
      setLastError("Audio Codec is not stereo");
    } else if (desc.audio.bitsPerSample != 16) {
      setLastError("Audio Codec is not 16 Bit");
    } else {
      result = 1;
    }
  });
  return result;
}

int videoReaderImport(VideoReader* reader) {
  return guarded([&] {
    QTIPacketQueue queue;
    DataImportThread thread(reader, 0, &queue);
    // A thread that cannot start closes the queue; the loop below then ends at once.
    if (thread.start() != 0) queue.close();
    DoLog out(reader->getLogger());
    while (QTIPacket* packet = queue.pop()) {
      out.log("QTI Packet - type=%i, length= %i", packet->type, packet->size);
      delete packet;
    }
    thread.wait();
  });
}

int videoReaderExtract(VideoReader* reader, const char* videoFileName, const char* audioFileName) {
  return guarded([&] {
    checkName(videoFileName);
    checkName(audioFileName);
    reader->extract(videoFileName, audioFileName);
  });
}

int videoReaderAnalyse(VideoReader* reader) {
  return guarded([&] { reader->analyse(); });
}

int videoReaderGetThumbnails(VideoReader* reader, const char* imageName, int width, int height, int interval,
                             int count) {
  return thumbnails(reader, imageName, width, height, interval, count, false);
}

int videoReaderGetIdrThumbnails(VideoReader* reader, const char* imageName, int width, int height, int interval,
                                int count) {
  return thumbnails(reader, imageName, width, height, interval, count, true);
}

int videoReaderGetThumbnail(VideoReader* reader, const char* imageName, int width, int height) {
  return videoReaderGetIdrThumbnails(reader, imageName, width, height, 0, 1);
}

int videoReaderGetNativeThumbnail(VideoReader* reader, const char* imageName) {
  return videoReaderGetIdrThumbnails(reader, imageName, 0, -1, 0, 1);
}

VideoWriter* videoWriterCreate(const char* outputFileName, VDLogger* logger) {
  return guardedCreate<VideoWriter>([&] {
    checkName(outputFileName);
    auto writer = std::make_unique<VideoWriter>(outputFileName);
    writer->setLogger(logger);
    return writer.release();
  });
}

int videoWriterWrite(VideoWriter* writer, const char* videoFileName, const VDCodecInfo* video,
                     const char* audioFileName, const VDCodecInfo* audio) {
  return guarded([&] {
    g_userAbort = false;
    checkName(videoFileName);
    checkName(audioFileName);
    VDFileStream videoIn(videoFileName, false);
    VDVideoDesc videoDesc(*video);
    videoIn.open();
    writer->addStream(&videoIn, videoDesc);
    std::unique_ptr<VDFileStream> audioIn;
    VDAudioDesc audioDesc;
    if (audioFileName != nullptr) {
      audioDesc = VDAudioDesc(*audio);
      audioIn = std::make_unique<VDFileStream>(audioFileName, false);
      audioIn->open();
      writer->addStream(audioIn.get(), audioDesc);
    }
    writer->write();
    videoIn.close();
    if (audioIn) audioIn->close();
  });
}

void videoWriterDestroy(VideoWriter* writer) { delete writer; }

VideoConverter* videoConverterCreate(const char* inputFileName, const char* outputFileName, VDLogger* logger) {
  return guardedCreate<VideoConverter>([&] { return new VideoConverter(inputFileName, outputFileName, logger); });
}

int videoConverterConvert(VideoConverter* converter) {
  return guarded([&] { converter->convert(); });
}

void videoConverterDestroy(VideoConverter* converter) { delete converter; }

int decodeToYUV(const char* inputFileName, const char* outputFileName, VDLogger* logger) {
  return decodeFile<VDMyDecoderH264>(inputFileName, outputFileName, logger);
}

int referenceDecodeToYUV(const char* inputFileName, const char* outputFileName, VDLogger* logger) {
  return decodeFile<VDRawDecoderH264>(inputFileName, outputFileName, logger);
}

int normaliseQuickTime(const char* fileName, double fps, VDLogger* logger) {
  return guarded([&] {
    checkName(fileName);
    VDFileStream file(fileName, true);
    // The movie may still be held by whoever wrote it: try for a few seconds.
    for (int attempt = 1;; ++attempt) {
      try {
        file.open();
        break;
      } catch (const VDException&) {
        if (attempt == kNormaliseAttempts) throw;
      }
      sleepMs(kNormaliseWaitMs);
    }
    NormaliseQT normaliser(&file, logger);
    normaliser.normalise(fps);
    file.close();
  });
}

void runDecoderComparisonTest(const char* clipName, const char* referenceInput, const char* referenceOutput,
                              VDLogger* logger) {
  guarded([&] {
    checkName(clipName);
    checkName(referenceInput);
    checkName(referenceOutput);
    const std::string image = std::string(referenceOutput ? referenceOutput : "comparison") + ".jpg";
    checkName(image.c_str());
    g_referenceCheck.setEnabled(true);
    JMDecodeThread reference(referenceInput, referenceOutput);
    reference.start();
    // Once the thumbnail is made, the reference run must not wait for pictures that never come.
    struct Join {
      JMDecodeThread& thread;
      ~Join() {
        g_referenceCheck.setEnabled(false);
        thread.wait();
      }
    } join{reference};
    VideoReader reader(clipName, false, logger);
    reader.getThumbnail(image.c_str(), 960, 540, 30, 1, false);
  });
}

}  // extern "C"
