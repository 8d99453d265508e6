#pragma once

#include <deque>
#include <map>
#include <vector>

#include "videotools/core/Thread.h"
#include "videotools/core/VDLogging.h"
#include "videotools/h264/RefListEntry.h"

class VDPicture;
class VDFrameStore;
class naluSlice;
struct VDSliceParams;

// The decoded picture buffer of the stream decoder. It owns every picture,
// keeps them in frame stores (a frame, or a pair of fields), marks them for
// reference as the standard does (sliding window and operations 1 and 2),
// builds every slice's reference lists, and frees a store once it is neither
// referenced, nor waited for by a list of an undecoded picture, nor waiting
// for output.
class VDPictures : public VDLogging {
 public:
  explicit VDPictures(VDLogger* sink = nullptr);
  ~VDPictures() override;
  VDPictures(const VDPictures&) = delete;
  VDPictures& operator=(const VDPictures&) = delete;

  VDPicture* createPicture();
  // The number the next createPicture gives; for the thread that creates pictures.
  int nextNumber() const { return nextPictureNumber; }
  VDPicture* getPicture(int number);

  // Per slice, after its data was read into the picture. The first slice of a
  // new picture first marks the previous picture (marking runs once per
  // picture, after all of its slices), then derives the new picture's order
  // counts and frame store. Builds this slice's lists into its slice record.
  void setupReferenceLists(VDPicture* picture, naluSlice* slice);
  // Marks the last picture; called when the stream ends.
  void finishPictures();
  // The picture is decoded: its lists give their uses back, and it keeps the motion that
  // direct prediction of later pictures reads (VDPicture::keepColocatedMotion).
  void releaseReferenceLists(VDPicture* picture);

  // Output in presentation order, a frame store (frame or field pair) at a time.
  // The store of a deblocked picture is queued once complete (both fields, or
  // a field whose pair never came). The picture's records are released: a deblocked picture
  // is only read for its samples and co-located motion.
  void addToOutput(VDPicture* picture);
  // Next store to show, or null while the order is not settled yet (or when
  // nothing is left after setComplete). Stores enter the queue in decoding order, so once it
  // holds more than the first one's reorder depth, no store still to come can precede it.
  VDFrameStore* getNextOutput();
  void setComplete();
  // Stores queued for output and not yet taken.
  int outputPending();
  // The consumer is done with a store that getNextOutput returned.
  void releaseOutput(VDFrameStore* store);

  int MaxFrameNum = 16;
  int MaxPicNum = 16;
  int CurrPicNum = 0;
  int num_ref_frames = 0;
  // Frames kept back for reordering before output when the sequence does not state its reorder depth.
  int outputDelay = 4;
  // The reorder depth of the sequence of the picture read last (the reader's thread).
  int reorderDepth() const { return currentReorderDepth; }

  // Visible for tests: the stores held, in creation order.
  const std::deque<VDFrameStore*>& getStores() const { return stores; }
  static int16_t entryId(const VDFrameStore* store, int parity);

 private:
  struct PendingMark {
    VDPicture* picture = nullptr;
    bool idr = false;
    int nal_ref_idc = 0;
    bool longTerm = false;
    bool adaptive = false;
    std::vector<std::pair<int, int>> mmco;  // operation, first value
    unsigned frame_num = 0;
  };

  void startPicture(VDPicture* picture, naluSlice* slice);
  void markPicture();
  void initReferenceLists(VDPicture* picture, naluSlice* slice, VDSliceParams& sp);
  RefListEntry makeEntry(VDFrameStore* s, int parity, bool shortTerm) const;
  int picNumOf(const RefListEntry& e) const;
  int longTermPicNumOf(const RefListEntry& e) const;
  void modifyList(std::vector<RefListEntry>& list, const naluSlice* slice, int listIdx, int n);
  void freeIfUnused(VDFrameStore* s);  // pictureLock held
  void deleteStore(VDFrameStore* s);

  Mutex pictureLock;
  Mutex outputLock;
  int nextPictureNumber = 0;
  int nextSerial = 0;
  std::map<int, VDPicture*> pictures;
  std::deque<VDFrameStore*> stores;
  std::deque<VDFrameStore*> outputQueue;
  static constexpr size_t kPoolSize = 6;
  std::vector<VDPicture*> pool;
  bool complete = false;

  // State of the picture being read and of the order-count derivation.
  PendingMark pending;
  VDPicture* current = nullptr;
  VDFrameStore* currentStore = nullptr;
  VDFrameStore* lastStore = nullptr;
  int lastStructure = 0;
  int currentStructure = 0;
  int idrCount = 0;
  unsigned prevRefFrameNum = 0;
  int prevPocMsb = 0, prevPocLsb = 0;
  unsigned prevFrameNum = 0;
  int prevFrameNumOffset = 0;
  bool started = false;
  int currentReorderDepth = 4;
};
