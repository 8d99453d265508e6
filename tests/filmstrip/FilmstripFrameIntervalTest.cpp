// The filmstrip frame-count rule against a table of worked cases.
#include "src/project/src/filmstrip/FilmstripFrameInterval.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct RuleCase {
  int density;
  int durationMs;
  int maxCount;
  int count;
  int interval;
};

TEST(FilmstripFrameInterval, CountAndIntervalFollowTheLogarithmOfTheDuration) {
  const RuleCase cases[] = {
      {0, 1000, 50, 2, 500},
      {0, 10000, 50, 6, 1666},
      {0, 60000, 50, 11, 5454},
      {0, 600000, 50, 16, 37500},
      {0, 3600000, 50, 21, 171428},
      {5, 1500, 50, 3, 500},
      {10, 60000, 50, 22, 2727},
      {20, 600000, 50, 50, 12000},   // capped
      {30, 600000, 0, 67, 8955},     // no cap without a positive maxCount
      {0, 0, 50, 2, 0},              // ln(0) = -inf: the floor of 2
      {0, 500, 50, 2, 250},          // under a second the logarithm is negative
      {100, 3600000, 50, 50, 72000}, // long clip, high density
      {0, 1499, 50, 2, 749},         // just below 1.5 s: c < 2
  };
  for (const RuleCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "density " << k.density << ", " << k.durationMs << " ms, max "
                                    << k.maxCount);
    int count = -1;
    EXPECT_EQ(filmstripFrameInterval(k.density, k.durationMs, k.maxCount, &count), k.interval);
    EXPECT_EQ(count, k.count);
    // The count pointer is optional and changes nothing of the result.
    EXPECT_EQ(filmstripFrameInterval(k.density, k.durationMs, k.maxCount, nullptr), k.interval);
  }
}

TEST(FilmstripFrameInterval, InputsOutsideTheRuleStillGiveAUsableCount) {
  // A negative duration makes the logarithm NaN; the count stays 2, never 0.
  int count = 0;
  EXPECT_EQ(filmstripFrameInterval(0, -4000, 50, &count), -2000);
  EXPECT_EQ(count, 2);
  // A density below -10 turns -inf into +inf: the cap holds, and without a cap
  // the count stops at the largest int.
  EXPECT_EQ(filmstripFrameInterval(-20, 0, 50, &count), 0);
  EXPECT_EQ(count, 50);
  EXPECT_EQ(filmstripFrameInterval(-20, 0, 0, &count), 0);
  EXPECT_EQ(count, INT_MAX);
}

}  // namespace
