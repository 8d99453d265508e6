// The flat interface's process-wide values seen from several threads at once.
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>

#include "videotools/flat/VDFlatInterface.h"

TEST(FlatInterfaceThreaded, EachThreadKeepsItsOwnLastError) {
  setLastError("main thread's");
  // 600 characters between the prefix and the extension, a name the reader refuses as too long.
  const std::string longName = "/tmp/" + std::string(600, 'n') + ".mts";
  std::barrier bothFailed(2);
  std::string seen[2];
  auto fail = [&](int i, const char* name) {
    for (int round = 0; round < 50; ++round) {
      EXPECT_EQ(videoReaderOpen(name, nullptr), nullptr);
      // A second process-wide value written from both threads between opens; it is reset to -1
      // after the join.
      setDecodeFrameLimit(round);
      // The first wait ensures both threads have failed before either reads its text; the second
      // stops a thread from failing again before the other has read.
      bothFailed.arrive_and_wait();
      seen[i] = getLastError();
      bothFailed.arrive_and_wait();
    }
  };
  std::thread a(fail, 0, "/nowhere/clip.xyz");
  std::thread b(fail, 1, longName.c_str());
  a.join();
  b.join();
  setDecodeFrameLimit(-1);
  EXPECT_EQ(seen[0], "Unknown File Type");
  EXPECT_EQ(seen[1], "File Name Too Long");
  EXPECT_STREQ(getLastError(), "main thread's");
  setLastError(nullptr);
}
