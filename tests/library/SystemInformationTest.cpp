// Tests the system version comparisons and processor texts.
#include <gtest/gtest.h>

#include "src/project/src/base/SystemInformation.h"

TEST(SystemInformationTest, VersionTests) {
  // Each case pairs a version with the expected answers for the thresholds 4 and 5.
  struct Case {
    SystemInformation::Version v;
    bool at105, at106;
  };
  for (const Case& c : std::initializer_list<Case>{{{10, 6, 0}, true, true},
                                                   {{10, 5, 8}, true, false},
                                                   {{10, 4, 0}, false, false},
                                                   {{11, 0, 0}, true, true},
                                                   {{9, 9, 0}, false, false}}) {
    // The second argument is a minor number under major 10: 10.5.8 passes 4 but not 5, 11.0.0
    // passes both because its major is higher, and 9.9.0 passes neither despite its minor of 9.
    EXPECT_EQ(SystemInformation::versionAtLeast(c.v, 4), c.at105);
    EXPECT_EQ(SystemInformation::versionAtLeast(c.v, 5), c.at106);
  }
  // A version that cannot be read counts as 10.4.0.
  SystemInformation::setVersionSource([](SystemInformation::Version&) { return false; });
  // The version source is shared static state, so it is put back before the test ends.
  EXPECT_FALSE(SystemInformation::isOSVersion105OrLater());
  EXPECT_FALSE(SystemInformation::isOSVersion106OrLater());
  // A null source restores the default reader, and the test then expects the host itself to count
  // as 10.6 or later.
  SystemInformation::setVersionSource(nullptr);
  EXPECT_TRUE(SystemInformation::isOSVersion105OrLater());
  EXPECT_TRUE(SystemInformation::isOSVersion106OrLater());
}

TEST(SystemInformationTest, ProcessorTextsAndLine) {
  // Name and variant are joined as they are, so a variant that adds no text leaves the name alone.
  EXPECT_EQ(SystemInformation::processorName(7) + SystemInformation::processorVariant(7, 4), "Intel");
  EXPECT_EQ(SystemInformation::processorName(18) + SystemInformation::processorVariant(18, 10), "PowerPC G4");
  EXPECT_EQ(SystemInformation::processorVariant(18, 42), " Other");
  EXPECT_EQ(SystemInformation::processorName(3), "Unknown CPU");
  // A negative type reads differently from an unlisted positive one, which gives "Unknown CPU".
  EXPECT_EQ(SystemInformation::processorName(-1) + SystemInformation::processorVariant(-1, 0), "an Unknown Processor");
  // The version parts are joined with dots after "v", the empty variant adds nothing, and the
  // speed and memory are printed as given.
  EXPECT_EQ(SystemInformation::informationLine("Linux", {6, 1, 0}, "Intel", "", 8, 2400, 16000),
            "*** Linux v6.1.0 on Intel, with 8 CPU(s) running at 2400 MHz and 16000 MB of ram.");
  // The count is read first so that cpuCount reports the host, which has at least one processor.
  SystemInformation::readCpuCount();
  EXPECT_GE(SystemInformation::cpuCount(), 1);
  SystemInformation::logSystemInformation();
  EXPECT_EQ(SystemInformation::applicationName(), "Kestrani");
}
