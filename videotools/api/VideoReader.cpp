// The toolkit's front door for one clip: stream information, splitting, thumbnails.
#include "videotools/api/VideoReader.h"

#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

#include "videotools/api/VDFactory.h"
#include "videotools/api/VDIntraStrip.h"
#include "videotools/api/VDThumbnailH264.h"
#include "videotools/api/VideoReaderException.h"
#include "videotools/containers/QTIPacket.h"
#include "videotools/containers/QTIPacketQueue.h"
#include "videotools/containers/VDMultiStreamMTS.h"
#include "videotools/core/VDAnalyser.h"
#include "videotools/core/VDFileStreamOut.h"
#include "videotools/core/EmptyProcessor.h"
#include "videotools/core/VDFileStream.h"
#include "videotools/core/VDMultiStream.h"
#include "videotools/core/VDStreamProcessor.h"
#include "videotools/core/VDVideoDesc.h"
#include "videotools/h264/AnalyserH264.h"
#include "videotools/h264/VideoInfoProcessor.h"

namespace {

bool fileExists(const char* name) {
  struct stat st;
  return name[0] != '\0' && stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

// Adds (step 1) or subtracts (step -1) one to the number left of the last '.'
// of the name's last component; false when there is no such '.' or when the
// carry would run into the folder part, past the start, or make a new '/'.
bool stepName(const char* name, char* out, int size, int step) {
  const size_t length = std::strlen(name);
  // An empty name is refused before stat is called, and only a regular file counts, so a folder
  // with a numbered name never joins a sequence.
  if (length + 1 > static_cast<size_t>(size)) return false;
  std::memcpy(out, name, length + 1);
  char* dot = std::strrchr(out, '.');
  char* slash = std::strrchr(out, '/');
  // Only a '.' in the last path component counts: for "/rec.1/clip" the last '.' lies before the
  // last '/', so there is nothing to step.
  if (dot == nullptr || (slash != nullptr && dot < slash)) return false;
  // Stepping up carries through '9' and stepping down borrows through '0'.
  const char wrapFrom = step > 0 ? '9' : '0';
  const char wrapTo = step > 0 ? '0' : '9';
  // Walks left from the character before the dot. Example: next of "clip0019.mts" turns '9' into
  // '0', then '1' into '2', giving "clip0020.mts"; previous of that turns '0' into '9' and '2'
  // into '1', giving "clip0019.mts" again.
  for (char* p = dot - 1;; --p) {
    // The carry ran past the start (next of "99.mts") or reached the folder's '/': the characters
    // already wrapped are put back by copying the name over out again.
    if (p < out || p == slash) {
      std::memcpy(out, name, length + 1);
      return false;
    }
    // A wrapped character takes the other end of the range and the carry moves one place left.
    if (*p == wrapFrom) {
      *p = wrapTo;
      continue;
    }
    *p = static_cast<char>(*p + step);
    // Raising a '.' makes a '/': that name would lie in another folder.
    if (*p == '/' || *p == '\0') {
      // Earlier wraps have already changed out, so the name is copied back before refusing.
      std::memcpy(out, name, length + 1);
      return false;
    }
    return true;
  }
}

}  // namespace

bool VideoReader::nextName(const char* name, char* out, int size) { return stepName(name, out, size, 1); }

bool VideoReader::previousName(const char* name, char* out, int size) { return stepName(name, out, size, -1); }

void VideoReader::setFirstName(const char* name) {
  // A null name is refused the same way; the check comes before the copy, so names[0] cannot be
  // overrun.
  if (name == nullptr || std::strlen(name) >= kNameSize) throw VideoReaderException("File Name Too Long");
  std::memcpy(names[0], name, std::strlen(name) + 1);
  fileType = ::getFileType(names[0]);
  // A file of a type the toolkit cannot read makes construction fail, so no reader exists for it.
  if (fileType == VDContainerTypeOther) throw VideoReaderException("Unknown File Type");
}

// Writes slot nameCount and advances it; the slot index is not checked here, so callers keep
// nameCount below kMaxNames.
void VideoReader::appendName(const char* name) {
  // Names formed from a stored one have its length, so they fit.
  const size_t length = std::min(std::strlen(name), static_cast<size_t>(kNameSize - 1));
  std::memcpy(names[nameCount], name, length);
  names[nameCount][length] = '\0';
  nameCount++;
}

// With checkSequence the table grows backwards first, then forwards, up to kMaxNames names in all.
// A failure to initialise a file's demultiplexer inside checkSequenceAfter propagates out of the
// constructor.
VideoReader::VideoReader(const char* name, bool checkSequence, VDLogger* sink) : VDLogging(sink) {
  setFirstName(name);
  if (!checkSequence) return;

  // The buffer holds kOutNameSize bytes, but stepping is limited to kNameSize, so every result
  // fits a table slot.
  char candidate[kOutNameSize];
  // A previous file joins only when it exists and the file after it, which is the current first
  // name, continues its recording.
  while (nameCount < kMaxNames && previousName(names[0], candidate, kNameSize) && fileExists(candidate)) {
    char next[kOutNameSize];
    if (!checkSequenceAfter(candidate, next)) break;
    // The table moves up one slot to free slot 0; memmove because the ranges overlap, and the
    // loop's bound keeps the last moved entry inside the table.
    std::memmove(names[1], names[0], sizeof(names[0]) * static_cast<size_t>(nameCount));
    const int count = nameCount;
    // appendName writes at nameCount, so it is set to 0 to fill slot 0 and then restored to the
    // old count plus the new entry.
    nameCount = 0;
    appendName(candidate);
    nameCount = count + 1;
  }
  while (nameCount < kMaxNames) {
    // An empty candidate means no next-numbered file exists; checkSequenceAfter answers true then,
    // but there is nothing to add.
    if (!checkSequenceAfter(names[nameCount - 1], candidate) || candidate[0] == '\0') break;
    appendName(candidate);
  }
}

VideoReader::VideoReader(const char* firstName, int count, VDLogger* sink) : VDLogging(sink) {
  setFirstName(firstName);
  // nameCount starts at 1, so a count of 1 or less keeps only the first name. Example:
  // "clip0009.mts" with count 3 gives clip0009, clip0010 and clip0011, whether or not those files
  // exist.
  if (count > kMaxNames) count = kMaxNames;
  char next[kOutNameSize];
  while (nameCount < count && nextName(names[nameCount - 1], next, kNameSize)) appendName(next);
}

bool VideoReader::checkSequenceAfter(const char* name, char* next) {
  log("Checking sequence after %s", name);
  // next stays empty on every path except the one that finds a continuing file.
  next[0] = '\0';
  VDFileStream in(name, false);
  in.open();
  const unsigned long long length = in.getStreamLength();
  VDMultiStreamMTS first(&in, logger);
  uint32_t lastArrival = 0;
  try {
    first.initialise();
    // A file shorter than 50 packets is read from its start.
    const unsigned long long packets = length / 192;
    // Example: a 192000-byte file holds 1000 packets, so the read starts at 950 × 192 = 182400.
    in.seekAbsolute(packets > 50 ? (packets - 50) * 192 : 0);
  } catch (...) {
    in.close();
    throw;
  }
  // A VDException while reading the tail is swallowed: the arrival time and null packet count
  // gathered up to then are used.
  try {
    EmptyProcessor sink;
    first.setProcessor(first.getVideoStreamIndex(0), &sink);
    first.process(true);
  } catch (const VDException&) {
  }
  in.close();
  lastArrival = first.lastArrivalTime;

  log("Checking NULL Packets (%li)", static_cast<long>(first.nullPackets));
  // Null packets end the check with false for a file smaller than kMaxSplitSize; a larger file
  // goes on to the arrival-time test.
  if (first.nullPackets > 0) {
    log("Found NULL Packets, not in sequence");
    if (length < kMaxSplitSize) {
      log("File size < max, %li", static_cast<long>(length));
      return false;
    }
    log("Big file, testing for extension (%li)", static_cast<long>(length));
  }

  char candidate[kOutNameSize];
  // When no next name can be formed or the file is absent, the answer is true with next empty,
  // which is where the constructor's forward loop stops.
  if (!nextName(name, candidate, kOutNameSize)) {
    log("Cannot find file %s", name);
    return true;
  }
  log("Possible Sequence, checking %s", candidate);
  if (!fileExists(candidate)) {
    log("Cannot find file %s", candidate);
    return true;
  }

  try {
    log("Checking Arrival Time Stamps");
    // The next file's start is read only for its first arrival time; the description filled
    // meanwhile is thrown away.
    VDFileStream second(candidate, false);
    second.open();
    VDMultiStreamMTS following(&second, logger);
    try {
      following.initialise();
      VDVideoDesc scratch;
      VideoInfoProcessor info(&following, &scratch, logger);
      following.setProcessor(following.getVideoStreamIndex(0), &info);
      following.process(false);
    } catch (...) {
      second.close();
      throw;
    }
    second.close();
    const uint32_t firstArrival = following.firstArrivalTime;
    // Arrival stamps count at 27 MHz, hence the division by 27000 for milliseconds.
    log("Comparing %li (%.2lfms) to %li (%.2lfms)", static_cast<long>(lastArrival), lastArrival / 27000.0,
        static_cast<long>(firstArrival), firstArrival / 27000.0);
    // Example: a last arrival of 27000000 (1000 ms) and a first arrival of 27054000 (1002 ms) give
    // true; equal stamps give true as well.
    if (lastArrival <= firstArrival) {
      // next receives the name, cut to kOutNameSize bytes.
      std::snprintf(next, kOutNameSize, "%s", candidate);
      return true;
    }
    return false;
  } catch (const VDException&) {
    log("Exception caught");
    return false;
  }
}

bool VideoReader::findPreviousInSequence(const char* name, char* previous) {
  char candidate[kOutNameSize];
  // previous is written only when the earlier-numbered file exists and name continues its
  // recording; otherwise it is left untouched.
  if (!previousName(name, candidate, kOutNameSize) || !fileExists(candidate)) return false;
  char next[kOutNameSize];
  if (!checkSequenceAfter(candidate, next)) return false;
  std::snprintf(previous, kOutNameSize, "%s", candidate);
  return true;
}

void VideoReader::readInfo(VDMovieDesc& desc) {
  log("Read Info");
  // After one successful read the copy is returned without opening the file; a failed read caches
  // nothing, so the next call reads again.
  if (infoCached) {
    desc = cachedInfo;
    return;
  }
  VDFileStream in(names[0], false);
  try {
    in.open();
    std::unique_ptr<VDMultiStream> ms(createMultiStream(fileType, &in, logger));
    // The size is set before initialise, so a call that throws can leave desc partly filled.
    desc.fileSize = in.getStreamLength();
    ms->initialise();
    const int videoIndex = ms->getVideoStreamIndex(0);
    const int audioIndex = ms->getAudioStreamIndex(0);
    const int videoCodec = ms->getVideoCodec(0);
    const int audioCodec = ms->getAudioCodec(0);
    // A codec without an info processor gives none; its stream is not attached, and when neither
    // is, the file is not processed.
    std::unique_ptr<VDStreamProcessor> video(createInfoProcessor(videoCodec, ms.get(), &desc.video, logger));
    std::unique_ptr<VDStreamProcessor> audio(createInfoProcessor(audioCodec, ms.get(), &desc.audio, logger));
    if (video) ms->setProcessor(videoIndex, video.get());
    if (audio) ms->setProcessor(audioIndex, audio.get());
    if (video || audio) ms->process(false);
    // The processors are detached before they are destroyed, so the demultiplexer, which lives to
    // the end of the block, is not left pointing at them.
    if (video) ms->setProcessor(videoIndex, nullptr);
    if (audio) ms->setProcessor(audioIndex, nullptr);
    video.reset();
    audio.reset();
    ms->getMovieDesc(desc);
    in.close();
  } catch (const VDException& e) {
    in.close();
    log("Caught Exception: %s", e.getText());
    // Every toolkit error leaves as a VideoReaderException with the same text.
    throw VideoReaderException(e.getText());
  }
  cachedInfo = desc;
  infoCached = true;
}

int VideoReader::getThumbnail(const char* imageName, int width, int height, int interval, int count, bool idrMode) {
  VDFileStream in(names[0], false);
  std::unique_ptr<VDMultiStream> ms;
  // Stays -1 until the video stream is known, so a failure before that deletes no stream.
  int videoIndex = -1;
  // The stream belongs to the demultiplexer; it is released before the
  // demultiplexer goes, whichever way the run ends.
  auto release = [&] {
    try {
      in.close();
    } catch (const VDException&) {
    }
    if (ms && videoIndex >= 0) ms->deleteStream(videoIndex);
    ms.reset();
  };
  try {
    in.open();
    ms.reset(createMultiStream(fileType, &in, logger));
    ms->initialise();
    videoIndex = ms->getVideoStreamIndex(0);
    VDByteStream* stream = ms->getStream(videoIndex);
    int written = 0;
    {
      // The generator is destroyed at the end of this block, before release() deletes the stream
      // it reads.
      VDThumbnailH264 thumbnail(stream, ms.get(), logger);
      thumbnail.count = count;
      thumbnail.interval = interval;
      thumbnail.skipDeblock = skipDeblock;
      // Only the intra mode uses parallel workers, their number chosen from the image count and
      // the processors available.
      if (idrMode) thumbnail.workers = VDIntraStrip::workersFor(count, VDIntraStrip::processorsAvailable());
      written = idrMode ? thumbnail.generateIntra(imageName, width, height)
                        : thumbnail.generateSequential(imageName, width, height);
    }
    release();
    return written;
  } catch (const VDException& e) {
    release();
    // Errors leave here as a plain VDException, not a VideoReaderException; anything else becomes
    // "Unknown Error in thumbnail".
    throw VDException(e.getText());
  } catch (...) {
    release();
    throw VDException("Unknown Error in thumbnail");
  }
}

void VideoReader::analyse() {
  VDFileStream in(names[0], false);
  std::unique_ptr<VDAnalyser> analyser;
  std::unique_ptr<VDMultiStream> ms;
  auto closeInput = [&] {
    try {
      in.close();
    } catch (const VDException&) {
    }
  };
  try {
    in.open();
    // Two passes: the container analyser reads the file first, then the position returns to 0 so
    // the demultiplexer starts at the beginning for the H.264 analysis.
    analyser.reset(createAnalyser(fileType, &in, logger));
    analyser->analyse();
    in.seekAbsolute(0);
    ms.reset(createMultiStream(fileType, &in, logger));
    ms->initialise();
    const int videoIndex = ms->getVideoStreamIndex(0);
    VDByteStream* stream = ms->getStream(videoIndex);
    {
      AnalyserH264 h264(stream, ms.get(), logger);
      h264.analyse();
    }
    // The video stream is deleted only after the analyser that reads it has gone.
    ms->deleteStream(videoIndex);
    in.close();
  } catch (const VDException& e) {
    closeInput();
    throw VideoReaderException(e.getText());
  } catch (...) {
    closeInput();
    // A failure other than a VDException leaves with an empty message.
    throw VideoReaderException("");
  }
}

void VideoReader::extract(const char* videoName, const char* audioName) {
  VDFileStream in(names[0], false);
  try {
    in.open();
    std::unique_ptr<VDMultiStream> ms(createMultiStream(fileType, &in, logger));
    ms->initialise();
    const int videoIndex = ms->getVideoStreamIndex(0);
    const int videoCodec = ms->getVideoCodec(0);
    const bool hasAudio = ms->getAudioStreamCount() > 0;
    // Without audio, audioIndex and audioCodec are never used below, since no audio processor is
    // made; the audio output is still constructed.
    const int audioIndex = hasAudio ? ms->getAudioStreamIndex(0) : 0;
    const int audioCodec = hasAudio ? ms->getAudioCodec(0) : VDCodecOther;

    VDFileStreamOut videoOut(videoName);
    VDFileStreamOut audioOut(audioName);
    std::unique_ptr<VDStreamProcessor> video(createExtractionProcessor(videoCodec, ms.get(), &videoOut, logger));
    std::unique_ptr<VDStreamProcessor> audio;
    if (hasAudio) audio.reset(createExtractionProcessor(audioCodec, ms.get(), &audioOut, logger));
    if (video) ms->setProcessor(videoIndex, video.get());
    if (audio) ms->setProcessor(audioIndex, audio.get());
    // The file is processed even when the video codec yields no extraction processor.
    ms->process(false);
    ms->setProcessor(videoIndex, nullptr);
    if (audio) ms->setProcessor(audioIndex, nullptr);
    video.reset();
    audio.reset();
    in.close();
  } catch (const VDException& e) {
    try {
      in.close();
    } catch (const VDException&) {
    }
    throw VideoReaderException(e.getText());
  }
  // The names are logged only after a run that succeeded.
  log("Extraction Complete");
  log("Video File: %s", videoName);
  log("Audio File: %s", audioName);
}

// The first parameter is not used.
void VideoReader::import(int, QTIPacketQueue* queue) {
  VDFileStream in(names[0], false);
  // Every failure closes the queue, so a consumer waiting on it ends.
  auto fail = [&] {
    try {
      in.close();
    } catch (const VDException&) {
    }
    queue->close();
  };
  try {
    in.open();
    std::unique_ptr<VDMultiStream> ms(createMultiStream(fileType, &in, logger));
    ms->initialise();
    const int videoIndex = ms->getVideoStreamIndex(0);
    const int videoCodec = ms->getVideoCodec(0);
    std::unique_ptr<VDStreamProcessor> packetiser(
        createQTIProcessor(videoCodec, ms.get(), videoIndex, queue, logger));
    ms->setProcessor(videoIndex, packetiser.get());

    static const unsigned char pasp[] = {0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03};
    static const unsigned char colr[] = {0x6E, 0x63, 0x6C, 0x63, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01};
    // The two header boxes are pushed before process runs, so they are queued ahead of anything
    // pushed during processing.
    auto header = std::make_unique<QTIPacket>(videoIndex, QTIPacket::kHeaderBox, "pasp");
    header->append(sizeof pasp, pasp);
    // release() hands the packet to push; this function keeps no pointer to it.
    queue->push(header.release());
    header = std::make_unique<QTIPacket>(videoIndex, QTIPacket::kHeaderBox, "colr");
    header->append(sizeof colr, colr);
    queue->push(header.release());

    ms->process(false);
    ms->setProcessor(videoIndex, nullptr);
    packetiser.reset();
    in.close();
  } catch (const VDException& e) {
    fail();
    throw VideoReaderException(e.getText());
  } catch (...) {
    fail();
    // Other exceptions are rethrown unchanged once the queue is closed.
    throw;
  }
  // Logged before the queue closes: once it is closed the consumer may
  // destroy this reader.
  log("Import Complete");
  queue->close();
}
