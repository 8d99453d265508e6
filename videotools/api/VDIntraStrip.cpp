// Picks a stream's intra pictures every so many access units and writes them
// as JPEGs in stream order, decoding them on threads of its own when asked.
#include "videotools/api/VDIntraStrip.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#include "videotools/api/VDJpegImage.h"
#include "videotools/api/VDThumbnailH264.h"
#include "videotools/core/Thread.h"
#include "videotools/h264/NalUnitType.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/naluParameterSets.h"
#include "videotools/h264/naluSPS.h"
#include "videotools/h264/naluSlice.h"

namespace {

// Units kept for the workers past which reading waits for the oldest (a
// stream of intra pictures keeps every unit between two images).
constexpr size_t kPendingBytes = 32u << 20;
constexpr int kMaxWorkers = 8;
constexpr size_t kSpareSlices = 64;

// A worker's lines go to the job's logger (lines are locked); its stopwatch
// timers stay its own, since the job's are not made for several threads.
class WorkerLogger : public VDLogger {
 public:
  explicit WorkerLogger(VDLogger* job) : job(job) {}
  void log(const char* text) override { job->log(text); }
  bool getUserAbort() override { return job->getUserAbort(); }

 private:
  VDLogger* job;
};

}  // namespace

// A slice kept for a worker: its own copy of the unit, the header parsed from
// it, and the step current when it was read.
struct VDIntraStrip::Slice {
  Slice() : header(nullptr, nullptr) {}
  // Slices are reused: the unit's bytes and the header's tables keep their room.
  void set(const VDPacketNALU& nal, const naluSlice& parsed, int stepThen) {
    unit = nal;
    header = parsed;
    header.packet = &unit;
    step = stepThen;
  }
  VDPacketNALU unit;
  naluSlice header;
  int step = 1;
};

// An access unit that may give an image: its intra slices, or a slice header
// that could not be read (which fails the run if the unit is reached).
struct VDIntraStrip::Unit {
  long long seen = 0;
  std::vector<std::unique_ptr<Slice>> slices;
  std::exception_ptr unreadable;  // after the slices
  size_t bytes = 0;
  bool startsPicture = false;
  int firstStep = 1;
  int number = 0;
  bool dispatched = false;
  std::atomic<bool> abandoned{false};
  // The decoding's outcome, written before `done` is set under the lock.
  std::atomic<bool> done{false};
  int completedBy = -1;
  int completedStep = 1;  // the step when the completing slice was read
  std::exception_ptr failure;
  std::vector<unsigned char> jpeg;
  std::unique_ptr<VDPicture> picture;  // only for the observer
};

VDIntraStrip::VDIntraStrip(VDFilterNALU* source, Settings s, VDLogger* sink)
    : VDLogging(sink), units(source), settings(std::move(s)) {}

VDIntraStrip::~VDIntraStrip() { stopWorkers(); }

int VDIntraStrip::processorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int VDIntraStrip::workersFor(int count, int processors) {
  if (count == 1 || processors < 2) return 0;
  return std::min(processors, kMaxWorkers);
}

bool VDIntraStrip::aborted() const { return getUserAbort(); }

void VDIntraStrip::startTimer(int i) {
  if (logger) logger->startTimer(i);
}

void VDIntraStrip::stopTimer(int i) {
  if (logger) logger->stopTimer(i);
}

int VDIntraStrip::run() {
  startWorkers();
  unitInline = threads.empty();
  naluParameterSets sets;
  std::exception_ptr streamFailure;
  VDPacketNALU nal;
  try {
    while (!finished && units->getNextPacket(nal)) {
      if (aborted()) break;
      threadYield();
      const int type = nal.nal_unit_type;
      if (type == NAL_PPS) sets.addPPS(&nal);
      if (type == NAL_SPS) {
        sets.addSPS(&nal);
        const naluSPS* sps = sets.currentSPS;
        if (sps) step = VDThumbnailH264::stepOf(sps->getFPS(), sps->isInterlaced(), settings.interval);
      }
      if (type == NAL_ACCESS_UNIT_DELIMITER) {
        closeUnit();
        ++seen;
        // All slices of a picture lie in one access unit: one left incomplete
        // (a lost slice, a non-intra slice among them) is dropped.
        building = false;
        unitInline = threads.empty();
        unitSkipped = false;
      }
      // The target only moves on, so a unit before it is never wanted.
      if (seen < target || unitSkipped || !sets.hasCurrentSets() || !isSliceNal(type)) continue;
      naluSlice slice(&sets, logger);
      if (unitInline) {
        slice.parse(&nal);
        if (type == NAL_SLICE && !slice.isI()) continue;
        takeInline(slice, step);
      } else {
        keepSlice(nal, slice);
      }
    }
  } catch (...) {
    // Whatever was read before the failure is written first, as it would be
    // had each picture been written as soon as it was read.
    streamFailure = std::current_exception();
  }
  if (!aborted()) {
    closeUnit();
    settle(-1);
  }
  stopWorkers();
  if (failure) std::rethrow_exception(failure);
  if (streamFailure && !finished && !aborted()) std::rethrow_exception(streamFailure);
  return written;
}

void VDIntraStrip::keepSlice(VDPacketNALU& nal, naluSlice& slice) {
  if (!current) {
    current = std::make_shared<Unit>();
    current->seen = seen;
  }
  Unit& unit = *current;
  try {
    slice.parse(&nal);
  } catch (...) {
    unit.unreadable = std::current_exception();
    unitSkipped = true;
    return;
  }
  if (nal.nal_unit_type == NAL_SLICE && !slice.isI()) return;
  if (!unit.startsPicture && slice.first_mb_in_slice == 0) {
    unit.startsPicture = true;
    unit.firstStep = step;
  }
  std::unique_ptr<Slice> kept;
  if (spare.empty()) {
    kept = std::make_unique<Slice>();
  } else {
    kept = std::move(spare.back());
    spare.pop_back();
  }
  kept->set(nal, slice, step);
  unit.slices.push_back(std::move(kept));
  unit.bytes += sizeof(Slice) + size_t(nal.length);
  if (unit.bytes <= settings.unitLimit) return;

  // Too big to keep: everything before it is written, then it is decoded as read.
  std::shared_ptr<Unit> big = std::move(current);
  settle(-1);
  unitInline = true;
  for (const auto& piece : big->slices) {
    if (finished || aborted() || big->seen < target) break;
    takeInline(piece->header, piece->step);
  }
  unitSkipped = finished || aborted() || big->seen < target;
  recycle(*big);
}

void VDIntraStrip::recycle(Unit& unit) {
  for (auto& slice : unit.slices)
    if (spare.size() < kSpareSlices) spare.push_back(std::move(slice));
  unit.slices.clear();
}

void VDIntraStrip::takeInline(naluSlice& slice, int stepThen) {
  if (!building) {
    if (slice.first_mb_in_slice != 0) return;
    if (!inlinePicture) inlinePicture = std::make_unique<VDPicture>(written);
    inlinePicture->reset(written);
    building = true;
  }
  startTimer(kTimerReadSlice);
  slice.decodeSliceData(inlinePicture.get());
  stopTimer(kTimerReadSlice);
  if (!inlinePicture->complete) return;
  building = false;
  std::vector<unsigned char> jpeg;
  finishPicture(*inlinePicture, logger, &jpeg);
  commit(seen, stepThen, inlinePicture.get(), jpeg);
}

void VDIntraStrip::finishPicture(VDPicture& picture, VDLogger* sink, std::vector<unsigned char>* jpeg) const {
  {
    VDDecoderH264 decoder(sink);
    if (settings.skipDeblock) decoder.skipDeblocking = 1;
    decoder.decodePicture(&picture);
  }
  VDJpegImage image(&picture, settings.width, settings.height);
  image.encodeJPEG(jpeg);
}

void VDIntraStrip::commit(long long unitSeen, int stepThen, const VDPicture* picture,
                          const std::vector<unsigned char>& jpeg) {
  if (settings.observer && picture) settings.observer(*picture, unitSeen);
  startTimer(kTimerWrite);
  const std::string file =
      settings.interval == 0 ? settings.name : VDThumbnailH264::imageName(settings.name, written + 1, false);
  const bool saved = VDJpegImage::writeFile(file.c_str(), jpeg);
  stopTimer(kTimerWrite);
  if (!saved) {
    log("Cannot write image %s", file.c_str());
  } else {
    ++written;
  }
  if (settings.count > 0 && written >= settings.count) {
    finished = true;
    return;
  }
  while (target <= unitSeen) target += stepThen;
}

void VDIntraStrip::closeUnit() {
  if (!current) return;
  std::shared_ptr<Unit> unit = std::move(current);
  if (!unit->startsPicture && !unit->unreadable) {
    recycle(*unit);
    return;
  }
  pendingBytes += unit->bytes;
  pending.push_back(std::move(unit));
  settle(0);
  // Reading stays a few pictures ahead of the workers, never a whole strip.
  while (!finished && !aborted() && !pending.empty() && (!dispatch() || pendingBytes > kPendingBytes)) settle(1);
}

void VDIntraStrip::send(const std::shared_ptr<Unit>& unit, int number) {
  unit->number = number;
  unit->dispatched = true;
  {
    std::lock_guard<std::mutex> hold(lock);
    queue.push_back(unit);
  }
  wake.notify_one();
}

bool VDIntraStrip::dispatch() {
  size_t outstanding = 0;
  for (const auto& unit : pending) outstanding += unit->dispatched;
  // The units the images will come from if every picture in flight
  // completes and is written.
  long long next = target;
  int images = written;
  for (const auto& unit : pending) {
    if (settings.count > 0 && images >= settings.count) break;
    if (unit->seen < next) continue;
    if (!unit->dispatched) {
      if (outstanding >= window) return false;
      send(unit, images);
      ++outstanding;
    }
    int stepThen = unit->firstStep;
    if (unit->done.load(std::memory_order_acquire)) {
      if (unit->failure) break;
      if (unit->completedBy < 0) continue;
      stepThen = unit->completedStep;
    }
    ++images;
    while (next <= unit->seen) next += stepThen;
  }
  return true;
}

void VDIntraStrip::settle(int waits) {
  while (!pending.empty() && !finished && !aborted()) {
    const std::shared_ptr<Unit> unit = pending.front();
    if (unit->seen >= target) {
      if (!unit->dispatched) send(unit, written);
      if (!unit->done.load(std::memory_order_acquire)) {
        if (waits == 0) return;
        if (waits > 0) --waits;
        std::unique_lock<std::mutex> hold(lock);
        decoded.wait(hold, [&] { return unit->done.load(std::memory_order_acquire); });
      }
    } else {
      unit->abandoned = true;
    }
    pending.pop_front();
    pendingBytes -= unit->bytes;
    if (!unit->dispatched || unit->done.load(std::memory_order_acquire)) recycle(*unit);
    if (unit->seen < target || aborted()) continue;
    if (unit->failure) {
      // Nothing after a failed picture is written: the run ends there.
      failure = unit->failure;
      finished = true;
      return;
    }
    if (unit->completedBy >= 0)
      commit(unit->seen, unit->completedStep, unit->picture.get(), unit->jpeg);
    dispatch();
  }
}

void VDIntraStrip::startWorkers() {
  for (int i = 0; i < settings.workers; ++i) {
    try {
      threads.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers, or none: the calling thread decodes
    }
  }
  window = 2 * threads.size();
}

void VDIntraStrip::stopWorkers() {
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
  }
  wake.notify_all();
  for (std::thread& t : threads) t.join();
  threads.clear();
}

void VDIntraStrip::work() {
  std::unique_ptr<WorkerLogger> sink = logger ? std::make_unique<WorkerLogger>(logger) : nullptr;
  std::unique_ptr<VDPicture> picture;
  for (;;) {
    std::shared_ptr<Unit> unit;
    {
      std::unique_lock<std::mutex> hold(lock);
      wake.wait(hold, [&] { return stopping || !queue.empty(); });
      if (stopping) return;
      unit = std::move(queue.front());
      queue.pop_front();
    }
    if (!unit->abandoned && !aborted()) decode(*unit, picture, sink.get());
    {
      std::lock_guard<std::mutex> hold(lock);
      unit->done.store(true, std::memory_order_release);
    }
    decoded.notify_all();
  }
}

void VDIntraStrip::decode(Unit& unit, std::unique_ptr<VDPicture>& picture, VDLogger* sink) const {
  try {
    bool started = false;
    for (size_t i = 0; i < unit.slices.size() && unit.completedBy < 0; ++i) {
      naluSlice& slice = unit.slices[i]->header;
      if (!started) {
        if (slice.first_mb_in_slice != 0) continue;
        if (!picture) picture = std::make_unique<VDPicture>(unit.number);
        picture->reset(unit.number);
        started = true;
      }
      slice.setLogger(sink);
      slice.decodeSliceData(picture.get());
      if (!picture->complete) continue;
      unit.completedBy = int(i);
      unit.completedStep = unit.slices[i]->step;
    }
    if (unit.completedBy < 0) {
      if (unit.unreadable) std::rethrow_exception(unit.unreadable);
      return;
    }
    finishPicture(*picture, sink, &unit.jpeg);
    if (settings.observer) unit.picture = std::move(picture);
  } catch (...) {
    unit.completedBy = -1;
    unit.failure = std::current_exception();
  }
}
