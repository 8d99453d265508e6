// The reference comparison: pairing in arrival order, tolerance per kind of block, the dump of a
// difference, blocks left unpaired at a picture start, and the two sources kept in step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/TestMedia.h"
#include "support/h264/H264TestUtil.h"
#include "videotools/core/VDException.h"
#include "videotools/h264/refdecoder/VDReferenceCheck.h"

namespace {

// Allocates through newRefBlock and sets every sample of the w x h block to value. The caller
// deletes the block or hands it to addBlock.
RefBlock* filled(int type, int mb, int w, int h, int size, unsigned value) {
  RefBlock* b = newRefBlock(type, mb, w, h, size);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->setSample(x, y, value);
  return b;
}

// The first source to announce a picture waits for the other: announce `first` on a thread of
// its own, then the other source here.
void startBoth(VDReferenceCheck& check, int picture, int first = 0) {
  // The 2 ms sleep makes the thread's source usually announce first. The join comes after the
  // second announcement, which the waiting source needs before it can return.
  std::thread waiting([&] { check.startPicture(first, picture); });
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  check.startPicture(1 - first, picture);
  waiting.join();
}

// An enabled checker that logs to compare.txt in a temporary folder of its own per tag, so tests
// do not read each other's logs.
struct Check {
  VDReferenceCheck check;
  std::string path;
  explicit Check(const std::string& tag) {
    path = testmedia::tempDir(tag) + "/compare.txt";
    check.setLogPath(path);
    check.setEnabled(true);
  }
  std::string text() {
    check.setLogPath(path);  // closes (and so flushes) the log
    return testmedia::readText(path);
  }
};

// Sample sizes of 1, 2 and 4 bytes each store and read back. A coordinate outside the 4 x 2 block
// is ignored on write and reads as 0.
TEST(RefBlock, SamplesOfEachSizeAndOutsideTheBlock) {
  for (int size : {1, 2, 4}) {
    RefBlock b;
    b.init(0, 3, 4, 2, size);
    EXPECT_EQ(b.getSample(3, 1), 0u);
    b.setSample(3, 1, 200);
    b.setSample(0, 0, 7);
    EXPECT_EQ(b.getSample(3, 1), 200u) << size;
    EXPECT_EQ(b.getSample(0, 0), 7u);
    b.setSample(4, 0, 9);  // outside: nothing stored, nothing read
    b.setSample(-1, 0, 9);
    EXPECT_EQ(b.getSample(4, 0), 0u);
    EXPECT_EQ(b.getSample(0, 2), 0u);
  }
  // Size 3 stores nothing: the sample written reads back as 0.
  RefBlock odd;
  odd.init(0, 0, 2, 2, 3);
  odd.setSample(1, 1, 5);
  EXPECT_EQ(odd.getSample(1, 1), 0u);
  RefBlock big;
  // A block that is too large, or one with a negative width, is refused with VDException.
  EXPECT_THROW(big.init(0, 0, 100000, 100000, 1), VDException);
  EXPECT_THROW(big.init(0, 0, -1, 4, 1), VDException);
}

// The reference block always sits at macroblock 7. The mine fields give the other block its own
// type, macroblock and shape, so any one of them differing is enough to fail the match.
struct CompareCase {
  const char* what;
  int type, width, height, size;
  int mineType, mineMb, mineWidth, mineHeight, mineSize;
  unsigned reference, mine;  // every sample; mine's sample (1, 1) differs by `delta`
  int delta;
  bool match;
};

class CompareBlocks : public ::testing::TestWithParam<CompareCase> {};

// compareBlocks must agree with match, and the log holds the difference line exactly when it does
// not match.
TEST_P(CompareBlocks, ToleranceAndShape) {
  const CompareCase& c = GetParam();
  Check k("refcheck_compare");
  RefBlock* a = filled(c.type, 7, c.width, c.height, c.size, c.reference);
  RefBlock* b = filled(c.mineType, c.mineMb, c.mineWidth, c.mineHeight, c.mineSize, c.mine);
  b->setSample(1, 1, c.mine + c.delta);
  EXPECT_EQ(k.check.compareBlocks(a, b), c.match) << c.what;
  const std::string log = k.text();
  EXPECT_EQ(log.find("Source Differs to Reference") != std::string::npos, !c.match) << c.what << "\n" << log;
  delete a;
  delete b;
}

// Tolerances by type, as the cases show: predeblocked luma 5, Cb and Cr 1, deblocked 100, scaling
// and reference lists 0. A different width, height, sample size, macroblock or type fails even
// with equal samples.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareBlocks,
    ::testing::Values(
        CompareCase{"predeblocked luma within 5", 0, 16, 16, 1, 0, 7, 16, 16, 1, 100, 100, 5, true},
        CompareCase{"predeblocked luma off by 6", 0, 16, 16, 1, 0, 7, 16, 16, 1, 100, 100, 6, false},
        CompareCase{"predeblocked luma off by -6", 0, 16, 16, 1, 0, 7, 16, 16, 1, 100, 100, -6, false},
        CompareCase{"predeblocked Cb within 1", 1, 8, 8, 1, 1, 7, 8, 8, 1, 50, 50, 1, true},
        CompareCase{"predeblocked Cr off by 2", 2, 8, 8, 1, 2, 7, 8, 8, 1, 50, 50, 2, false},
        CompareCase{"deblocked luma within 100", 3, 16, 16, 1, 3, 7, 16, 16, 1, 10, 10, 100, true},
        CompareCase{"deblocked Cr off by 101", 5, 8, 8, 2, 5, 7, 8, 8, 2, 10, 10, 101, false},
        CompareCase{"scaling list exact", 6, 16, 1, 1, 6, 7, 16, 1, 1, 16, 16, 0, true},
        CompareCase{"scaling list off by 1", 6, 4, 4, 1, 6, 7, 4, 4, 1, 16, 16, 1, false},
        CompareCase{"reference list off by 1", 7, 4, 2, 4, 7, 7, 4, 2, 4, 1000, 1000, 1, false},
        CompareCase{"other width", 0, 16, 16, 1, 0, 7, 8, 16, 1, 0, 0, 0, false},
        CompareCase{"other height", 0, 16, 16, 1, 0, 7, 16, 8, 1, 0, 0, 0, false},
        CompareCase{"other sample size", 0, 4, 4, 1, 0, 7, 4, 4, 2, 0, 0, 0, false},
        CompareCase{"other macroblock", 0, 4, 4, 1, 0, 8, 4, 4, 1, 0, 0, 0, false},
        CompareCase{"other type", 0, 4, 4, 1, 3, 7, 4, 4, 1, 0, 0, 0, false}));

// Source 0's block waits unpaired, so addBlock returns true. Source 1's block pairs with it and
// differs by 128 at (2, 1), beyond Cb's tolerance of 1, so it returns false and both dumps are
// logged, one row per line.
TEST(ReferenceCheck, DifferenceIsLoggedWithBothDumps) {
  Check k("refcheck_dump");
  startBoth(k.check, 4);
  RefBlock* ref = newRefBlock(1, 12, 3, 2, 1);
  RefBlock* mine = newRefBlock(1, 12, 3, 2, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      ref->setSample(x, y, unsigned(10 * y + x));
      mine->setSample(x, y, unsigned(10 * y + x));
    }
  mine->setSample(2, 1, 140);
  EXPECT_TRUE(k.check.addBlock(0, 0, ref));
  EXPECT_FALSE(k.check.addBlock(1, 0, mine));
  EXPECT_EQ(k.text(),
            "Starting Picture 4\n"
            "Source Differs to Reference in Picture 4, MacroBlock 12\n"
            "Reference\n"
            "MACROBLOCK(12) - Predeblock Cb (Samples=1)\n"
            " 0:   0   1   2 \n"
            " 1:  10  11  12 \n"
            "Me\n"
            "MACROBLOCK(12) - Predeblock Cb (Samples=1)\n"
            " 0:   0   1   2 \n"
            " 1:  10  11 140 \n");
}

// No picture is announced here, yet blocks are still taken and paired. Source 0's luma of 92
// matches 90 within 5, but its last, 80 against 91, is off by 11, so only macroblock 1 is logged.
TEST(ReferenceCheck, PairsInArrivalOrderPerType) {
  Check k("refcheck_pairs");
  // Source 1 hands in luma then Cb; source 0 Cb then luma: each pairs with its own kind.
  EXPECT_TRUE(k.check.addBlock(1, 0, filled(0, 0, 4, 4, 1, 90)));
  EXPECT_TRUE(k.check.addBlock(1, 0, filled(1, 0, 2, 2, 1, 30)));
  EXPECT_TRUE(k.check.addBlock(1, 0, filled(0, 1, 4, 4, 1, 91)));
  EXPECT_TRUE(k.check.addBlock(0, 0, filled(1, 0, 2, 2, 1, 30)));
  EXPECT_TRUE(k.check.addBlock(0, 0, filled(0, 0, 4, 4, 1, 92)));
  EXPECT_FALSE(k.check.addBlock(0, 0, filled(0, 1, 4, 4, 1, 80)));  // pairs with source 1's second luma
  const std::string log = k.text();
  EXPECT_NE(log.find("MacroBlock 1\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("MacroBlock 0\n"), std::string::npos) << log;
}

TEST(ReferenceCheck, UnpairedBlocksAreReportedAtTheNextPicture) {
  Check k("refcheck_extra");
  // At the next picture start each kind left unpaired is named once, with the two reference list
  // blocks on a single line, before the picture is announced. Source 1 announces first this time.
  startBoth(k.check, 1);
  EXPECT_TRUE(k.check.addBlock(0, 0, filled(3, 0, 4, 4, 1, 0)));
  EXPECT_TRUE(k.check.addBlock(1, 0, filled(7, 0, 4, 1, 4, 0)));
  EXPECT_TRUE(k.check.addBlock(1, 0, filled(7, 1, 4, 1, 4, 0)));
  startBoth(k.check, 2, 1);
  EXPECT_EQ(k.text(),
            "Starting Picture 1\n"
            "Extra Blocks Found Deblocked Luma\n"
            "Extra Blocks Found Reference List\n"
            "Starting Picture 2\n");
  // The discarded blocks do not pair with the next picture's.
  Check again("refcheck_extra2");
  // A block handed in before any picture start is dropped at the first start. Source 1's block
  // afterwards therefore finds no partner, and addBlock returns true.
  EXPECT_TRUE(again.check.addBlock(0, 0, filled(3, 0, 4, 4, 1, 0)));
  startBoth(again.check, 1);
  EXPECT_TRUE(again.check.addBlock(1, 0, filled(3, 0, 4, 4, 1, 50)));
  EXPECT_EQ(again.text(), "Extra Blocks Found Deblocked Luma\nStarting Picture 1\n");
}

// While not enabled, startPicture does not wait for a second source, differing blocks both return
// true, and no log file is made.
TEST(ReferenceCheck, SwitchedOffItTakesBlocksAndLogsNothing) {
  VDReferenceCheck check;
  const std::string path = testmedia::tempDir("refcheck_off") + "/compare.txt";
  check.setLogPath(path);
  check.startPicture(0, 1);  // returns at once: no second source needed
  EXPECT_TRUE(check.addBlock(0, 0, filled(0, 0, 4, 4, 1, 0)));
  EXPECT_TRUE(check.addBlock(1, 0, filled(0, 0, 4, 4, 1, 200)));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ReferenceCheck, LogPathDefaultsToTheTemporaryFolderAndFailsClearly) {
  VDReferenceCheck check;
  EXPECT_EQ(check.getLogPath(), (std::filesystem::temp_directory_path() / "compare.txt").string());
  // The folder does not exist, so opening the log fails.
  check.setLogPath(testmedia::tempDir("refcheck_bad") + "/missing/compare.txt");
  check.setEnabled(true);
  // Whichever source comes second writes the log line and gets the error.
  std::atomic<int> errors{0};
  auto announce = [&](int source) {
    try {
      check.startPicture(source, 1);
    } catch (const VDException& e) {
      EXPECT_STREQ(e.getText(), "Cannot open comparison log");
      ++errors;
    }
  };
  // There is no sleep here, so either source may come second, and the count must be 1 either way.
  std::thread waiting(announce, 0);
  announce(1);
  waiting.join();
  EXPECT_EQ(errors, 1);
}

TEST(ReferenceCheckThreaded, TwoDecodersStayInStepPictureByPicture) {
  Check k("refcheck_threads");
  // Both threads hand in identical luma blocks (value p + mb) for 20 pictures, so every pair
  // matches and no block is left over.
  constexpr int kPictures = 20;
  bool results[2] = {true, true};
  // Each thread writes only its own results slot. addBlock comes before && so that it is still
  // called after a false result.
  auto decoder = [&](int source) {
    for (int p = 0; p < kPictures; ++p) {
      k.check.startPicture(source, p);
      for (int mb = 0; mb < 4; ++mb)
        results[source] = k.check.addBlock(source, 0, filled(0, mb, 16, 16, 1, unsigned(p + mb))) && results[source];
    }
  };
  std::thread a(decoder, 0), b(decoder, 1);
  a.join();
  b.join();
  k.check.setEnabled(false);
  EXPECT_TRUE(results[0] && results[1]);
  const std::string log = k.text();
  EXPECT_EQ(log.find("Extra"), std::string::npos) << log;
  EXPECT_EQ(log.find("Differs"), std::string::npos) << log;
  // Picture 19 is the last one announced, so its line shows that the run reached the end.
  EXPECT_NE(log.find("Starting Picture 19\n"), std::string::npos);
}

}  // namespace
