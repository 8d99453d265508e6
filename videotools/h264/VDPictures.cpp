// The decoded picture buffer: frame stores, picture order counts, reference marking and lists, output order.
#include "videotools/h264/VDPictures.h"

#include <algorithm>

#include "videotools/core/VDException.h"
#include "videotools/h264/VDFrameStore.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/naluPPS.h"
#include "videotools/h264/naluSPS.h"
#include "videotools/h264/naluSlice.h"
#include "videotools/h264/NalUnitType.h"

namespace {

// Field index of a picture structure: 0 top, 1 bottom.
inline int fieldIdx(int structure) { return structure == 1 ? 1 : 0; }
// Maps a field index to the parity code of a reference entry: index 1 (bottom) gives 1 and index 0
// (top) gives 2, the same values as a picture's structure; parity 0 stands for a whole frame.
inline int parityOf(int idx) { return idx == 1 ? 1 : 2; }

}  // namespace

VDPictures::VDPictures(VDLogger* sink) : VDLogging(sink) {}

VDPictures::~VDPictures() {
  // Each store's pictures are erased from the number map inside deleteStore, so the loop that
  // follows deletes only pictures that never joined a store, and no picture is deleted twice.
  for (VDFrameStore* s : stores) deleteStore(s);
  stores.clear();
  // Pictures created but never attached to a store.
  for (auto& kv : pictures) delete kv.second;
  for (VDPicture* p : pool) delete p;
}

void VDPictures::deleteStore(VDFrameStore* s) {
  // A picture goes into the pool only after it leaves the number map, so getPicture never returns
  // a pooled or deleted picture; anything beyond kPoolSize is deleted.
  for (VDPicture* p : {s->frame, s->field[0], s->field[1]}) {
    if (!p) continue;
    pictures.erase(p->pictureNumber);
    // Freed pictures are reused: their buffers and records need no new allocation.
    if (pool.size() < kPoolSize) pool.push_back(p);
    else delete p;
  }
  delete s;
}

VDPicture* VDPictures::createPicture() {
  ScopedLock lock(&pictureLock, true);
  VDPicture* p;
  if (!pool.empty()) {
    p = pool.back();
    pool.pop_back();
    // Picture numbers rise by one per call and are never reused; frameStore is cleared because
    // startPicture assigns a new one.
    p->reset(nextPictureNumber);
    p->frameStore = nullptr;
  } else {
    p = new VDPicture(nextPictureNumber);
  }
  pictures[nextPictureNumber] = p;
  ++nextPictureNumber;
  log("Creating Picture - %i (Total=%i)", p->pictureNumber, int(pictures.size()));
  return p;
}

VDPicture* VDPictures::getPicture(int number) {
  ScopedLock lock(&pictureLock, true);
  auto it = pictures.find(number);
  return it == pictures.end() ? nullptr : it->second;
}

int16_t VDPictures::entryId(const VDFrameStore* store, int parity) {
  // Distinct for each store and parity while fewer than 8000 stores apart, and always within
  // int16: serial 8005, bottom field gives (5 + 1) x 4 + 1 = 25; the largest value is 8000 x 4 + 2
  // = 32002.
  return int16_t(((store->serial % 8000) + 1) * 4 + parity);
}

RefListEntry VDPictures::makeEntry(VDFrameStore* s, int parity, bool shortTerm) const {
  RefListEntry e;
  e.store = s;
  e.parity = parity;
  e.shortTerm = shortTerm;
  // A field entry names the field's own picture when that field was decoded as a field, else the
  // frame picture that holds both fields.
  if (parity == 0) {
    e.poc = s->poc0();
    e.picture = s->frame;
  } else {
    const int idx = fieldIdx(parity);
    e.poc = s->poc[idx];
    e.picture = s->field[idx] ? s->field[idx] : s->frame;
  }
  e.id = entryId(s, parity);
  return e;
}

// Called after each slice's data is parsed. The first call for a new picture marks the previous
// current picture and then starts this one (order counts, frame store, pending marks); only the
// slice just parsed, slices.back(), gets lists.
void VDPictures::setupReferenceLists(VDPicture* picture, naluSlice* slice) {
  if (!picture || !slice || !slice->sps || !slice->pps) throw VDException("setupReferenceLists without a slice");
  log("VDPictures::setupReferenceLists - Picture(%i)", picture->pictureNumber);
  if (picture != current) {
    if (current) markPicture();
    startPicture(picture, slice);
  }
  if (slice->isSP() || slice->isSI()) throw VDException("SP and SI slices not implemented");
  if ((slice->isP() && slice->pps->weighted_pred_flag) || (slice->isB() && slice->pps->weighted_bipred_idc == 1))
    throw VDException("pred_weight_table not implemented");
  if (picture->slices.empty()) throw VDException("setupReferenceLists before the slice's data");
  VDSliceParams& sp = picture->slices.back();
  sp.weighted_bipred_idc = slice->isB() ? int(slice->pps->weighted_bipred_idc) : 0;
  sp.implicitReady = false;
  sp.refCount[0] = sp.refCount[1] = 0;
  if (slice->isI()) return;
  initReferenceLists(picture, slice, sp);
}

void VDPictures::startPicture(VDPicture* picture, naluSlice* slice) {
  const naluSPS* sps = slice->sps;
  if (sps->pic_order_cnt_type == 1) throw VDException("pic_order_cnt_type 1 not implemented");
  const bool idr = slice->packet && slice->packet->nal_unit_type == NAL_IDR_SLICE;
  if (!started && !idr && !slice->isI()) throw VDException("Stream does not start with an intra picture");
  const bool first = !started;
  started = true;
  // MaxPicNum doubles for fields because field picture numbers are 2 x frame_num + 1.
  MaxFrameNum = 1 << (sps->log2_max_frame_num_minus4 + 4);
  // Without bitstream restrictions the output reorder depth falls back to outputDelay.
  currentReorderDepth = sps->bitstream_restriction_flag ? int(sps->max_num_reorder_frames) : outputDelay;
  num_ref_frames = int(sps->num_ref_frames);
  const int structure = picture->structure;
  MaxPicNum = structure ? 2 * MaxFrameNum : MaxFrameNum;
  const unsigned frameNum = slice->frame_num;
  if (idr) {
    ++idrCount;
    prevRefFrameNum = 0;
    prevPocMsb = prevPocLsb = 0;
    prevFrameNumOffset = 0;
    prevFrameNum = 0;
  } else if (first) {
    prevRefFrameNum = frameNum;
    prevFrameNum = frameNum;
  } else if (!first && frameNum != prevRefFrameNum && frameNum != (prevRefFrameNum + 1) % unsigned(MaxFrameNum)) {
    throw VDException("Gaps in frame_num not implemented");
  }

  // Picture order counts (clause 8.2.1).
  int top = 0, bottom = 0;
  if (sps->pic_order_cnt_type == 0) {
    const int maxLsb = 1 << (sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
    const int lsb = int(slice->pic_order_cnt_lsb);
    int msb = prevPocMsb;
    // Wrap of the lsb: maxLsb 16, previous lsb 14, new lsb 2 gives 14 - 2 = 12 >= 8, so msb grows
    // by 16 and the count is msb + 18 rather than msb + 2.
    if (lsb < prevPocLsb && prevPocLsb - lsb >= maxLsb / 2) msb = prevPocMsb + maxLsb;
    else if (lsb > prevPocLsb && lsb - prevPocLsb > maxLsb / 2) msb = prevPocMsb - maxLsb;
    top = bottom = msb + lsb;
    // A field takes msb + lsb for both counts; only a frame adds delta_pic_order_cnt_bottom to its
    // bottom field.
    if (structure == 0) bottom = top + slice->delta_pic_order_cnt_bottom;
    // Only reference pictures move the msb/lsb predictor.
    if (slice->nal_ref_idc) {
      prevPocMsb = msb;
      prevPocLsb = lsb;
    }
  } else {
    // Type 2 counts: the offset grows by MaxFrameNum when frame_num wraps; a reference picture
    // gets 2 x (offset + frame_num), a non-reference one 1 less, so offset 0, frame_num 3 gives 6
    // or 5.
    int frameNumOffset = idr ? 0 : prevFrameNum > frameNum ? prevFrameNumOffset + MaxFrameNum : prevFrameNumOffset;
    int t = 0;
    if (!idr) t = slice->nal_ref_idc ? 2 * (frameNumOffset + int(frameNum)) : 2 * (frameNumOffset + int(frameNum)) - 1;
    top = bottom = t;
    prevFrameNumOffset = frameNumOffset;
  }
  prevFrameNum = frameNum;
  picture->TopFieldOrderCnt = top;
  picture->BottomFieldOrderCnt = bottom;
  picture->PicOrderCnt = structure == 0 ? std::min(top, bottom) : structure == 1 ? bottom : top;

  // The frame store: the second field of a pair joins the store of its first field.
  VDFrameStore* store = nullptr;
  {
    ScopedLock lock(&pictureLock, true);
    const int idx = fieldIdx(structure);
    // A field joins the previous store only when that store is the newest, holds no frame, has the
    // opposite field but not this one, shares frame_num, and the previous picture was a field; an
    // IDR always opens a new store.
    if (structure != 0 && !idr && lastStore && lastStructure != 0 && lastStore == stores.back() &&
        lastStore->frame == nullptr && lastStore->hasField[1 - idx] && !lastStore->hasField[idx] &&
        lastStore->frameNum == frameNum) {
      store = lastStore;
    } else {
      store = new VDFrameStore();
      store->serial = nextSerial++;
      store->frameNum = frameNum;
      store->idrPeriod = idrCount;
      store->reorderDepth = currentReorderDepth;
      stores.push_back(store);
    }
    if (structure == 0) {
      store->frame = picture;
      store->hasField[0] = store->hasField[1] = true;
      store->poc[0] = top;
      store->poc[1] = bottom;
    } else {
      store->field[idx] = picture;
      store->hasField[idx] = true;
      store->poc[idx] = structure == 1 ? bottom : top;
    }
    picture->frameStore = store;
    // Read by the threads that free stores.
    currentStore = store;
    lastStore = store;
  }
  current = picture;
  currentStructure = structure;
  lastStructure = structure;

  // Frames use frame_num; fields use 2 x frame_num + 1, the picture number of a same-parity field.
  CurrPicNum = structure == 0 ? int(frameNum) : 2 * int(frameNum) + 1;
  picture->picNum = CurrPicNum;
  {
    ScopedLock lock(&pictureLock, true);
    // Stores with a larger frame_num predate a wrap and go negative: MaxFrameNum 16, current 2, a
    // store at 14 gets -2, so the sliding window and list order treat it as older.
    for (VDFrameStore* s : stores)
      s->frameNumWrap = s->frameNum > frameNum ? int(s->frameNum) - MaxFrameNum : int(s->frameNum);
  }

  // Marking is only recorded here; markPicture applies it when the next picture starts or at
  // finishPictures, after all this picture's slices have built their lists from the old marks.
  pending = PendingMark();
  pending.picture = picture;
  pending.idr = idr;
  pending.nal_ref_idc = int(slice->nal_ref_idc);
  pending.longTerm = slice->long_term_reference_flag != 0;
  pending.adaptive = slice->adaptive_ref_pic_marking_mode_flag != 0;
  pending.frame_num = frameNum;
  for (const AMMCommand& c : slice->mmcoCommands) pending.mmco.emplace_back(c.operation, c.values[0]);
  log("VDPictures - CurrPicNum = %i", CurrPicNum);
}

void VDPictures::finishPictures() {
  if (current) markPicture();
}

void VDPictures::markPicture() {
  ScopedLock lock(&pictureLock, true);
  VDPicture* picture = current;
  VDFrameStore* store = currentStore;
  // current is cleared first, so a second call returns at once.
  current = nullptr;
  currentStore = nullptr;
  if (!picture || !store) return;
  const int structure = currentStructure;
  const int idx = fieldIdx(structure);
  auto markCurrent = [&](bool longTerm) {
    uint8_t* marks = longTerm ? store->longRef : store->shortRef;
    if (structure == 0) marks[0] = marks[1] = 1;
    else marks[idx] = 1;
  };
  if (pending.nal_ref_idc == 0) {
    // Not a reference picture: nothing changes.
  } else if (pending.idr) {
    log("VDPictures - IFrame Clearing All");
    // An IDR unmarks every other store; with long_term_reference_flag the current one becomes
    // long-term with index 0.
    for (VDFrameStore* s : stores) {
      if (s == store) continue;
      s->shortRef[0] = s->shortRef[1] = s->longRef[0] = s->longRef[1] = 0;
    }
    if (pending.longTerm) {
      store->longTermFrameIdx = 0;
      markCurrent(true);
    } else {
      markCurrent(false);
    }
  } else {
    if (pending.adaptive) {
      for (auto& [op, value] : pending.mmco) {
        if (op == 1) {
          // picNumX = CurrPicNum - (value + 1): CurrPicNum 10, value 2 unmarks picture number 7; a
          // frame compares frameNumWrap of stores with both fields short-term, a field compares 2
          // x wrap + 1 for its own parity, 2 x wrap for the other.
          const int picNumX = CurrPicNum - (value + 1);
          for (VDFrameStore* s : stores) {
            // A frame skips its own store; a field does not, since its store may hold the first
            // field of its pair.
            if (s == store && structure == 0) continue;
            if (structure == 0) {
              if (s->shortRef[0] && s->shortRef[1] && s->frameNumWrap == picNumX) {
                log(" Removing Short Term reference PIcId(%i), PicNum(%i)", s->serial, picNumX);
                s->shortRef[0] = s->shortRef[1] = 0;
              }
            } else {
              for (int f = 0; f < 2; ++f) {
                if (!s->shortRef[f]) continue;
                const int pn = 2 * s->frameNumWrap + (f == idx ? 1 : 0);
                if (pn == picNumX) {
                  log(" Removing Short Term reference PIcId(%i), PicNum(%i)", s->serial, picNumX);
                  s->shortRef[f] = 0;
                }
              }
            }
          }
        } else if (op == 2) {
          for (VDFrameStore* s : stores) {
            if (structure == 0) {
              // value is a long-term picture number: LongTermFrameIdx for frames, 2 x index + 1
              // for a same-parity field and 2 x index for the other.
              if (s->longRef[0] && s->longRef[1] && s->longTermFrameIdx == value) s->longRef[0] = s->longRef[1] = 0;
            } else {
              for (int f = 0; f < 2; ++f)
                if (s->longRef[f] && 2 * s->longTermFrameIdx + (f == idx ? 1 : 0) == value) s->longRef[f] = 0;
            }
          }
        } else if (op >= 3 && op <= 6) {
          // Operations 3 to 6 throw; any other value, 0 included, is passed over.
          static const char* const kTexts[4] = {"Adaptive Memory Control type 3 not implemented",
                                                "Adaptive Memory Control type 4 not implemented",
                                                "Adaptive Memory Control type 5 not implemented",
                                                "Adaptive Memory Control type 6 not implemented"};
          throw VDException(kTexts[op - 3]);
        }
      }
    } else {
      // Sliding window (clause 8.2.5.3); the second field of a reference pair joins its first field.
      const bool secondOfPair = structure != 0 && store->shortRef[1 - idx];
      if (!secondOfPair) {
        int numShort = 0, numLong = 0;
        for (VDFrameStore* s : stores) {
          if (s == store) continue;
          if (s->shortRef[0] || s->shortRef[1]) ++numShort;
          else if (s->longRef[0] || s->longRef[1]) ++numLong;
        }
        // Slides only when the other stores already fill max(num_ref_frames, 1) and some are
        // short-term; the short-term store with the smallest frameNumWrap goes, so with
        // num_ref_frames 2 and wraps 3 and 4, the store at 3 is unmarked.
        if (numShort > 0 && numShort + numLong >= std::max(num_ref_frames, 1)) {
          VDFrameStore* oldest = nullptr;
          for (VDFrameStore* s : stores) {
            if (s == store || !(s->shortRef[0] || s->shortRef[1])) continue;
            if (!oldest || s->frameNumWrap < oldest->frameNumWrap) oldest = s;
          }
          if (oldest) {
            log(" Removing Short Term reference PIcId(%i), PicNum(%i)", oldest->serial, oldest->frameNumWrap);
            oldest->shortRef[0] = oldest->shortRef[1] = 0;
          }
        }
      }
    }
    log(" Adding SHort Term reference PIcId(%i), PicNum(%i)", picture->pictureNumber, CurrPicNum);
    // After sliding or adaptive commands the current picture is always marked short-term.
    markCurrent(false);
  }
  // Only reference pictures set the frame_num the next gap check compares with.
  if (pending.nal_ref_idc) prevRefFrameNum = pending.frame_num;
  // Stores that lost their last mark may go now.
  std::vector<VDFrameStore*> all(stores.begin(), stores.end());
  for (VDFrameStore* s : all) freeIfUnused(s);
}

void VDPictures::freeIfUnused(VDFrameStore* s) {
  // A store stays while it is the current one, holds any mark, has not been output, or is still
  // named by a reference list.
  if (s == currentStore || s->anyRef() || !s->outputDone || s->uses > 0) return;
  if (s == lastStore) lastStore = nullptr;
  auto it = std::find(stores.begin(), stores.end(), s);
  if (it != stores.end()) stores.erase(it);
  deleteStore(s);
}

int VDPictures::picNumOf(const RefListEntry& e) const {
  if (currentStructure == 0) return e.store->frameNumWrap;
  // For fields, a same-parity reference gets 2 x wrap + 1 and the opposite parity 2 x wrap: wrap 3
  // gives 7 or 6.
  return 2 * e.store->frameNumWrap + (e.parity == parityOf(fieldIdx(currentStructure)) ? 1 : 0);
}

int VDPictures::longTermPicNumOf(const RefListEntry& e) const {
  if (currentStructure == 0) return e.store->longTermFrameIdx;
  return 2 * e.store->longTermFrameIdx + (e.parity == parityOf(fieldIdx(currentStructure)) ? 1 : 0);
}

void VDPictures::initReferenceLists(VDPicture* picture, naluSlice* slice, VDSliceParams& sp) {
  const bool field = currentStructure != 0;
  const int curIdx = fieldIdx(currentStructure);
  const bool isB = slice->isB();
  const int curPoc = picture->PicOrderCnt;
  std::vector<VDFrameStore*> shortStores, longStores;
  {
    ScopedLock lock(&pictureLock, true);
    for (VDFrameStore* s : stores) {
      // Frame decoding takes stores with both fields marked; field decoding takes stores with
      // either field marked.
      const bool sh = field ? (s->shortRef[0] || s->shortRef[1]) : (s->shortRef[0] && s->shortRef[1]);
      const bool lo = field ? (s->longRef[0] || s->longRef[1]) : (s->longRef[0] && s->longRef[1]);
      if (sh) shortStores.push_back(s);
      if (lo) longStores.push_back(s);
    }
  }
  // PicOrderCnt of a frame store counts only its fields marked for short-term reference.
  auto storePoc = [&](const VDFrameStore* s) {
    if (!field) return s->poc0();
    if (s->shortRef[0] && s->shortRef[1]) return std::min(s->poc[0], s->poc[1]);
    return s->shortRef[0] ? s->poc[0] : s->poc[1];
  };
  // Long-term stores follow the short-term ones in ascending LongTermFrameIdx; stable sorting
  // keeps buffer order among equal keys.
  std::stable_sort(longStores.begin(), longStores.end(),
                   [](const VDFrameStore* a, const VDFrameStore* b) { return a->longTermFrameIdx < b->longTermFrameIdx; });

  // Fields of the ordered frame stores, alternating parity from the current one (clause 8.2.4.2.5).
  auto alternate = [&](const std::vector<VDFrameStore*>& order, bool shortTerm, std::vector<RefListEntry>& out) {
    size_t i[2] = {0, 0};
    int want = curIdx;
    auto has = [&](const VDFrameStore* s, int f) { return shortTerm ? s->shortRef[f] != 0 : s->longRef[f] != 0; };
    for (;;) {
      while (i[want] < order.size() && !has(order[i[want]], want)) ++i[want];
      if (i[want] < order.size()) {
        out.push_back(makeEntry(order[i[want]], parityOf(want), shortTerm));
        ++i[want];
        want = 1 - want;
        continue;
      }
      const int other = 1 - want;
      while (i[other] < order.size() && !has(order[i[other]], other)) ++i[other];
      if (i[other] >= order.size()) break;
      want = other;
    }
  };
  auto build = [&](const std::vector<VDFrameStore*>& shortOrder, std::vector<RefListEntry>& out) {
    if (field) {
      alternate(shortOrder, true, out);
      alternate(longStores, false, out);
    } else {
      for (VDFrameStore* s : shortOrder) out.push_back(makeEntry(s, 0, true));
      for (VDFrameStore* s : longStores) out.push_back(makeEntry(s, 0, false));
    }
  };

  std::vector<RefListEntry> lists[2];
  if (!isB) {
    // P lists put the latest frame_num first (largest frameNumWrap).
    std::stable_sort(shortStores.begin(), shortStores.end(),
                     [](const VDFrameStore* a, const VDFrameStore* b) { return a->frameNumWrap > b->frameNumWrap; });
    build(shortStores, lists[0]);
  } else {
    // B lists split short-term stores by order count: lower (or equal, for fields) before,
    // descending; higher after, ascending. List 0 is before then after, list 1 after then before.
    std::vector<VDFrameStore*> before, after;
    for (VDFrameStore* s : shortStores) {
      const int p = storePoc(s);
      if (field ? p <= curPoc : p < curPoc) before.push_back(s);
      else after.push_back(s);
    }
    std::stable_sort(before.begin(), before.end(),
                     [&](const VDFrameStore* a, const VDFrameStore* b) { return storePoc(a) > storePoc(b); });
    std::stable_sort(after.begin(), after.end(),
                     [&](const VDFrameStore* a, const VDFrameStore* b) { return storePoc(a) < storePoc(b); });
    std::vector<VDFrameStore*> order0(before), order1(after);
    order0.insert(order0.end(), after.begin(), after.end());
    order1.insert(order1.end(), before.begin(), before.end());
    build(order0, lists[0]);
    build(order1, lists[1]);
    // When list 1 has more than one entry and matches list 0 entry for entry, its first two
    // entries are swapped.
    if (lists[1].size() > 1 && lists[0].size() == lists[1].size()) {
      bool same = true;
      for (size_t k = 0; k < lists[0].size() && same; ++k)
        same = lists[0][k].store == lists[1][k].store && lists[0][k].parity == lists[1][k].parity;
      if (same) std::swap(lists[1][0], lists[1][1]);
    }
  }

  const int counts[2] = {int(slice->num_ref_idx_l0_active_minus1) + 1,
                         isB ? int(slice->num_ref_idx_l1_active_minus1) + 1 : 0};
  for (int l = 0; l < 2; ++l) {
    const int n = counts[l];
    // More than 32 active entries throws; resize then cuts the initial list or pads it with
    // entries whose store is null.
    if (n > 32) throw VDException("num_ref_idx_active_minus1 out of range");
    std::vector<RefListEntry>& list = lists[l];
    list.resize(size_t(n));  // cut, or padded with "no reference picture"
    const bool modify = l == 0 ? slice->ref_pic_list_reordering_flag_l0 : slice->ref_pic_list_reordering_flag_l1;
    if (modify && n > 0) modifyList(list, slice, l, n);
  }

  ScopedLock lock(&pictureLock, true);
  for (int l = 0; l < 2; ++l) {
    sp.refCount[l] = counts[l];
    // Each listed store counts one use per entry, so freeIfUnused keeps it until
    // releaseReferenceLists takes the uses back.
    for (int k = 0; k < counts[l]; ++k) {
      sp.refList[l][k] = lists[l][size_t(k)];
      if (lists[l][size_t(k)].store) lists[l][size_t(k)].store->uses++;
    }
  }
  log("VDPictures - ReferenceLists");
  for (int l = 0; l < 2; ++l) {
    log("   Reference List %i", l);
    for (int k = 0; k < sp.refCount[l]; ++k)
      log("   %i : PicId = %i, POC = %i", k, sp.refList[l][k].store ? sp.refList[l][k].store->serial : -1,
          sp.refList[l][k].poc);
  }
}

void VDPictures::modifyList(std::vector<RefListEntry>& list, const naluSlice* slice, int listIdx, int n) {
  const std::vector<ROCommand>& commands = listIdx == 0 ? slice->reorderingL0 : slice->reorderingL1;
  const bool field = currentStructure != 0;
  log("Reordering List");
  // One spare slot, so inserting at refIdx shifts the last entry into it rather than off the end;
  // the list is cut back to n afterwards.
  list.resize(size_t(n) + 1);
  int picNumPred = CurrPicNum;
  int refIdx = 0;
  for (const ROCommand& c : commands) {
    const int idc = c.reordering_of_pic_nums_idc;
    log("Reordering List - Command %i, param=%i", idc, c.value);
    if (idc == 3) break;
    if (idc > 2) throw VDException("modification_of_pic_nums_idc not implemented");
    if (refIdx >= n) throw VDException("Too many list modifications");
    RefListEntry target;
    bool shortTerm = idc != 2;
    int number;
    if (shortTerm) {
      int noWrap;
      if (idc == 0) {
        // The predictor starts at CurrPicNum and wraps modulo MaxPicNum; numbers above CurrPicNum
        // then go negative to match picNumOf: CurrPicNum 5, MaxPicNum 16, idc 0 with value 6 gives
        // -2 + 16 = 14, then 14 - 16 = -2.
        noWrap = picNumPred - (c.value + 1);
        if (noWrap < 0) noWrap += MaxPicNum;
      } else {
        noWrap = picNumPred + (c.value + 1);
        if (noWrap >= MaxPicNum) noWrap -= MaxPicNum;
      }
      picNumPred = noWrap;
      number = noWrap > CurrPicNum ? noWrap - MaxPicNum : noWrap;
    } else {
      // idc 2 names a long-term picture number directly.
      number = c.value;
    }
    log("Reordering List - Finding %i", number);
    // The named picture comes from the buffer's marks, whether or not the initial list holds it.
    {
      ScopedLock lock(&pictureLock, true);
      for (VDFrameStore* s : stores) {
        // Frame decoding skips its own store; a second field may name the first field of its pair.
        if (s == currentStore && !field) continue;
        for (int f = 0; f < (field ? 2 : 1); ++f) {
          const uint8_t* marks = shortTerm ? s->shortRef : s->longRef;
          if (field ? !marks[f] : !(marks[0] && marks[1])) continue;
          RefListEntry e = makeEntry(s, field ? parityOf(f) : 0, shortTerm);
          // When several entries match, the last one found is used.
          if ((shortTerm ? picNumOf(e) : longTermPicNumOf(e)) == number) target = e;
        }
      }
    }
    if (!target.store) throw VDException("Reference picture for list modification missing");
    // The target goes in at refIdx; the following pass removes the later copy of the same picture,
    // keeping the order of the rest.
    for (int k = n; k > refIdx; --k) list[size_t(k)] = list[size_t(k - 1)];
    list[size_t(refIdx++)] = target;
    int nIdx = refIdx;
    for (int k = refIdx; k <= n; ++k) {
      const RefListEntry& e = list[size_t(k)];
      const bool same = e.store && e.shortTerm == shortTerm &&
                        (shortTerm ? picNumOf(e) : longTermPicNumOf(e)) == number;
      if (!same) list[size_t(nIdx++)] = e;
    }
  }
  list.resize(size_t(n));
}

void VDPictures::releaseReferenceLists(VDPicture* picture) {
  // Colocated motion is kept before the lists are dropped, for direct prediction in later fields.
  picture->keepColocatedMotion();
  ScopedLock lock(&pictureLock, true);
  std::vector<VDFrameStore*> touched;
  for (VDSliceParams& sp : picture->slices) {
    for (int l = 0; l < 2; ++l) {
      for (int k = 0; k < sp.refCount[l]; ++k) {
        VDFrameStore* s = sp.refList[l][k].store;
        if (!s) continue;
        // A store listed several times gives back one use per entry; only stores still in the
        // buffer are offered to freeIfUnused.
        s->uses--;
        touched.push_back(s);
      }
      sp.refCount[l] = 0;
    }
  }
  for (VDFrameStore* s : touched) {
    if (std::find(stores.begin(), stores.end(), s) != stores.end()) freeIfUnused(s);
  }
}

void VDPictures::addToOutput(VDPicture* picture) {
  // Records are released first; a picture with no frame store is not queued.
  picture->releaseRecords();
  VDFrameStore* s = picture->frameStore;
  if (!s) return;
  ScopedLock lock(&outputLock, true);
  // A first field waits for its second; its store is queued once both are deblocked (the reader
  // may already have started the second field, so its presence alone does not do).
  if (picture->structure == 0) s->outputReady[0] = s->outputReady[1] = true;
  else s->outputReady[fieldIdx(picture->structure)] = true;
  // The queue is ordered by IDR period, then by poc0; equal keys go after those already queued, so
  // they keep arrival order.
  if (!(s->outputReady[0] && s->outputReady[1])) return;
  auto it = outputQueue.begin();
  while (it != outputQueue.end() && ((*it)->idrPeriod < s->idrPeriod ||
                                     ((*it)->idrPeriod == s->idrPeriod && (*it)->poc0() <= s->poc0())))
    ++it;
  outputQueue.insert(it, s);
}

void VDPictures::setComplete() {
  ScopedLock lock(&outputLock, true);
  // Unpaired first fields go out on their own at the end.
  {
    ScopedLock plock(&pictureLock, true);
    for (VDFrameStore* s : stores) {
      // Only stores with exactly one field ready, not yet output and not already queued are added.
      if (s->outputDone || (s->outputReady[0] && s->outputReady[1]) || !(s->outputReady[0] || s->outputReady[1]))
        continue;
      if (std::find(outputQueue.begin(), outputQueue.end(), s) != outputQueue.end()) continue;
      auto it = outputQueue.begin();
      while (it != outputQueue.end() && ((*it)->idrPeriod < s->idrPeriod ||
                                         ((*it)->idrPeriod == s->idrPeriod && (*it)->poc0() <= s->poc0())))
        ++it;
      outputQueue.insert(it, s);
    }
  }
  // complete lets getNextOutput drain the queue without waiting on the reorder depth.
  complete = true;
}

int VDPictures::outputPending() {
  ScopedLock lock(&outputLock, true);
  return int(outputQueue.size());
}

VDFrameStore* VDPictures::getNextOutput() {
  ScopedLock lock(&outputLock, true);
  if (outputQueue.empty()) return nullptr;
  // Holds output while the queue size is at most the front store's reorder depth: with depth 2 the
  // front leaves once a third store is queued.
  if (int(outputQueue.size()) <= outputQueue.front()->reorderDepth && !complete) return nullptr;
  VDFrameStore* s = outputQueue.front();
  outputQueue.pop_front();
  return s;
}

void VDPictures::releaseOutput(VDFrameStore* store) {
  ScopedLock lock(&pictureLock, true);
  // Marks the store output, so it is freed once it also has no marks and no list uses.
  store->outputDone = true;
  if (std::find(stores.begin(), stores.end(), store) != stores.end()) freeIfUnused(store);
}
