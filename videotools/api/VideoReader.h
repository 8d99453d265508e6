#pragma once

#include "videotools/core/VDLogging.h"
#include "videotools/core/VDMovieDesc.h"

class QTIPacketQueue;

// The toolkit's front door for one clip. Each operation opens the clip's
// first file, builds its own demultiplexer, runs it and closes everything
// before it returns; only the stream description is kept between calls.
// A reader belongs to the thread that made it.
class VideoReader : public VDLogging {
 public:
  static constexpr int kMaxNames = 50;
  static constexpr int kNameSize = 512;
  static constexpr int kOutNameSize = 1000;
  // Files at least this large may continue a recording although they hold null packets.
  static constexpr unsigned long long kMaxSplitSize = 1750000000ULL;

  // Refuses a name that is not a transport stream or QuickTime/MP4 file
  // ("Unknown File Type") or that does not fit the name table. With
  // checkSequence, also finds the numbered files that continue the recording
  // before and after it.
  VideoReader(const char* name, bool checkSequence, VDLogger* logger);
  // count consecutively numbered files from the first name; no file is read.
  VideoReader(const char* firstName, int count, VDLogger* logger);
  ~VideoReader() override = default;
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  // The clip's stream description; read once, then served from the copy kept.
  void readInfo(VDMovieDesc& desc);
  // Writes a poster (interval 0, count 1) or a filmstrip of JPEG images and
  // returns how many were written. width/height -1 keep the picture's size.
  int getThumbnail(const char* imageName, int width, int height, int interval, int count, bool idrMode);
  void analyse();
  void extract(const char* videoName, const char* audioName);
  void import(int userValue, QTIPacketQueue* queue);

  // Does the next-numbered file continue the recording of the given one?
  // nextName (kOutNameSize bytes) gets that file's name, or "" when there is
  // no such file (the answer is then true).
  bool checkSequenceAfter(const char* name, char* nextName);
  bool findPreviousInSequence(const char* name, char* previousName);

  void setSkipDeblock(bool skip) { skipDeblock = skip; }
  bool getSkipDeblock() const { return skipDeblock; }
  int getFileType() const { return fileType; }
  int getNameCount() const { return nameCount; }
  const char* getName(int i) const { return i >= 0 && i < nameCount ? names[i] : nullptr; }

  // The number of a name is the run of characters left of its last '.':
  // these add or subtract one to it, carrying through '9' / '0'. The result
  // never reaches into the folder part of the path; false when it would (or
  // when the name has no '.' in its last component) and out is left as name.
  static bool nextName(const char* name, char* out, int size);
  static bool previousName(const char* name, char* out, int size);

 private:
  void setFirstName(const char* name);
  void appendName(const char* name);

  int fileType = 0;
  int nameCount = 1;
  char names[kMaxNames][kNameSize];
  bool infoCached = false;
  VDMovieDesc cachedInfo;
  bool skipDeblock = false;
};
