// The work behind the flat C interface: each call runs one toolkit operation
// and turns its exceptions into the last-error text.
#include "videotools/flat/FlatCalls.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "videotools/api/DataImportThread.h"
#include "videotools/api/LastError.h"
#include "videotools/api/VDFactory.h"
#include "videotools/api/VideoConverter.h"
#include "videotools/api/VideoReader.h"
#include "videotools/bd/FormatHandlerAPI.h"
#include "videotools/bd/VideoFormatHandlerRef.h"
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

// The longest name accepted, in characters, not counting its terminating zero.
constexpr int kMaxName = 511;
// With the wait below, six tries give about five seconds of waiting before the last failure is
// passed on.
constexpr int kNormaliseAttempts = 6;
constexpr int kNormaliseWaitMs = 1000;

// Read by every decode, including the reference run on its own thread; -1 leaves each decoder its
// own default.
std::atomic<int32_t> g_decodeFrameLimit{-1};

// A name is refused rather than cut: a shortened path names another file.
void checkName(const char* name) {
  // A null name passes, as for the optional audio file of write; callers that need a name refuse
  // null before this.
  if (name != nullptr && std::strlen(name) > static_cast<size_t>(kMaxName)) throw VDException("File Name Too Long");
}

template <typename Handle, typename Make>
Handle* guardedCreate(Make&& make) {
  // made is assigned only after make returns, so a throw leaves the result null.
  Handle* made = nullptr;
  guarded([&] { made = make(); });
  return made;
}

template <typename Job>
int decodeFile(const char* inputName, const char* outputName, VDLogger* logger) {
  // Both names are checked before either file is opened.
  return guarded([&] {
    checkName(inputName);
    checkName(outputName);
    VDFileStream input(inputName, false);
    VDFileStreamOut output(outputName);
    // job is declared last, so it is destroyed before the two streams it uses.
    Job job(&input, &output, logger);
    const int32_t limit = g_decodeFrameLimit.load();
    // Limits below 1 are not passed on.
    if (limit >= 1) job.frameLimit = limit;
    job.decode();
  });
}

}  // namespace

namespace flat {

void shutdown() { destroyNamedLockTable(); }

void setFrameLimit(int32_t frames) { g_decodeFrameLimit = frames; }

VDStringLogger* newStringLogger(unsigned int capacity) { return createStringLogger(capacity); }

VDLogger* loggerOf(VDStringLogger* logger) { return logger; }

const char* loggerText(VDLogger* logger) { return logger->getString(); }

int32_t loggerCopy(VDStringLogger* logger, char* buffer, int32_t size) {
  // The text needs room for its terminating zero as well: a 10-character text needs size 11.
  if (size < logger->getLength() + 1) return -1;
  return logger->copyString(buffer);
}

void loggerPrintTimers(VDLogger* logger) { logger->printTimers(); }

void loggerResetTimers(VDLogger* logger) { logger->resetTimers(); }

void loggerAbort(VDLogger* logger) { logger->setUserAbort(true); }

void loggerDelete(VDLogger* logger) { delete logger; }

// The line is passed as the argument of "%s", so a percent sign in it is not read as a format.
void logLine(VDLogger* logger, const char* line) { vdlog(logger, "%s", line); }

VideoReader* openReader(const char* fileName, VDLogger* logger) {
  return guardedCreate<VideoReader>([&] {
    checkName(fileName);
    return new VideoReader(fileName, false, logger);
  });
}

void deleteReader(VideoReader* reader) { delete reader; }

void setSkipDeblock(VideoReader* reader, bool skip) { reader->setSkipDeblock(skip); }

int readInfo(VideoReader* reader, VDVideoInfo* info) {
  return guarded([&] {
    // The whole description is read first, then laid out into the caller's record.
    VDMovieDesc desc;
    reader->readInfo(desc);
    desc.getVideoInfo(*info);
  });
}

int checkImport(VideoReader* reader) {
  int result = 0;
  // A C caller cannot catch: a clip that cannot be read is a failure like the others.
  guarded([&] {
    VDMovieDesc desc;
    reader->readInfo(desc);
    // The checks run in order and only the first failing one names the reason; result stays 0
    // unless all pass.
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

int import(VideoReader* reader) {
  return guarded([&] {
    QTIPacketQueue queue;
    DataImportThread thread(reader, 0, &queue);
    // A thread that cannot start closes the queue; the loop below then ends at once.
    if (thread.start() != 0) queue.close();
    DoLog out(reader->getLogger());
    // Each popped packet belongs to this loop, which logs it and deletes it; the loop ends when
    // pop gives null.
    while (QTIPacket* packet = queue.pop()) {
      out.log("QTI Packet - type=%i, length= %i", packet->type, packet->size);
      delete packet;
    }
    // The thread is joined before the queue it fills goes out of scope, since the queue is
    // declared first and destroyed last.
    thread.wait();
  });
}

int extract(VideoReader* reader, const char* videoFileName, const char* audioFileName) {
  return guarded([&] {
    checkName(videoFileName);
    checkName(audioFileName);
    reader->extract(videoFileName, audioFileName);
  });
}

int analyse(VideoReader* reader) {
  return guarded([&] { reader->analyse(); });
}

int thumbnails(VideoReader* reader, const char* imageName, int width, int height, int interval, int count,
               bool idrMode) {
  return guarded([&] {
    checkName(imageName);
    reader->getThumbnail(imageName, width, height, interval, count, idrMode);
  });
}

VideoWriter* createWriter(const char* outputFileName, VDLogger* logger) {
  return guardedCreate<VideoWriter>([&] {
    checkName(outputFileName);
    // Held by unique_ptr until setLogger returns, so a throw there still frees the writer.
    auto writer = std::make_unique<VideoWriter>(outputFileName);
    writer->setLogger(logger);
    return writer.release();
  });
}

int write(VideoWriter* writer, const char* videoFileName, const VDCodecInfo* video, const char* audioFileName,
          const VDCodecInfo* audio) {
  return guarded([&] {
    // Clears any earlier user abort, so this write is not stopped by it.
    g_userAbort = false;
    checkName(videoFileName);
    checkName(audioFileName);
    // The streams and descriptions are locals of this call and stay alive until write() has
    // finished with them.
    VDFileStream videoIn(videoFileName, false);
    VDVideoDesc videoDesc(*video);
    videoIn.open();
    writer->addStream(&videoIn, videoDesc);
    std::unique_ptr<VDFileStream> audioIn;
    // Declared outside the branch so it lives as long as the audio stream it describes.
    VDAudioDesc audioDesc;
    // Audio is optional: without a name only the video stream is added.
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

void deleteWriter(VideoWriter* writer) { delete writer; }

VideoConverter* createConverter(const char* inputFileName, const char* outputFileName, VDLogger* logger) {
  return guardedCreate<VideoConverter>([&] { return new VideoConverter(inputFileName, outputFileName, logger); });
}

int convert(VideoConverter* converter) {
  return guarded([&] { converter->convert(); });
}

void deleteConverter(VideoConverter* converter) { delete converter; }

int decodeWithToolkit(const char* inputFileName, const char* outputFileName, VDLogger* logger) {
  return decodeFile<VDMyDecoderH264>(inputFileName, outputFileName, logger);
}

int decodeWithReference(const char* inputFileName, const char* outputFileName, VDLogger* logger) {
  return decodeFile<VDRawDecoderH264>(inputFileName, outputFileName, logger);
}

int normalise(const char* fileName, double fps, VDLogger* logger) {
  return guarded([&] {
    checkName(fileName);
    VDFileStream file(fileName, true);
    // The movie may still be held by whoever wrote it: try for a few seconds.
    for (int attempt = 1;; ++attempt) {
      try {
        file.open();
        break;
      } catch (const VDException&) {
        // The sixth failure is passed on; each earlier one waits a second and tries again.
        if (attempt == kNormaliseAttempts) throw;
      }
      sleepMs(kNormaliseWaitMs);
    }
    // The normaliser works on the file opened above, which is closed only after it finishes.
    NormaliseQT normaliser(&file, logger);
    normaliser.normalise(fps);
    file.close();
  });
}

void decoderComparison(const char* clipName, const char* referenceInput, const char* referenceOutput,
                       VDLogger* logger) {
  guarded([&] {
    checkName(clipName);
    checkName(referenceInput);
    checkName(referenceOutput);
    // The thumbnail goes beside the reference output; the longer name is checked too, since ".jpg"
    // can push it past the limit.
    const std::string image = std::string(referenceOutput) + ".jpg";
    checkName(image.c_str());
    // Enabled before the reference thread starts, and disabled by the Join below.
    g_referenceCheck.setEnabled(true);
    JMDecodeThread reference(referenceInput, referenceOutput);
    reference.start();
    // Once the thumbnail is made, the reference run must not wait for pictures that never come.
    struct Join {
      JMDecodeThread& thread;
      // The destructor runs both on return and when the reader throws, and joins the thread before
      // reference itself is destroyed.
      ~Join() {
        g_referenceCheck.setEnabled(false);
        thread.wait();
      }
    } join{reference};
    VideoReader reader(clipName, false, logger);
    // One thumbnail of 960 by 540 at interval 30, not in IDR mode.
    reader.getThumbnail(image.c_str(), 960, 540, 30, 1, false);
  });
}

VideoFormatHandlerRef* createDiscHandler(bool bdav, const char* root, VDLogger* logger) {
  // bdav chooses which of the two disc layouts the handler is made for.
  return guardedCreate<VideoFormatHandlerRef>(
      [&] { return bdav ? formatHandlerCreateBDAV(root, logger) : formatHandlerCreateBDMV(root, logger); });
}

int discReadInfo(VideoFormatHandlerRef* handle) { return formatHandlerReadInfo(handle); }

int discWriteInfo(VideoFormatHandlerRef* handle) { return formatHandlerWriteInfo(handle); }

int discSetRoot(VideoFormatHandlerRef* handle, const char* root) { return formatHandlerSetRoot(handle, root); }

int discAddClip(VideoFormatHandlerRef* handle, const char* path, bool move) {
  return formatHandlerAddClip(handle, path, move);
}

// A C caller cannot free the handle object: it goes with its handler.
void discDelete(VideoFormatHandlerRef* handle) {
  // The handler is released through its own function first, then the handle object.
  formatHandlerDelete(handle);
  delete handle;
}

void discDestroy(VideoFormatHandlerRef* handle) {
  // Same order as discDelete, through the other release function.
  destroyFormatHandler(handle);
  delete handle;
}

}  // namespace flat
