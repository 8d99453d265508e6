// Analysis of a clip being added to a disc tree: stream information, program table values and entry points.
#include "videotools/bd/BDClipAnalysis.h"

#include <cstdio>
#include <limits>

#include "videotools/api/VideoReader.h"
#include "videotools/bd/BDVideoProcessor.h"
#include "videotools/containers/VDMultiStreamMTS.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDFileStream.h"

BDMVClip BDClipAnalysis::queue(const VDLogging& handler, VDLogger* logger, bool move) {
  // A cut path would queue another file.
  if (path.size() >= sizeof(BDMVClip::path)) throw VDException("Clip path too long");
  handler.log("Adding Clip");
  // The analysis runs before the record is built, so a clip that fails to analyse queues nothing.
  analyse(handler, logger);
  BDMVClip queued;
  std::snprintf(queued.path, sizeof(queued.path), "%s", path.c_str());
  queued.move = move;
  return queued;
}

BDClipAnalysis::BDClipAnalysis(const char* clipPath) : path(clipPath) {
  // Fills description, the source of the channels, rate, frame rate, width, interlacing and file
  // size used later.
  VideoReader reader(clipPath, false, nullptr);
  reader.readInfo(description);
}

// E.g. 2 channels give 3, while 0 or 6 channels both give 6.
uint32_t BDClipAnalysis::presentationTypeOf(int channels) { return channels == 1 ? 1 : channels == 2 ? 3 : 6; }

// E.g. 44100 Hz falls to the last case and gives 5.
uint32_t BDClipAnalysis::samplingFrequencyTypeOf(int rate) { return rate == 48000 ? 1 : rate == 96000 ? 4 : 5; }

uint32_t BDClipAnalysis::codingType(int codec) {
  switch (codec) {
    case 1: return 0x1B;
    case 2: return 0x81;
    case 3:
    case 4:
    case 5: return 0x80;
    default: return 0;
  }
}

void BDClipAnalysis::analyse(const VDLogging& handler, VDLogger* logger) {
  VDFileStream file(path.c_str(), false);
  try {
    VDMultiStreamMTS demux(&file, logger);
    // The demultiplexer is built on the stream before it is opened; both the success and the
    // failure path close it.
    file.open();
    demux.initialise();
    BDVideoProcessor processor(&demux, logger);
    // Only the first video stream feeds the entry-point reader.
    if (demux.getVideoStreamCount() > 0) demux.setProcessor(demux.getVideoStreamIndex(0), &processor);
    demux.process(false);
    file.close();
    // A run cut short by the user is no analysis: its entry points are partial.
    if (handler.getUserAbort()) throw VDException("Clip analysis aborted");
    take(handler, demux, processor);
  } catch (const VDException& e) {
    file.close();
    handler.log("Caught Exception: %s", e.getText());
    // Logged first, then rethrown as a new VDException with just the text.
    throw VDException(e.getText());
  }
}

void BDClipAnalysis::take(const VDLogging& handler, VDMultiStreamMTS& demux, BDVideoProcessor& processor) {
  if (demux.getAudioStreamCount() >= 1) {
    // Only the first audio stream is used; a clip without audio keeps audioPID 0, so no audio
    // entry is made for it.
    audioPID = demux.getStreamId(demux.getAudioStreamIndex(0));
    audioCodec = demux.getAudioCodec(0);
    // The clip's own audio description: the descriptors' values where the
    // program table has them, else those of the audio headers. The
    // demultiplexer alone knows only the descriptors.
    presentationType = presentationTypeOf(description.audio.channels);
    samplingFrequencyType = samplingFrequencyTypeOf(description.audio.sampleRate);
  }
  if (demux.getVideoStreamCount() >= 1) {
    videoPID = demux.getStreamId(demux.getVideoStreamIndex(0));
    videoCodec = demux.getVideoCodec(0);
    videoFormat = demux.getVideoFormatCode();
    frameRateCode = demux.getFrameRateCode();
    aspectRatioCode = demux.getAspectRatioCode();
  }
  // Taken whether or not any stream was found.
  pcrPID = static_cast<uint32_t>(demux.getPCRPID());
  records = processor.records;
  firstTimeStamp = processor.firstTimeStamp;
  lastTimeStamp = processor.lastTimeStamp;

  // The time stamps are halved, while frameDuration below counts 45000 ticks a second; e.g. 180000
  // becomes 90000.
  inTime = static_cast<uint32_t>(firstTimeStamp >> 1);
  const double fps = description.video.fps;
  // Without a known frame rate the duration stays at the largest uint32_t.
  uint32_t frameDuration = std::numeric_limits<uint32_t>::max();
  if (fps > 0) {
    // E.g. 25 fps gives 1800 ticks and 29.97 fps gives 1501 after truncation; very low rates are
    // clamped rather than overflowing the cast.
    const double ticks = 45000.0 / fps;
    frameDuration = ticks >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(ticks);
  }
  // The out time lies one frame past the last time stamp, e.g. 360000 halved is 180000, plus 1800
  // at 25 fps gives 181800.
  outTime = static_cast<uint32_t>(lastTimeStamp >> 1) + frameDuration;

  // Codes 1 or 2 select 24, 3 or 6 select 50, and every other code, including 0 when there is no
  // video, selects 60.
  if (frameRateCode == 1 || frameRateCode == 2) {
    discFrameRate = 2;
    handler.log("Setting Disc Frame Rate to 24");
  } else if (frameRateCode == 3 || frameRateCode == 6) {
    discFrameRate = 1;
    handler.log("Setting Disc Frame Rate to 50");
  } else {
    discFrameRate = 0;
    handler.log("Setting Disc Frame Rate to 60");
  }

  const naluSPS* sps = processor.getCurrentSPS();
  // Checked after the timing fields are set; the throw reaches analyse, which logs it and raises
  // it again.
  if (sps == nullptr) throw VDException("No SPS available");
  clipExtension.setHorizontalSize(description.video.width);
  clipExtension.nStreamPID = static_cast<int>(videoPID);
  clipExtension.profile_idc = static_cast<int>(sps->profile_idc);
  clipExtension.constraint_flag[0] = static_cast<int>(sps->constraint_set0_flag);
  clipExtension.constraint_flag[1] = static_cast<int>(sps->constraint_set1_flag);
  clipExtension.constraint_flag[2] = static_cast<int>(sps->constraint_set2_flag);
  // The fourth constraint flag is always 0 whatever the SPS holds.
  clipExtension.constraint_flag[3] = 0;
  clipExtension.level_idc = static_cast<int>(sps->level_idc);

  // Each call of take adds one more pulldown mark to the play list extension.
  PlayListMarkExtension mark;
  mark.setPulldown(description.video.fps, description.video.width, description.video.interlaced);
  playListExtension.addMark(mark);
}
