// The converter companion's stand-in runs our conversion job on a thread of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "src/project/src/export/BackgroundConverter.h"
#include "support/LibraryTestSupport.h"
#include "support/TestMedia.h"

TEST(BackgroundConverterTest, ConvertsQueuedClipsWithoutReplacingFiles) {
  const QString dir = QString::fromStdString(testmedia::tempDir("converter"));
  const QString clip = dir + "/00001.MTS";
  ASSERT_TRUE(QFile::copy(QString::fromStdString(testmedia::path("ts/m2ts_320x240_short_ac3.m2ts")), clip));
  QDir().mkpath(dir + "/out");
  // A file of the user's under the output name stays as it is.
  QFile existing(dir + "/out/00001.m2ts");
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("mine");
  existing.close();

  BackgroundConverter converter;
  converter.setOutputLocation(dir + "/out");
  EXPECT_EQ(converter.add(clip), "Success");
  EXPECT_EQ(converter.add(dir + "/missing.MTS"), "Not Found");
  converter.convert();
  converter.waitUntilIdle();

  EXPECT_EQ(converter.converted(), QStringList{dir + "/out/00001_2.m2ts"});
  EXPECT_TRUE(converter.failed().isEmpty());
  EXPECT_GT(QFileInfo(dir + "/out/00001_2.m2ts").size(), 188 * 10);
  EXPECT_EQ(QFileInfo(dir + "/out/00001_2.m2ts").size() % 192, 0);
  QFile mine(dir + "/out/00001.m2ts");
  ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
  EXPECT_EQ(mine.readAll(), "mine");
  // The job's stream files beside the clip are gone, the clip is untouched.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"00001.MTS"});

  // A clip that is no movie fails alone.
  QFile bad(dir + "/bad.MTS");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(QByteArray(1000, 'x'));
  bad.close();
  EXPECT_EQ(converter.add(dir + "/bad.MTS"), "Success");
  converter.convert();
  converter.waitUntilIdle();
  EXPECT_EQ(converter.failed(), QStringList{dir + "/bad.MTS"});
  EXPECT_FALSE(QFileInfo::exists(dir + "/out/bad.m2ts"));
  QDir(dir).removeRecursively();
}
