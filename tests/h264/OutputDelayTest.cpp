// Tests: the picture buffer holds back only as many frames as the sequence's reorder depth, in presentation order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "support/TestMedia.h"
#include "support/h264/H264TestUtil.h"
#include "videotools/h264/VDFilterNALU.h"
#include "videotools/h264/VDFrameStore.h"
#include "videotools/h264/VDPacketNALU.h"
#include "videotools/h264/VDPicture.h"
#include "videotools/h264/VDPictureSequencer.h"
#include "videotools/h264/VDPictures.h"

namespace {

// Clip, the reorder depth its sequence states (ffprobe's has_b_frames), frames.
class OutputDelay : public ::testing::TestWithParam<std::tuple<const char*, int, int>> {};

// The buffer is fed and drained the way a player would use it: after each finished picture, take()
// pulls every frame the buffer is ready to give up. The peak of `held` is therefore the number of
// frames it kept back for reordering, and that peak must equal the depth the clip's SPS states.
TEST_P(OutputDelay, FramesLeaveInOrderAfterTheReorderDepth) {
  const auto [clip, depth, frames] = GetParam();
  VDPictures dpb;
  // Starting below any key with a non-negative period and POC lets the first frame pass the strict
  // ordering check.
  std::pair<int, int> last{-1, -1};  // (IDR period, POC) of the last frame out
  int out = 0, held = 0, mostHeld = 0;
  const auto take = [&] {
    while (VDFrameStore* s = dpb.getNextOutput()) {
      // Keys compare by IDR period first and POC second, so a POC that restarts at an IDR still
      // counts as later. For example, (0, 48) < (1, 0).
      const std::pair<int, int> key{s->idrPeriod, s->poc0()};
      EXPECT_LT(last, key) << "frame " << out;
      last = key;
      ++out;
      --held;
      dpb.releaseOutput(s);
    }
  };
  // New pictures come from the buffer through the first callback. Each finished picture comes back
  // through the second callback and is queued for output there.
  VDPictureSequencer sequencer(
      dpb, nullptr, [&] { return dpb.createPicture(); },
      [&](VDPicture* picture) {
        // The picture's reference lists are released before it joins the output queue, so a held
        // frame keeps only its samples and order count.
        dpb.releaseReferenceLists(picture);
        dpb.addToOutput(picture);
        ++held;
        take();
        // The peak is taken after take(), so it counts only frames the buffer still withholds, not
        // frames it could release at once.
        mostHeld = std::max(mostHeld, held);
      });
  h264test::MemoryByteStream stream(testmedia::readFile(testmedia::path(clip)));
  std::unique_ptr<VDFilterNALU> reader(createNALReader(&stream, nullptr));
  VDPacketNALU unit;
  while (reader->getNextPacket(unit)) sequencer.add(unit);
  // end() finishes the last picture, so every frame reaches the buffer before the depth checks.
  sequencer.end();
  EXPECT_EQ(dpb.reorderDepth(), depth);
  EXPECT_EQ(mostHeld, depth);
  // Until the buffer is marked complete it keeps up to the reorder depth back. After setComplete
  // the final take() drains the rest, so `out` must reach the clip's frame count.
  dpb.setComplete();
  take();
  EXPECT_EQ(out, frames);
}

INSTANTIATE_TEST_SUITE_P(Clips, OutputDelay,
                         ::testing::Values(std::make_tuple("h264/p_cabac_ref4_640x360.264", 0, 20),
                                           std::make_tuple("h264/b_implicit_weight_320x240.264", 1, 20),
                                           std::make_tuple("h264/b_pyramid_cabac_640x360.264", 2, 25)));

}  // namespace
