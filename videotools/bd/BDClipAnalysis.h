#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "videotools/bd/BDExtension.h"
#include "videotools/bd/BDMVClip.h"
#include "videotools/bd/BDMark.h"
#include "videotools/bd/BDPlayItem.h"
#include "videotools/bd/BDSequence.h"
#include "videotools/bd/BDStreamAttrAudio.h"
#include "videotools/bd/BDStreamAttrVideo.h"
#include "videotools/bd/BDStreamEntry.h"
#include "videotools/bd/ClipInfoExtension.h"
#include "videotools/bd/EPMapEntry.h"
#include "videotools/bd/PlayListExtension.h"
#include "videotools/core/VDMovieDesc.h"

class VDLogger;
class VDLogging;
class VDMultiStreamMTS;
class BDVideoProcessor;

// What adding a clip learns of it: its stream information, the PIDs and
// codes of its program tables, its entry points, in and out times, and the
// maker extensions for its play list and clip information. Building the
// records from it changes nothing of a handler until the clip is whole.
class BDClipAnalysis {
 public:
  // Reads the clip's stream information; its failures raise before anything else.
  explicit BDClipAnalysis(const char* path);

  // Runs the transport-stream demultiplexer over the clip with the entry-point
  // reader on its first video stream. Logs through the handler; a failure, an
  // abort or a clip without SPS raises a VDException and has been logged as
  // "Caught Exception: %s".
  void analyse(const VDLogging& handler, VDLogger* logger);
  // The first steps of adding the clip to a tree: its path is checked ("Clip
  // path too long"), "Adding Clip" logged and the clip analysed. Returns it
  // queued for "STREAM", to be numbered by the tree.
  BDMVClip queue(const VDLogging& handler, VDLogger* logger, bool move);

  // The play item of the clip numbered n, with its stream entries made of the
  // attribute classes given (BDMV or BDAV).
  template <class Video, class Audio>
  BDPlayItem makePlayItem(int number) const;
  struct Entries {
    std::vector<BDStreamEntry> video;  // none when the clip has no video PID
    std::vector<BDStreamEntry> audio;  // likewise for audio
  };
  template <class Video, class Audio>
  Entries makeEntries() const;
  // The sequence, program streams and EP map of the clip's information record.
  template <class Video, class Audio, class ClipInfo>
  void fillClipInfo(ClipInfo& clipInfo) const;
  // The clip information record numbered n, with the maker extension.
  template <class ClipInfo, class Video, class Audio>
  ClipInfo makeClipInfo(int number);

  std::string path;
  VDMovieDesc description;
  uint32_t videoPID = 0;
  int videoCodec = 7;
  uint32_t videoFormat = 0;
  uint32_t frameRateCode = 0;
  uint32_t aspectRatioCode = 0;
  uint32_t audioPID = 0;
  int audioCodec = 7;
  uint32_t presentationType = 0;
  uint32_t samplingFrequencyType = 0;
  uint32_t pcrPID = 0;
  std::vector<EPRecord> records;
  uint64_t firstTimeStamp = 0;
  uint64_t lastTimeStamp = 0;
  uint32_t inTime = 0;
  uint32_t outTime = 0;
  // 0 = 60, 1 = 50, 2 = 24 pictures per second.
  uint32_t discFrameRate = 0;
  ClipInfoExtension clipExtension;
  PlayListExtension playListExtension;

  // The coding type of a codec id: 0x1B, 0x81, 0x80 for the PCM kinds, else 0.
  static uint32_t codingType(int codec);
  // The stream attributes' audio codes: 1 mono, 3 stereo, 6 for any other
  // channel count; 1 for 48 kHz, 4 for 96 kHz, 5 for any other rate.
  static uint32_t presentationTypeOf(int channels);
  static uint32_t samplingFrequencyTypeOf(int rate);

 private:
  void take(const VDLogging& handler, VDMultiStreamMTS& demux, BDVideoProcessor& processor);
};

template <class Video, class Audio>
BDClipAnalysis::Entries BDClipAnalysis::makeEntries() const {
  Entries entries;
  if (videoPID > 0) {
    auto attributes = std::make_unique<Video>();
    attributes->codingType = codingType(videoCodec);
    attributes->VideoFormat = videoFormat;
    attributes->FrameRate = frameRateCode;
    attributes->AspectRatio = aspectRatioCode;
    attributes->ClosedCaptions = 0;
    entries.video.emplace_back();
    entries.video.back().streamType = 1;
    entries.video.back().pid = videoPID;
    entries.video.back().attachAttributes(attributes.release());
  }
  if (audioPID > 0) {
    auto attributes = std::make_unique<Audio>();
    attributes->codingType = codingType(audioCodec);
    attributes->AudioPresentationType = presentationType;
    attributes->SamplingFrequencyType = samplingFrequencyType;
    attributes->AudioLanguageCode[0] = 'e';
    attributes->AudioLanguageCode[1] = 'n';
    attributes->AudioLanguageCode[2] = 'g';
    entries.audio.emplace_back();
    entries.audio.back().streamType = 1;
    entries.audio.back().pid = audioPID;
    entries.audio.back().attachAttributes(attributes.release());
  }
  return entries;
}

template <class Video, class Audio>
BDPlayItem BDClipAnalysis::makePlayItem(int number) const {
  BDPlayItem item;
  char name[16];
  std::snprintf(name, sizeof(name), "%.5i", number);
  std::snprintf(item.clipInformationFileName, sizeof(item.clipInformationFileName), "%.5s", name);
  std::snprintf(item.clipCodecIdentifier, sizeof(item.clipCodecIdentifier), "M2TS");
  item.ConnectionCondition = 1;
  item.RefToSTCID = 0;
  item.InTime = inTime;
  item.OutTime = outTime;
  item.StillMode = 0;
  item.StillTime = 0;
  Entries entries = makeEntries<Video, Audio>();
  item.videoEntries = std::move(entries.video);
  item.audioEntries = std::move(entries.audio);
  return item;
}

template <class Video, class Audio, class ClipInfo>
void BDClipAnalysis::fillClipInfo(ClipInfo& clipInfo) const {
  clipInfo.recordingRate = 2250000;
  clipInfo.NumSrcPackets = static_cast<uint32_t>(description.fileSize / 192);
  BDSequence sequence;
  sequence.PCRPID = pcrPID;
  sequence.spnstcStart = 0;
  sequence.presentationStartTime = inTime;
  sequence.presentationEndTime = outTime;
  clipInfo.sequences.push_back(sequence);
  Entries entries = makeEntries<Video, Audio>();
  for (auto* list : {&entries.video, &entries.audio}) {
    for (BDStreamEntry& entry : *list) clipInfo.programStreams.push_back(std::move(entry));
  }
  EPMapEntry& map = clipInfo.addEPMap();
  map.streamPID = videoPID;
  map.epStreamType = 1;
  addEntryPoints(map, records);
}

template <class ClipInfo, class Video, class Audio>
ClipInfo BDClipAnalysis::makeClipInfo(int number) {
  ClipInfo clipInfo(number);
  clipInfo.addExtension(BDExtension::kMakerID1, BDExtension::kMakerID2, &clipExtension);
  fillClipInfo<Video, Audio>(clipInfo);
  return clipInfo;
}
