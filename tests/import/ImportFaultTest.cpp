// Import faults: a disk that fills up mid-copy, too little room, a card pulled mid-gathering, a stale event folder.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <random>

#include "platform/cocoa/NotificationCenter.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/import/ImportManager.h"
#include "src/project/src/import/ImportNotifications.h"
#include "src/project/src/import/MediaManager.h"
#include "src/project/src/devices/OrraDevice.h"
#include "src/project/src/records/OrraThumbnail.h"
#include "src/project/src/store/RecordStore.h"
#include "src/project/src/store/StoredRecord.h"
#include "support/ImportTestSupport.h"
#include "support/TestMedia.h"

using importtest::Recorder;

namespace {

void writeRandomFile(const QString& path, qint64 size, unsigned seed) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  std::mt19937 random(seed);
  QByteArray block(1 << 16, '\0');
  for (qint64 done = 0; done < size; done += block.size()) {
    for (char& c : block) c = char(random());
    f.write(block.constData(), std::min<qint64>(block.size(), size - done));
  }
}

QStringList filesBelow(const QString& folder) {
  QStringList files;
  QDir dir(folder);
  for (const QFileInfo& i : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (i.isDir()) files += filesBelow(i.filePath());
    else files << i.fileName();
  }
  return files;
}

// A clip as the gathering offers it, without a poster.
std::shared_ptr<OrraMedia> gatheredClip(const QString& path) {
  auto m = OrraMedia::create();
  m->setFileName(path);
  m->setTitle(QFileInfo(path).fileName());
  m->setFileSize(QFileInfo(path).size());
  m->setDateFilesystem(QFileInfo(path).lastModified());
  m->setMediaType(1);
  return m;
}

}  // namespace

class ImportFaultTest : public importtest::ImportTest {};

// The library's disk fills up while a clip is copied (another writer takes
// the room): that clip is named in the failure, leaves no file and no row;
// the other clip is imported and the source is untouched.
TEST_F(ImportFaultTest, DiskFullMidCopyLosesNothing) {
  const QString source = base() + "/card/PRIVATE/AVCHD/BDMV/STREAM";
  writeRandomFile(source + "/00000.MTS", 40000, 1);
  writeRandomFile(source + "/00001.MTS", 3 << 20, 2);
  const QString before = QString::fromStdString(testmedia::md5Hex(
      testmedia::readFile((source + "/00001.MTS").toStdString()).data(), 3 << 20));

  // A small disk for the library's files where the machine allows it, else a file-size limit.
  const QString library = base() + "/Library";
  QDir().mkpath(library);
  bool mounted = ::mount("tmpfs", library.toLocal8Bit().constData(), "tmpfs", 0, "size=6m") == 0;
  struct rlimit oldLimit;
  ::getrlimit(RLIMIT_FSIZE, &oldLimit);
  auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
  QString filler = library + "/filler";
  NotificationCenter::Token token = 0;
  if (mounted) {
    // Once the big clip's copy has started, another writer takes the room left.
    token = NotificationCenter::defaultCenter().addObserver(ImportProgressNotification, [&](const Notification& n) {
      if (n.userInfo.value("bytesTotal").toLongLong() == (3 << 20) && !QFileInfo::exists(filler)) {
        QFile f(filler);
        if (f.open(QIODevice::WriteOnly)) {
          QByteArray block(1 << 16, 'f');
          while (f.write(block) == block.size()) {
          }
        }
      }
    });
  }
  auto candidates = gather({source}, nullptr);
  ASSERT_EQ(candidates.size(), 2);
  if (!mounted) {
    struct rlimit limit = {1 << 20, oldLimit.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  Recorder recorder;
  auto events = import(candidates, "Full", true, false);
  ::setrlimit(RLIMIT_FSIZE, &oldLimit);
  ::signal(SIGXFSZ, oldSignal);
  if (token) NotificationCenter::defaultCenter().removeObserver(token);
  QFile::remove(filler);

  ASSERT_EQ(recorder.count(FailedImportNotification), 1);
  EXPECT_EQ(recorder.last(FailedImportNotification).value("failedFiles").toStringList(),
            QStringList{"00001.MTS"});
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0]->medialist()->size(), 1);
  EXPECT_EQ(filesBelow(events[0]->baseLocation()), QStringList{"00000.MTS"});
  EXPECT_EQ(cli("SELECT file_name FROM orra_media"), "00000.MTS");
  EXPECT_EQ(QString::fromStdString(testmedia::md5Hex(
                testmedia::readFile((source + "/00001.MTS").toStdString()).data(), 3 << 20)),
            before);
  if (mounted) ::umount2(library.toLocal8Bit().constData(), MNT_DETACH);
}

// Too little room for the whole import: only the failure is posted, nothing is copied or saved.
TEST_F(ImportFaultTest, TooLittleRoomImportsNothing) {
  const QString source = base() + "/card/DCIM/100CANON";
  QDir().mkpath(source);
  QFile::copy(QString::fromStdString(testmedia::path("card/picture-a.jpg")), source + "/IMG_0001.JPG");
  auto candidates = gather({source}, nullptr);
  ASSERT_EQ(candidates.size(), 1);
  candidates[0]->setFileSize(qulonglong(1) << 60);
  Recorder recorder;
  EXPECT_TRUE(import(candidates, "Big", true, false).isEmpty());
  EXPECT_EQ(recorder.count(FailedImportNotification), 1);
  EXPECT_EQ(recorder.count(KestraniFinishedImportingNotification), 0);
  EXPECT_EQ(OrraMedia::countByCriteria(QString()), 0);
  EXPECT_EQ(OrraEvent::countByCriteria(QString()), 0);
  EXPECT_TRUE(filesBelow(base() + "/Library").isEmpty());
}

// A card pulled while it is gathered: the gathering ends and offers nothing.
TEST_F(ImportFaultTest, CardPulledMidGathering) {
  const QString card = librarytest::makeCard(base() + "/media", "CAM");
  auto device = std::make_shared<OrraDevice>();
  device->setMountableVolumeName(card);
  device->setMountable(true);
  QStringList paths = device->processAVCHDStructure();
  auto token = NotificationCenter::defaultCenter().addObserver(ImportProgressNotification, [&](const Notification& n) {
    if (n.userInfo.contains("processedCount")) QDir(card).removeRecursively();
  });
  Recorder recorder;
  EXPECT_TRUE(gather(paths, device).isEmpty());
  NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(recorder.count(NoMediaAvailableForImportNotification), 1);
  EXPECT_EQ(recorder.count(FinishedMediaGatherForImportNotification), 0);
}

// A folder left in the library by a deleted event is never adopted by a new one.
TEST_F(ImportFaultTest, NewEventFolderIsAlwaysFresh) {
  const QString source = base() + "/card/DCIM/100CANON";
  QDir().mkpath(source);
  QFile::copy(QString::fromStdString(testmedia::path("card/picture-b.jpg")), source + "/IMG_0002.JPG");
  QDir().mkpath(base() + "/Library/1");
  QFile stale(base() + "/Library/1/IMG_0002.JPG");
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("someone else's");
  stale.close();
  auto events = import(gather({source}, nullptr), "Fresh", true, false);
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0]->pk(), 2);
  EXPECT_EQ(filesBelow(base() + "/Library/2"), QStringList{"IMG_0002.JPG"});
  QFile again(base() + "/Library/1/IMG_0002.JPG");
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), QByteArray("someone else's"));
}

// A clip offered without a poster (none was made for it) is imported without a copy failure logged;
// one whose poster file went missing still is.
TEST_F(ImportFaultTest, PosterCopyFailureLoggedOnlyForAMissingPoster) {
  const QString source = base() + "/card/PRIVATE/AVCHD/BDMV/STREAM";
  writeRandomFile(source + "/00000.MTS", 4000, 3);
  writeRandomFile(source + "/00001.MTS", 4000, 4);
  QList<std::shared_ptr<OrraMedia>> media;
  for (const QString& name : {QString("00000.MTS"), QString("00001.MTS")}) media.append(gatheredClip(source + '/' + name));
  auto gone = OrraThumbnail::create();
  gone->setThumbnailLocation(base() + "/scratch-gone/1/1.jpg");
  media[1]->setOrraThumbnail(gone);
  testing::internal::CaptureStderr();
  auto events = import(media, "NoPosters", true, false);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(filesBelow(base() + "/Library/1").size(), 2);
  std::size_t failures = 0;
  for (std::size_t at = log.find("ERROR COPYING"); at != std::string::npos; at = log.find("ERROR COPYING", at + 1))
    ++failures;
  EXPECT_EQ(failures, 1u) << log;
  EXPECT_NE(log.find("scratch-gone/1/1.jpg"), std::string::npos);
}

// The records of an import are saved together; one that the library refuses
// fails alone, reported once, and the others are still imported.
TEST_F(ImportFaultTest, AMediaTheLibraryRefusesFailsAlone) {
  const QString source = base() + "/card/PRIVATE/AVCHD/BDMV/STREAM";
  QList<std::shared_ptr<OrraMedia>> media;
  for (int n = 0; n < 3; ++n) {
    const QString name = QString("%1.MTS").arg(n, 5, 10, QChar('0'));
    writeRandomFile(source + '/' + name, 4000, unsigned(10 + n));
    media.append(gatheredClip(source + '/' + name));
  }
  StoredRecord::tableCheck(OrraMedia::staticClass());
  cli("CREATE TRIGGER refuse BEFORE INSERT ON orra_media WHEN NEW.file_name = '00001.MTS' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  int writeFailures = 0;
  RecordStore::sharedManager().setWriteFailureHandler([&] { ++writeFailures; });
  Recorder recorder;
  auto events = import(media, "Refused", true, false);
  RecordStore::sharedManager().setWriteFailureHandler(nullptr);
  cli("DROP TRIGGER refuse;");

  EXPECT_EQ(writeFailures, 1);
  ASSERT_EQ(recorder.count(FailedImportNotification), 1);
  EXPECT_EQ(recorder.last(FailedImportNotification).value("failedFiles").toStringList(),
            QStringList{"00001.MTS"});
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0]->medialist()->size(), 2);
  EXPECT_EQ(cli("SELECT file_name FROM orra_media ORDER BY file_name"), "00000.MTS\n00002.MTS");
  const auto imported = events[0]->medialist().value_or(OrraEvent::MediaList());
  for (const auto& m : imported) {
    ASSERT_TRUE(m->orraThumbnail());
    EXPECT_EQ(m->orraThumbnail()->thumbnailLocation(), QString("/%1/%1.jpg").arg(m->pk()));
  }
}
