// The main road, headless: a card is mounted, recognised, gathered and imported (copied and in place).
#include <QDir>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QTimeZone>
#include <map>
#include <thread>

#include "platform/cocoa/NotificationCenter.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/devices/DeviceManager.h"
#include "src/project/src/files/FileCopier.h"
#include "src/project/src/import/ImportManager.h"
#include "src/project/src/import/ImportNotifications.h"
#include "src/project/src/import/MediaManager.h"
#include "src/project/src/devices/OrraDevice.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraThumbnail.h"
#include "src/project/src/posters/PosterImages.h"
#include "support/FakeVolumeSource.h"
#include "support/ImportTestSupport.h"
#include "support/LibraryTestSupport.h"
#include "support/TestMedia.h"

using importtest::Recorder;

// All setup comes from importtest::ImportTest; the tests below rely on its base, gather, import,
// cli and expectLibraryMatches helpers.
class ImportRoadTest : public importtest::ImportTest {};

// What ffprobe recorded of an AVCHD clip of tests/media.
std::map<std::string, std::string> ffprobeRecord(const std::string& clip) {
  std::map<std::string, std::string> values;
  // The recorded ffprobe output holds one key=value pair per line, with keys such as
  // streams.stream.0.width or format.duration.
  std::string text = testmedia::readText(testmedia::path("ts/avchd/" + clip + ".ffprobe.txt"));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline still counts: end becomes the text's size, and start then
    // moves past it, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) {
      std::string value = line.substr(eq + 1);
      // A value that begins with a quote loses its first and last character, so a quoted h264
      // becomes plain h264 and can be compared with the media's codec.
      if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
      // If a key appears twice, the later line wins.
      values[line.substr(0, eq)] = value;
    }
    start = end + 1;
  }
  return values;
}

TEST_F(ImportRoadTest, CardMountedGatheredAndImported) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  ASSERT_FALSE(card.isEmpty());
  // A second card made the same way is never imported; its bytes show what the imported card must
  // still hold afterwards.
  const QString pristine = librarytest::makeCard(base() + "/pristine", "CAM");

  // A card appears in the mount table.
  auto owned = std::make_unique<FakeVolumeSource>();
  owned->mount(31, card, "CAM");
  // The DeviceManager takes the fake source by move, so owned is empty from here on.
  DeviceManager devices(std::move(owned), nullptr);
  Recorder recorder;
  // checkVolumes finds the volume mounted above and must post exactly one insertion.
  devices.checkVolumes();
  ASSERT_EQ(recorder.count(DeviceManager::kDeviceInsertedNotification), 1);
  auto device = recorder.last(DeviceManager::kDeviceInsertedNotification)
                    .value(DeviceManager::kDevicesKey)
                    .value<OrraDevice::List>()
                    .first();
  ASSERT_TRUE(device);
  QStringList paths = device->processAVCHDStructure();
  // The recognised device must yield exactly two folders to gather.
  ASSERT_EQ(paths.size(), 2);

  // Gathering.
  MediaManager::MediaList candidates = gather(paths, device);
  QStringList names;
  for (const auto& m : candidates) names << QFileInfo(m->fileName()).fileName();
  // The two IMG_0001.JPG come from different DCIM folders on the card.
  EXPECT_EQ(names, QStringList({"00000.MTS", "00001.MTS", "IMG_0001.JPG", "IMG_0001.JPG", "MVI_0002.MOV"}));
  // Nothing is imported yet, so nothing can be hidden.
  EXPECT_EQ(recorder.last(FinishedMediaGatherForImportNotification).value("totalHiddenFileCount").toInt(), 0);
  // The STREAM folder: its count, then one step per clip.
  EXPECT_GE(recorder.count(ImportProgressNotification), 2 + 2);
  for (const auto& m : candidates) {
    QString name = QFileInfo(m->fileName()).fileName();
    SCOPED_TRACE(name.toStdString());
    // Gathering does not store candidates, so each one still has pk -1.
    EXPECT_EQ(m->pk(), -1);
    EXPECT_EQ(m->fileSize().toLongLong(), QFileInfo(m->fileName()).size());
    EXPECT_EQ(m->dateFilesystem(), QFileInfo(m->fileName()).lastModified());
    ASSERT_TRUE(m->orraThumbnail());
    // Clips are media type 1 with 270x152 thumbnails; pictures are type 2 and keep the card's
    // 320x240.
    if (name.endsWith(".MTS") || name.endsWith(".MOV")) {
      EXPECT_EQ(m->mediaType().toInt(), 1);
      EXPECT_EQ(importtest::jpegSize(m->orraThumbnail()->thumbnailLocation()), QSize(270, 152));
    } else {
      EXPECT_EQ(m->mediaType().toInt(), 2);
      EXPECT_EQ(m->resolutionX().toInt(), 320);
      EXPECT_EQ(m->resolutionY().toInt(), 240);
      EXPECT_EQ(m->imageType(), "JPG");
    }
  }
  // Stream information as ffprobe recorded it.
  const struct {
    int index;
    const char* clip;
  } clips[] = {{0, "avchd-720p5994-lpcm-6ch"}, {1, "avchd-1080p25-lpcm-2ch"}};
  for (const auto& c : clips) {
    SCOPED_TRACE(c.clip);
    auto record = ffprobeRecord(c.clip);
    auto& m = candidates[c.index];
    EXPECT_EQ(m->resolutionX().toString().toStdString(), record["streams.stream.0.width"]);
    EXPECT_EQ(m->resolutionY().toString().toStdString(), record["streams.stream.0.height"]);
    EXPECT_TRUE(m->videoCodec().toLower().startsWith(QString::fromStdString(record["streams.stream.0.codec_name"])))
        << m->videoCodec();
    // ffprobe gives seconds and the media stores milliseconds, so 10.01 s must read 10010, give or
    // take 100.
    EXPECT_NEAR(m->duration().toDouble(), std::stod(record["format.duration"]) * 1000, 100);
  }

  // Import, copied, one event per day of the device's clips.
  UserDefaults::standard().setInteger("OrraImportAutoSplitEvents", 2);
  auto events = import(candidates, "Holiday", true, true);
  // Splitting by day makes three events; the second and third take the name with _2 and _3 added.
  ASSERT_EQ(events.size(), 3);
  EXPECT_EQ(events[0]->title(), "Holiday");
  EXPECT_EQ(events[1]->title(), "Holiday_2");
  EXPECT_EQ(events[2]->title(), "Holiday_3");
  // 23:30 on 3 June in Paris is the 3rd's event.
  EXPECT_EQ(events[0]->dateFrom().toLocalTime().date(), QDate(2009, 6, 3));
  EXPECT_EQ(events[1]->dateFrom().toLocalTime().date(), QDate(2009, 6, 4));
  EXPECT_EQ(events[1]->medialist()->size(), 3);
  QStringList copied = QDir(events[1]->baseLocation()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  // The second IMG_0001.JPG meets a name already used in that event folder, so it is copied as
  // IMG_0001_2.JPG.
  EXPECT_EQ(copied, QStringList({"00001.MTS", "IMG_0001.JPG", "IMG_0001_2.JPG"}));
  expectLibraryMatches(card);
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_media"), "5");
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_event"), "3");
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_event_medialist"), "5");
  EXPECT_EQ(cli("SELECT internal FROM orra_event WHERE pk = 1"), "1.0");
  // The media's title keeps the name it had on the card, not the renamed copy.
  EXPECT_EQ(cli("SELECT DISTINCT title FROM orra_media WHERE file_name = 'IMG_0001_2.JPG'"), "IMG_0001.JPG");
  // The card is as it was.
  for (const char* f : {"AVCHD/BDMV/STREAM/00000.MTS", "DCIM/100CANON/IMG_0001.JPG", "DCIM/101CANON/IMG_0001.JPG"})
    EXPECT_TRUE(librarytest::sameBytes(card + "/" + f, pristine + "/" + f)) << f;

  // The same card again, left in place this time: one event for all.
  UserDefaults::standard().setInteger("OrraImportAutoSplitEvents", 0);
  candidates = gather(paths, device);
  ASSERT_EQ(candidates.size(), 5);
  auto inPlace = import(candidates, "Holiday", false, false);
  ASSERT_EQ(inPlace.size(), 1);
  // Holiday to Holiday_3 already exist, so the next free name is Holiday_4.
  EXPECT_EQ(inPlace[0]->title(), "Holiday_4");
  EXPECT_FALSE(inPlace[0]->isInternal());
  EXPECT_EQ(inPlace[0]->externalBaseLocation(), card);
  // The event's span runs from the first candidate's filesystem date to the last one's, in
  // gathering order.
  EXPECT_EQ(inPlace[0]->dateFrom(), candidates.first()->dateFilesystem());
  EXPECT_EQ(inPlace[0]->dateTo(), candidates.last()->dateFilesystem());
  // Each media is found in its own folder on the card.
  const OrraEvent::MediaList inPlaceMedia = inPlace[0]->medialist().value_or(OrraEvent::MediaList());
  EXPECT_EQ(inPlaceMedia.size(), 5);
  for (const auto& m : inPlaceMedia) {
    // reload reads the stored row again, so fullFileName is built from what the library saved and
    // not from the gathered object.
    m->reload();
    EXPECT_TRUE(QFileInfo(m->fullFileName()).isFile()) << m->fullFileName();
  }
  expectLibraryMatches(card);
  // Ten rows: five copied before and five left in place now.
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_media"), "10");
}

// With OrraImportHideMedia on, media already imported are left out and counted as hidden.
TEST_F(ImportRoadTest, ImportedMediaAreHiddenFromTheNextGathering) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  const QStringList paths{card + "/AVCHD/BDMV/STREAM"};
  UserDefaults::standard().setBool("OrraImportHideMedia", true);
  auto candidates = gather(paths, nullptr);
  ASSERT_EQ(candidates.size(), 2);
  import({candidates.first()}, "First", true, false);
  // The recorder starts after the first gathering, so last() reports the second gathering.
  Recorder recorder;
  candidates = gather(paths, nullptr);
  ASSERT_EQ(candidates.size(), 1);
  EXPECT_EQ(QFileInfo(candidates.first()->fileName()).fileName(), "00001.MTS");
  EXPECT_EQ(recorder.last(FinishedMediaGatherForImportNotification).value("totalHiddenFileCount").toInt(), 1);
  UserDefaults::standard().setBool("OrraImportHideMedia", false);
  // With hiding off, the imported clip is offered again beside the other.
  EXPECT_EQ(gather(paths, nullptr).size(), 2);
}

// The pictures of a folder are decoded ahead of the gathering, side by side:
// each candidate still has the poster size its own decoding gives, in the
// gathering's order; one already imported is not offered again.
TEST_F(ImportRoadTest, GatheredPicturesHaveThePosterSizeOfTheirOwnDecoding) {
  const QString folder = base() + "/card/DCIM/100KSTRN";
  QDir().mkpath(folder);
  // Three more pictures than hardware threads, so decodings must share workers and could finish
  // out of order.
  const int count = int(std::max(1u, std::thread::hardware_concurrency())) + 3;
  for (int n = 0; n < count; ++n) {
    // Odd n gives portrait 480x640 and even n gives 640 by 360+20n (n=2 is 640x400), so a size
    // paired with the wrong file shows.
    QImage photo(n % 2 ? 480 : 640, n % 2 ? 640 : 360 + 20 * n, QImage::Format_RGB32);
    photo.fill(QColor(40, 10 * n % 256, 200));
    ASSERT_TRUE(photo.save(folder + QString("/IMG_%1.JPG").arg(n, 4, 10, QChar('0')), "JPG", 90));
  }
  // A header that promises a picture whose data is cut short.
  QFile cut(folder + "/IMG_0000.JPG");
  ASSERT_TRUE(cut.open(QIODevice::ReadOnly));
  // The first 700 bytes hold the JPEG header but only the start of the picture data.
  const QByteArray head = cut.read(700);
  cut.close();
  QFile broken(folder + "/IMG_9999.JPG");
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write(head);
  broken.close();

  UserDefaults::standard().setBool("OrraImportHideMedia", true);
  auto first = gather({folder}, nullptr);
  // The cut picture is still offered, which makes count plus one.
  ASSERT_EQ(first.size(), count + 1);
  import({first.first()}, "First", true, false);
  auto candidates = gather({folder}, nullptr);
  ASSERT_EQ(candidates.size(), count);
  QStringList names;
  for (const auto& m : candidates) {
    names << QFileInfo(m->fileName()).fileName();
    // Each file is decoded again on its own, and its size is what the ahead-of-time decoding must
    // have matched.
    const QImage alone = PosterImages::generateThumbnail(QString(), m->fileName(), nullptr, false, "PICTURE");
    ASSERT_TRUE(m->orraThumbnail()) << names.last().toStdString();
    EXPECT_EQ(QSize(m->orraThumbnail()->resolutionX().toInt(), m->orraThumbnail()->resolutionY().toInt()),
              alone.size())
        << names.last().toStdString();
  }
  EXPECT_FALSE(names.contains(QFileInfo(first.first()->fileName()).fileName()));
}
