// Tests: first CAVLC table lookups and the container's shared value from many threads at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "videotools/core/VDContainerBasic.h"
#include "videotools/core/VDParser.h"

// Two decoders that start their first CAVLC lookups at the same moment both
// see complete tables; containers share their value under one lock.
TEST(VDParserThreaded, FirstTableLookupsAndSharedValueFromManyThreads) {
  const unsigned char bits[] = {0x80, 0x00, 0xFF, 0xFF};  // coeff_token "1" for nC 0: no coefficients
  VDContainerBasic containers[2];
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        VDParser p(bits, sizeof bits, nullptr);
        int tc = -1, t1 = -1;
        p.coeffToken(0, &tc, &t1);
        if (tc != 0 || t1 != 0 || p.bitPos != 1) ++failures[t];
        if (coeffTokenTable(4)[13].bits != 7) ++failures[t];
        containers[i & 1].exchangeValue(0, containers[(i + 1) & 1].getValue(0) + 1);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << t;
}
