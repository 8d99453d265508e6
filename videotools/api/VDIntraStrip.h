#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "videotools/core/VDLogging.h"

class VDFilterNALU;
class VDPicture;
class naluParameterSets;
class naluSlice;
class VDPacketNALU;

// The intra generator's run over one stream: from each target access unit on,
// the first intra picture whole in its unit, the next target `step` units
// past it. Pictures are decoded on the calling thread, or with workers on
// that many threads of the run's own while the calling thread reads ahead;
// either way images are written, named and counted in stream order, so both
// give the same files. A handful of pictures are in flight at a time.
class VDIntraStrip : public VDLogging {
 public:
  enum { kTimerWrite = 7, kTimerReadSlice = 9 };

  struct Settings {
    std::string name;  // the image name, numbered unless interval is 0
    int width = 0, height = 0;
    int count = 0;  // 0: no limit
    int interval = 0;
    bool skipDeblock = false;
    int workers = 0;  // 0: every picture on the calling thread
    // An access unit larger than this is not kept for the workers (a stream
    // without delimiters is one unit): it is decoded as read.
    size_t unitLimit = size_t(32) << 20;
    std::function<void(const VDPicture&, long long)> observer;
  };

  // The units stay the caller's.
  VDIntraStrip(VDFilterNALU* units, Settings settings, VDLogger* logger);
  ~VDIntraStrip() override;
  VDIntraStrip(const VDIntraStrip&) = delete;
  VDIntraStrip& operator=(const VDIntraStrip&) = delete;

  // Returns the number of images written; an abort ends it with those.
  int run();

  // Workers that pay for a run of `count` images (0: no limit) with this
  // many processors available: none for one image or one processor.
  static int workersFor(int count, int processors);
  // Processors this process may run on.
  static int processorsAvailable();

 private:
  struct Slice;
  struct Unit;

  bool aborted() const;
  void startTimer(int i);
  void stopTimer(int i);
  // A slice of the unit being read, kept for the workers.
  void keepSlice(VDPacketNALU& nal, naluSlice& slice);
  // A slice decoded as it is read; a picture it completes is written at once.
  void takeInline(naluSlice& slice, int stepThen);
  void finishPicture(VDPicture& picture, VDLogger* sink, std::vector<unsigned char>* jpeg) const;
  // Writes one image under the next number and moves the target past its unit.
  void commit(long long unitSeen, int stepThen, const VDPicture* picture, const std::vector<unsigned char>& jpeg);
  void closeUnit();
  // Keeps the unit's slices for later units.
  void recycle(Unit& unit);
  void send(const std::shared_ptr<Unit>& unit, int number);
  // Sends the units the next images will come from, as far as known, up to
  // the window; false when one of them waits for room.
  bool dispatch();
  // Writes the images of the units at the front in stream order, passing
  // over those the target has left behind; waits for at most `waits`
  // decodings (-1: every one), then stops at the first still decoding.
  void settle(int waits);
  void startWorkers();
  void stopWorkers();
  void work();
  void decode(Unit& unit, std::unique_ptr<VDPicture>& picture, VDLogger* sink) const;

  VDFilterNALU* units;
  Settings settings;
  // Reading and writing, on the calling thread.
  long long seen = 0;
  long long target = 0;
  int step = 1;
  int written = 0;
  bool finished = false;
  std::exception_ptr failure;  // of the first picture that could not be decoded
  bool unitInline = true;  // the unit being read is decoded as read
  bool unitSkipped = false;
  bool building = false;
  std::unique_ptr<VDPicture> inlinePicture;
  std::shared_ptr<Unit> current;
  std::vector<std::unique_ptr<Slice>> spare;
  std::deque<std::shared_ptr<Unit>> pending;  // units an image may come from, in stream order
  size_t pendingBytes = 0;
  size_t window = 0;  // units sent and not yet written
  // Shared with the workers under `lock`.
  std::mutex lock;
  std::condition_variable wake, decoded;
  std::deque<std::shared_ptr<Unit>> queue;
  bool stopping = false;
  std::vector<std::thread> threads;
};
