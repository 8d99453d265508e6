// The stream decoder: a reader that parses slices into pictures, a decoder that reconstructs
// them and a deblocker, each on its own thread; the caller takes frames in presentation order.
#include <algorithm>
#include <chrono>
#include <memory>

#include "videotools/core/VDException.h"
#include "videotools/h264/NalUnitType.h"
#include "videotools/h264/VDDecodeThread.h"
#include "videotools/h264/VDDecoderH264.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/VDFrameStore.h"
#include "videotools/h264/VDMacroBlock.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/VDPictureSequencer.h"

namespace {
// Polling periods of the waits: a wait also ends early when another stage reports.
constexpr auto kStagePoll = std::chrono::milliseconds(15);
constexpr auto kOutputPoll = std::chrono::milliseconds(25);
// The reader runs at most this many pictures ahead of the deblocker.
constexpr int kReadAhead = 3;
// A deblocker that has caught up with the decoder sleeps until a quarter of the picture's rows
// more (at least this many) are decoded: it is the faster stage, and waking it for every row
// costs more than it gains. What it has left when the decoder finishes takes it little time.
constexpr int kDeblockRowBatch = 8;
int deblockRowBatch(int pictureRows) { return std::max(kDeblockRowBatch, pictureRows / 4); }
// The deblocker's place as one ordered value: picture number, then macroblock rows done.
constexpr int64_t deblockPlace(int pictureNumber, int rows) { return int64_t(pictureNumber) << 32 | uint32_t(rows); }
}  // namespace

void VDDecoderH264::wake(unsigned stages) {
  {
    std::lock_guard<std::mutex> lock(stageMutex);
    ++events;
  }
  for (int s = 1; s < kStages; ++s)
    if (stages & (1u << s)) stageChanged[s].notify_all();
}

void VDDecoderH264::setEndOfStream() {
  {
    std::lock_guard<std::mutex> lock(stageMutex);
    readerEnded = true;
    ++events;
  }
  for (std::condition_variable& cv : stageChanged) cv.notify_all();
}

void VDDecoderH264::start() {
  if (started) throw VDException("Decoder already started");
  started = true;
  lastHandedOut = nullptr;
  {
    std::lock_guard<std::mutex> lock(stageMutex);
    for (int s = 0; s < kStages; ++s) {
      lastDone[s] = -2;
      macroblockProgress[s] = 0;
    }
    readerEnded = false;
    deblockerFinished = false;
    decoding = -100;
    decoderWaitsFor = 0;
  }
  deblocked = deblockPlace(-1, 0);
  linesWanted = kNothingWanted;
  followsDeblocker = lastDecodedFrame = false;
  for (int i = 0; i < 3; ++i) threads[i] = new VDDecodeThread(i + 1, this);
  for (VDDecodeThread* t : threads) {
    if (t->start() != 0) {
      char text[Thread::kErrorSize];
      log(std::string(t->getError(text)));
      setError();
    }
  }
}

void VDDecoderH264::joinThreads() {
  for (VDDecodeThread*& t : threads) {
    if (!t) continue;
    t->wait();
    delete t;
    t = nullptr;
  }
}

VDDecoderH264::~VDDecoderH264() {
  // A caller that stops early must not leave the stages running on a freed decoder.
  stopRequested = true;
  wake();
  joinThreads();
}

void VDDecoderH264::setDecodedRows(int rows, int width) {
  bool wanted;
  {
    std::lock_guard<std::mutex> lock(stageMutex);
    macroblockProgress[2] = rows * width;
    ++events;
    // The deblocker is woken only once the rows it sleeps for are done.
    wanted = rows >= deblockerWants;
    if (wanted) deblockerWants = INT_MAX;
  }
  if (wanted) stageChanged[3].notify_all();
}

void VDDecoderH264::setStage(int stage, VDPicture* picture) {
  // Once the decoder's report is out, the deblocker may finish the picture and the consumer
  // take and release it, after which the picture is reused: the decoder reads it first.
  const int number = picture->pictureNumber;
  if (stage == 2) pictures.releaseReferenceLists(picture);
  // Before the report: the reader, let go by it, takes records that this releases.
  if (stage == 3) pictures.addToOutput(picture);
  // Read pictures concern the decoder, decoded ones the deblocker; a deblocked picture lets
  // the reader on, may be output, and concerns the decoder only when it waits for the
  // deblocker: mostly it waits for the reader, and waking it for nothing costs two switches.
  static constexpr unsigned kWaiters[kStages] = {0, 1u << 2, 1u << 3, 1u << 1 | 1u << 4, 0};
  unsigned waiters = kWaiters[stage];
  {
    std::lock_guard<std::mutex> lock(stageMutex);
    lastDone[stage] = number;
    macroblockProgress[stage] = 0;
    ++events;
    if (stage == 3 && decoderWaitsFor == 3) waiters |= 1u << 2;
  }
  for (int s = 1; s < kStages; ++s)
    if (waiters & (1u << s)) stageChanged[s].notify_all();
}

void VDDecoderH264::waitForStage(int waiter, int stage, int number) {
  std::unique_lock<std::mutex> lock(stageMutex);
  for (;;) {
    const uint64_t seen = events;
    const int value = lastDone[stage];
    // Done, stopping, or everything read has passed this stage: nothing more will come.
    if ((value >= number && value != -2) || error || stopRequested || getUserAbort() ||
        ((readerEnded || error) && value == lastDone[1])) {
      if (waiter == 2) decoderWaitsFor = 0;
      return;
    }
    if (waiter == 2) decoderWaitsFor = stage;
    stageChanged[waiter].wait_for(lock, kStagePoll, [&] { return events != seen; });
  }
}

void VDDecoderH264::waitForDecoding(int number) {
  std::unique_lock<std::mutex> lock(stageMutex);
  for (;;) {
    const uint64_t seen = events;
    const int done = lastDone[2];
    // Started, stopping, or everything read has been decoded.
    if ((done >= number && done != -2) || decoding == number || error || stopRequested || getUserAbort() ||
        (readerEnded && done == lastDone[1])) {
      deblockerWants = INT_MAX;
      return;
    }
    // Deblocking starts once the decoder is a batch of rows into the picture.
    deblockerWants = deblockRowBatch(deblockedRows) + 2;
    stageChanged[3].wait_for(lock, kStagePoll, [&] { return events != seen; });
  }
}

bool VDDecoderH264::waitForDecodedRows(VDPicture* picture, int rows) {
  const int needed = std::min(rows, picture->PicHeightInMbs) * picture->PicWidthInMbs;
  // Once asleep, it waits for a batch of rows; the decoder's last row comes with its report.
  const int batch = std::min(rows + deblockRowBatch(picture->PicHeightInMbs), picture->PicHeightInMbs);
  std::unique_lock<std::mutex> lock(stageMutex);
  for (;;) {
    const uint64_t seen = events;
    if (lastDone[2] >= picture->pictureNumber) break;
    if (decoding == picture->pictureNumber && macroblockProgress[2] >= needed) break;
    if (error || stopRequested || getUserAbort()) {
      deblockerWants = INT_MAX;
      return false;
    }
    deblockerWants = decoding == picture->pictureNumber ? batch : 0;
    stageChanged[3].wait_for(lock, kStagePoll, [&] { return events != seen; });
  }
  deblockerWants = INT_MAX;
  return true;
}

void VDDecoderH264::setDeblocked(int pictureNumber, int rows) {
  const int64_t place = deblockPlace(pictureNumber, rows);
  deblocked.store(place);
  // The decoder announces what it sleeps for before it checks this place a last time.
  if (place >= linesWanted.load()) {
    {
      std::lock_guard<std::mutex> lock(stageMutex);
      ++events;
    }
    stageChanged[2].notify_all();
  }
}

bool VDDecoderH264::waitForDeblockedLines(const VDFrameStore* store, int lastLumaLine, int lastChromaLine) {
  const VDPicture* ref = store ? store->frame : nullptr;
  if (!ref) return true;  // field pairs are older than the picture before
  // Filtering the top edge of a row changes up to three luma lines and one chroma line above it.
  const int height = ref->PicHeightInMbs;
  const int rows = std::min(height, std::max(std::max(lastLumaLine, 0) + 3, std::max(lastChromaLine, 0) * 2 + 2) / 16 + 1);
  // A picture the deblocker has left is done: its place orders after every row of this one.
  const int64_t wanted = deblockPlace(ref->pictureNumber, rows);
  const auto ready = [&] { return deblocked.load() >= wanted; };
  if (ready()) return true;
  std::unique_lock<std::mutex> lock(stageMutex);
  linesWanted.store(wanted);
  while (!ready() && !stopping()) {
    const uint64_t seen = events;
    stageChanged[2].wait_for(lock, kStagePoll, [&] { return events != seen || ready(); });
  }
  linesWanted.store(kNothingWanted);
  return ready();
}

VDPicture* VDDecoderH264::getNextPicture(int stage) {
  if (stage == 1) {
    const int n = pictures.nextNumber();
    {
      std::unique_lock<std::mutex> lock(stageMutex);
      if (n == 0) {
        for (int s = 1; s < kStages; ++s) lastDone[s] = -1;
        ++events;
        for (int s = 2; s < kStages; ++s) stageChanged[s].notify_all();
      }
      // Bounded memory: at most a few pictures ahead of the deblocker, and no more frames
      // waiting for the consumer than the picture buffer holds back for reordering. The picture
      // is taken only then, so that a waiting reader holds none.
      for (;;) {
        const uint64_t seen = events;
        if (stopping()) break;
        const bool ahead = n >= kReadAhead + 1 && lastDone[3] < n - kReadAhead;
        const bool unread = pictures.outputPending() > pictures.reorderDepth() + kOutputSlack;
        if (!ahead && !unread) break;
        stageChanged[1].wait_for(lock, kStagePoll, [&] { return events != seen; });
      }
    }
    return pictures.createPicture();
  }
  waitForStage(stage, stage, -1);
  int last;
  {
    std::lock_guard<std::mutex> lock(stageMutex);
    last = lastDone[stage];
  }
  if (stage == 2) {
    waitForStage(2, 1, last + 1);
    // A reference picture is deblocked before anything is predicted from it. A frame after a
    // frame starts while the one before is still being deblocked and waits for the lines it
    // reads; every older picture is done.
    bool read;
    {
      std::lock_guard<std::mutex> lock(stageMutex);
      read = lastDone[1] >= last + 1;
    }
    VDPicture* next = read ? pictures.getPicture(last + 1) : nullptr;
    followsDeblocker = next && next->structure == 0 && !next->MbaffFrameFlag && lastDecodedFrame;
    waitForStage(2, 3, followsDeblocker ? last - 1 : last);
  } else {
    waitForDecoding(last + 1);
  }
  if (error) return nullptr;
  {
    std::lock_guard<std::mutex> lock(stageMutex);
    if ((readerEnded || error) && last == lastDone[1]) return nullptr;
    // Stopped while waiting.
    if (stage == 2 && lastDone[1] < last + 1) return nullptr;
    if (stage == 3 && lastDone[2] < last + 1 && decoding != last + 1) return nullptr;
    if (stage == 2) {
      decoding = last + 1;
      macroblockProgress[2] = 0;
    }
  }
  if (stopping()) return nullptr;
  return pictures.getPicture(last + 1);
}

void VDDecoderH264::readPictures() {
  std::unique_ptr<VDFilterNALU> reader(createNALReader(stream, container));
  VDPacketNALU packet;
  int picturesRead = 0;
  bool aborted = false;
  const unsigned long long length = stream->getStreamLength();
  VDPictureSequencer sequencer(
      pictures, logger,
      [&]() -> VDPicture* {
        if (frameLimit >= 1 && picturesRead >= frameLimit) return nullptr;
        VDPicture* picture = getNextPicture(1);
        ++picturesRead;
        aborted = stopping() || !picture;
        return aborted ? nullptr : picture;
      },
      [&](VDPicture* picture) { setStage(1, picture); });
  while (reader->getNextPacket(packet)) {
    if (stopping()) aborted = true;
    if (aborted) break;
    if (packet.nal_unit_type == NAL_ACCESS_UNIT_DELIMITER && logger && length > 0)
      logger->setPercentage(100.0 * double(stream->getStreamPos()) / double(length));
    if (!sequencer.add(packet)) break;
  }
  if (aborted) {
    log("Aborting Reading");
    return;
  }
  sequencer.end();
  setEndOfStream();
  stream->close();
  log("Finishing Reader Thread");
}

void VDDecoderH264::decodePictures() {
  for (;;) {
    VDPicture* picture = getNextPicture(2);
    if (!picture) {
      log("Finishing Decoder Thread");
      return;
    }
    if (stopping()) {
      log("Aborting Decode");
      return;
    }
    log("Decoding Picture %i", picture->pictureNumber);
    currentPicture = picture;
    if (logger) logger->startTimer(10);
    const int width = picture->PicWidthInMbs, height = picture->PicHeightInMbs;
    VDMacroBlock* mb = picture->macroblocks;
    for (int row = 0; row < height; ++row) {
      // An abort need not wait for the rest of a large picture.
      if (stopping()) {
        log("Aborting Decode");
        return;
      }
      for (int x = 0; x < width; ++x, ++mb) {
        currentMacroblock = mb;
        decodeMacroblock(picture, mb);
      }
      // The deblocker follows row by row; the last row it learns of from setStage, so that it
      // cannot finish the picture while this thread still reads it.
      if (row + 1 < height) setDecodedRows(row + 1, width);
    }
    if (logger) logger->stopTimer(10);
    lastDecodedFrame = picture->structure == 0 && !picture->MbaffFrameFlag;
    log("Finished Decoding Picture %i", picture->pictureNumber);
    setStage(2, picture);
  }
}

void VDDecoderH264::deblockPictures() {
  for (;;) {
    VDPicture* picture = getNextPicture(3);
    if (!picture) break;
    if (stopping()) {
      log("Aborting Deblock");
      return;
    }
    log("Deblocking Picture %i", picture->pictureNumber);
    if (logger) logger->startTimer(8);
    const int width = picture->PicWidthInMbs, height = picture->PicHeightInMbs;
    deblockedRows = height;
    setDeblocked(picture->pictureNumber, 0);
    VDMacroBlock* mb = picture->macroblocks;
    for (int row = 0; row < height; ++row) {
      // Filtering row r changes samples that intra prediction of row r + 1 reads unfiltered,
      // so it waits until the decoder has finished row r + 1.
      if (!waitForDecodedRows(picture, row + 2)) {
        log("Aborting Deblock");
        return;
      }
      for (int x = 0; x < width; ++x, ++mb) deblockMacroBlock(picture, mb);
      setDeblocked(picture->pictureNumber, row + 1);
    }
    if (logger) logger->stopTimer(8);
    log("Finished Deblocking Picture %i", picture->pictureNumber);
    setStage(3, picture);
  }
  if (stopping()) {
    log("Aborting Deblock");
    return;
  }
  pictures.setComplete();
  {
    std::lock_guard<std::mutex> lock(stageMutex);
    deblockerFinished = true;
    ++events;
  }
  for (std::condition_variable& cv : stageChanged) cv.notify_all();
  log("Finishing Deblocker Thread");
}

VDPicture* VDDecoderH264::getNextFrame() {
  if (!started) throw VDException("Decoder not started");
  if (lastStore) {
    pictures.releaseOutput(lastStore);
    lastStore = nullptr;
    lastHandedOut = nullptr;
    {
      std::lock_guard<std::mutex> lock(stageMutex);
      ++lastDone[4];
    }
    wake(1u << 1);  // the reader may wait for output to be taken
  }
  for (;;) {
    uint64_t seen;
    bool complete;
    {
      std::lock_guard<std::mutex> lock(stageMutex);
      seen = events;
      complete = deblockerFinished;
    }
    if (!stopping()) {
      if (VDFrameStore* store = pictures.getNextOutput()) {
        VDPicture* frame = store->frame;
        if (!frame) {
          const uint8_t* woven = store->frameSamples();
          VDPicture* field = store->field[0] ? store->field[0] : store->field[1];
          if (woven) {
            outputFrame.setFrame(store->frameWidth(), store->frameHeight(), woven);
            outputFrame.pictureNumber = field->pictureNumber;
            outputFrame.cropLeft = field->cropLeft;
            outputFrame.cropRight = field->cropRight;
            outputFrame.cropTop = field->cropTop;
            outputFrame.cropBottom = field->cropBottom;
            outputFrame.PicOrderCnt = store->poc0();
            frame = &outputFrame;
          } else {
            frame = field;  // a field whose pair never came
          }
        }
        log("Writing %i", frame->pictureNumber);
        lastStore = store;
        lastHandedOut = frame;
        wake(1u << 1);  // the reader may wait for output to be taken
        return frame;
      }
    }
    if (complete || error || stopping()) break;
    std::unique_lock<std::mutex> lock(stageMutex);
    stageChanged[4].wait_for(lock, kOutputPoll, [&] { return events != seen; });
  }
  joinThreads();
  if (error || stopping()) throw VDException("Exception thrown in decoder");
  return nullptr;
}
