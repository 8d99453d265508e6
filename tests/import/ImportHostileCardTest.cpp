// Cards that try to lead the import astray: links out and in loops, FIFOs, unreadable and long names, equal names, interrupted imports.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/files/FileCopier.h"
#include "src/project/src/import/ImportJournal.h"
#include "src/project/src/import/ImportManager.h"
#include "src/project/src/import/ImportNotifications.h"
#include "src/project/src/import/MediaManager.h"
#include "src/project/src/devices/OrraDevice.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "support/ImportTestSupport.h"
#include "support/LibraryTestSupport.h"

using importtest::Recorder;

namespace {

// A small picture with a fixed modification time (seconds since 1970, UTC).
void writePicture(const QByteArray& path, QColor colour, long time) {
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(colour);
  QDir().mkpath(QFileInfo(QFile::decodeName(path)).path());
  // Saved under a plain name first: the path's bytes need not be valid text.
  const QString plain = QFileInfo(QFile::decodeName(path)).path() + "/.picture.jpg";
  ASSERT_TRUE(image.save(plain, "JPG"));
  ASSERT_EQ(::rename(QFile::encodeName(plain).constData(), path.constData()), 0);
  const struct timespec times[2] = {{time, 0}, {time, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
}

QByteArray bytes(const QString& path) { return QFile::encodeName(path); }

QStringList pairs(const QStringList& names, const QStringList& reasons) {
  QStringList out;
  for (qsizetype i = 0; i < names.size(); ++i) out << names[i] + " | " + reasons.value(i);
  out.sort();
  return out;
}

QStringList namesOf(const QList<std::shared_ptr<OrraMedia>>& media) {
  QStringList names;
  for (const auto& m : media) names << QFileInfo(m->fileName()).fileName();
  return names;
}

}  // namespace

class ImportHostileCardTest : public importtest::ImportTest {
 protected:
  const QString longName = QString(246, 'A') + ".JPG";

  // DCIM with two series; the first holds, beside two pictures, a link out of
  // the card, two links in a loop, a FIFO and a name that is no UTF-8; a link
  // to a folder outside sits beside the series.
  QString makeHostileCard() {
    const QString card = base() + "/card", outside = base() + "/outside";
    const QString series = card + "/DCIM/100XXXXX";
    writePicture(bytes(series + "/IMG_0001.JPG"), Qt::red, 1244102400);
    writePicture(bytes(series + '/' + longName), Qt::green, 1244102410);
    writePicture(bytes(card + "/DCIM/101XXXXX/IMG_0001.JPG"), Qt::blue, 1244102420);
    writePicture(bytes(series) + "/IMG_\xff\xfe.JPG", Qt::yellow, 1244102430);
    writePicture(bytes(outside + "/SECRET.JPG"), Qt::black, 1244102440);
    EXPECT_TRUE(QFile::link(outside + "/SECRET.JPG", series + "/SHADOW.MOV"));
    EXPECT_TRUE(QFile::link(series + "/L2.MOV", series + "/L1.MOV"));
    EXPECT_TRUE(QFile::link(series + "/L1.MOV", series + "/L2.MOV"));
    EXPECT_TRUE(QFile::link(outside, card + "/DCIM/102OUTSD"));
    EXPECT_EQ(::mkfifo(bytes(series + "/PIPE.JPG").constData(), 0644), 0);
    return card;
  }

  // Gathers and answers the candidates; left out the files left out, as "name | reason".
  QList<std::shared_ptr<OrraMedia>> gatherWithReasons(const QStringList& paths, QStringList* leftOut) {
    Recorder recorder;
    GatherRequest request;
    request.paths = paths;
    MediaManager::sharedMediaManager().determineMediaForImport(request);
    QVariantMap info = recorder.last(FinishedMediaGatherForImportNotification);
    if (info.isEmpty()) info = recorder.last(NoMediaAvailableForImportNotification);
    *leftOut = pairs(info.value(kNotImportedFilesKey).toStringList(),
                     info.value(kNotImportedReasonsKey).toStringList());
    return info.value("mediaList").value<QList<std::shared_ptr<OrraMedia>>>();
  }

  // Imports with the gathering's left-out files handed on; answers the failure list as "name | reason".
  QStringList importReporting(const QList<std::shared_ptr<OrraMedia>>& media, bool copy, const QStringList& leftOut) {
    QStringList names, reasons;
    for (const QString& pair : leftOut) {
      names << pair.section(" | ", 0, 0);
      reasons << pair.section(" | ", 1);
    }
    Recorder recorder;
    ImportRequest request;
    request.media = media;
    request.copyContent = copy;
    request.eventName = "Card";
    request.inDeviceImportMode = true;
    request.notImported = ImportFileResult::fromLists(names, reasons);
    ImportManager().importFiles(request);
    const QVariantMap failed = recorder.last(FailedImportNotification);
    return pairs(failed.value("failedFiles").toStringList(), failed.value("failureReasons").toStringList());
  }
};

// Every supported file of the card is imported or listed with why; nothing
// outside the card reaches the library, copies equal their sources and record
// their own size, and a second gathering with hiding on offers nothing.
TEST_F(ImportHostileCardTest, EveryFileIsImportedOrListedAndNothingLeavesTheCard) {
  const QString card = makeHostileCard();
  const QString unreadable = QFile::decodeName(QByteArray("IMG_\xff\xfe.JPG"));
  const QStringList expectedLeftOut = pairs(
      {"L1.MOV", "L2.MOV", "SHADOW.MOV", "PIPE.JPG", unreadable},
      {"reasonLinkSkipped", "reasonLinkSkipped", "reasonLinkSkipped", "reasonNotRegularFile", "reasonNameUnreadable"});
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copied" : "in place");
    UserDefaults::standard().setBool("OrraImportHideMedia", false);
    QStringList leftOut;
    auto candidates = gatherWithReasons({card + "/DCIM"}, &leftOut);
    EXPECT_EQ(namesOf(candidates), QStringList({"IMG_0001.JPG", longName, "IMG_0001.JPG"}));
    EXPECT_EQ(leftOut, expectedLeftOut);
    for (const auto& m : candidates) EXPECT_TRUE(m->fileName().startsWith(card + '/')) << m->fileName();

    EXPECT_EQ(importReporting(candidates, copy, leftOut), expectedLeftOut);
    const QString event = cli("SELECT MAX(pk) FROM orra_event");
    EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_media WHERE event_id = " + event), "3");
    EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_media WHERE file_name LIKE '%SECRET%' OR file_name LIKE '%SHADOW%'"), "0");
    expectLibraryMatches(card);
    if (copy) {
      EXPECT_EQ(QDir(base() + "/Library/" + event).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                QStringList({longName, "IMG_0001.JPG", "IMG_0001_2.JPG"}));
    }

    // The same card again: all three are known, the left-out ones listed again.
    UserDefaults::standard().setBool("OrraImportHideMedia", true);
    Recorder recorder;
    EXPECT_TRUE(gatherWithReasons({card + "/DCIM"}, &leftOut).isEmpty());
    EXPECT_EQ(recorder.count(NoMediaAvailableForImportNotification), 1);
    EXPECT_EQ(leftOut, expectedLeftOut);
  }
  EXPECT_EQ(cli("PRAGMA integrity_check"), "ok");
}

// Media saved before the place on the card was kept are still hidden: left
// in place (a path below the event's folder) or copied under a free variant
// of their name. Such a library gets the new column when first opened, and
// its rows read as before.
TEST_F(ImportHostileCardTest, MediaOfOlderLibrariesAreStillHidden) {
  QFile schema(librarytest::fixture("library-schema.txt"));
  ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
  const QString older = QString::fromUtf8(schema.readAll()).replace(", source_path TEXT", "");
  ASSERT_FALSE(older.contains("source_path"));
  reopen();
  QFile::remove(databasePath());
  cli(older);
  ASSERT_EQ(cli("SELECT COUNT(*) FROM pragma_table_info('orra_media') WHERE name = 'source_path'"), "0");

  const QString card = base() + "/card";
  writePicture(bytes(card + "/DCIM/100XXXXX/IMG_0001.JPG"), Qt::red, 1244102400);
  writePicture(bytes(card + "/DCIM/101XXXXX/IMG_0001.JPG"), Qt::blue, 1244102400);
  UserDefaults::standard().setBool("OrraImportHideMedia", true);
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copied" : "in place");
    QStringList leftOut;
    auto candidates = gatherWithReasons({card + "/DCIM"}, &leftOut);
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(cli("SELECT COUNT(*) FROM pragma_table_info('orra_media') WHERE name = 'source_path'"), "1");
    EXPECT_TRUE(importReporting(candidates, copy, {}).isEmpty());
    // As an older build stored them.
    cli("UPDATE orra_media SET source_path = NULL");
    reopen();
    EXPECT_TRUE(gatherWithReasons({card + "/DCIM"}, &leftOut).isEmpty());
    EXPECT_TRUE(leftOut.isEmpty());
    cli("DELETE FROM orra_media");
    reopen();
  }
  EXPECT_EQ(cli("PRAGMA integrity_check"), "ok");
}

// A file swapped for a link between the gathering and the import is not
// followed, copied or recorded; a card pulled before the copies leaves no
// empty event. Each is listed with why.
TEST_F(ImportHostileCardTest, FilesChangedAfterGatheringAreRefusedAndLeaveNoEmptyEvent) {
  const QString card = base() + "/card";
  writePicture(bytes(card + "/DCIM/100XXXXX/IMG_0001.JPG"), Qt::red, 1244102400);
  writePicture(bytes(card + "/DCIM/100XXXXX/IMG_0002.JPG"), Qt::green, 1244102410);
  writePicture(bytes(base() + "/outside/SECRET.JPG"), Qt::black, 1244102440);
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copied" : "in place");
    QStringList leftOut;
    auto candidates = gatherWithReasons({card + "/DCIM"}, &leftOut);
    ASSERT_EQ(candidates.size(), 2);
    const QString swapped = card + "/DCIM/100XXXXX/IMG_0002.JPG";
    const QString kept = swapped + ".kept";
    ASSERT_TRUE(QFile::rename(swapped, kept));
    ASSERT_TRUE(QFile::link(base() + "/outside/SECRET.JPG", swapped));
    EXPECT_EQ(importReporting(candidates, copy, {}), QStringList({"IMG_0002.JPG | reasonLinkSkipped"}));
    EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_media WHERE title = 'IMG_0002.JPG'"), "0");
    ASSERT_TRUE(QFile::remove(swapped));
    ASSERT_TRUE(QFile::rename(kept, swapped));
  }
  const QString events = cli("SELECT COUNT(*) FROM orra_event");
  ASSERT_EQ(events, "2");

  // The card is pulled once the candidates are shown.
  QStringList leftOut;
  auto candidates = gatherWithReasons({card + "/DCIM"}, &leftOut);
  ASSERT_EQ(candidates.size(), 2);
  ASSERT_TRUE(QDir(card).removeRecursively());
  EXPECT_EQ(importReporting(candidates, true, {}),
            QStringList({"IMG_0001.JPG | reasonCardRemoved", "IMG_0002.JPG | reasonCardRemoved"}));
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_event"), events);
  EXPECT_EQ(QDir(base() + "/Library").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

// What an import killed at the wrong moment leaves: parts, whole copies
// without a record, an event without media. The next import cleans exactly
// that and keeps what is not provably ours: a file the user put into an event
// folder, the copies that have records, folders without a journal.
TEST_F(ImportHostileCardTest, LeftoversOfAnInterruptedImportAreCleanedAndNothingElse) {
  const QString card = base() + "/card";
  writePicture(bytes(card + "/DCIM/100XXXXX/IMG_0001.JPG"), Qt::red, 1244102400);
  writePicture(bytes(card + "/DCIM/101XXXXX/IMG_0001.JPG"), Qt::blue, 1244102410);
  QStringList leftOut;
  auto candidates = gatherWithReasons({card + "/DCIM"}, &leftOut);
  ASSERT_EQ(candidates.size(), 2);
  EXPECT_TRUE(importReporting(candidates, true, {}).isEmpty());
  ASSERT_EQ(cli("SELECT COUNT(*) FROM orra_event"), "1");
  const QString done = base() + "/Library/1";
  // An import finished leaves no journal.
  EXPECT_FALSE(QFileInfo::exists(done + '/' + ImportJournal::kFileName));

  auto put = [](const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  };
  // Killed while copying into a second event: its row, a part, a whole copy
  // and its variant without records; the journal names them.
  auto event = OrraEvent::create();
  event->setTitle("Killed");
  event->setInternal(1);
  event->setPk(2);
  ASSERT_TRUE(event->save());
  const QString killed = base() + "/Library/2";
  {
    QDir().mkpath(killed);
    ImportJournal journal(killed);
    ASSERT_TRUE(journal.write({"MVI_0001.MOV", "IMG_0001.JPG"}));
  }
  put(killed + '/' + FileCopier::temporaryName("MVI_0001.MOV"), "half");
  put(killed + "/IMG_0001.JPG", "whole");
  put(killed + "/IMG_0001_2.JPG", "whole");
  // Killed before its row was saved: a folder with a journal only.
  {
    QDir().mkpath(base() + "/Library/3");
    ImportJournal journal(base() + "/Library/3");
    ASSERT_TRUE(journal.write({"IMG_0001.JPG"}));
  }
  // Not ours to remove: the user's file beside an interrupted import's copy,
  // a file named like a copy in a finished event, a file in a folder without journal.
  put(base() + "/Library/4/IMG_0001.JPG", "user");
  put(done + "/IMG_0001_3.JPG", "user");
  put(killed + "/NOTES.TXT", "user");
  // A part of an older build, in a finished event: ours by its name.
  put(done + "/.IMG_0009.JPG.kestrani-part", "half");

  // A live import of another process: its journal is locked, its folder left alone.
  const QString live = base() + "/Library/5";
  {
    QDir().mkpath(live);
    ImportJournal journal(live);
    ASSERT_TRUE(journal.write({"IMG_0001.JPG"}));
  }
  put(live + '/' + FileCopier::temporaryName("IMG_0001.JPG"), "half");
  put(live + "/IMG_0001.JPG", "whole");
  const int held = ::open(bytes(live + '/' + ImportJournal::kFileName).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  EXPECT_EQ(ImportJournal::cleanUp(), 5);  // two parts, two copies, one event
  EXPECT_EQ(QDir(live).entryList(QDir::Files | QDir::Hidden).size(), 3);
  ::close(held);
  // Once that import is gone, its folder is cleaned like the others.
  EXPECT_EQ(ImportJournal::cleanUp(), 2);
  EXPECT_FALSE(QFileInfo::exists(live));
  EXPECT_EQ(QDir(killed).entryList(QDir::Files | QDir::Hidden), QStringList({"NOTES.TXT"}));
  EXPECT_FALSE(QFileInfo::exists(base() + "/Library/3"));
  EXPECT_TRUE(QFileInfo::exists(base() + "/Library/4/IMG_0001.JPG"));
  EXPECT_EQ(QDir(done).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            QStringList({"IMG_0001.JPG", "IMG_0001_2.JPG", "IMG_0001_3.JPG"}));
  EXPECT_EQ(cli("SELECT pk FROM orra_event"), "1");
  expectLibraryMatches(card);

  // Cleaned again, nothing more goes.
  EXPECT_EQ(ImportJournal::cleanUp(), 0);
  // The next import runs the clean-up itself.
  put(killed + '/' + FileCopier::temporaryName("X.JPG"), "half");
  EXPECT_TRUE(importReporting(gatherWithReasons({card + "/DCIM"}, &leftOut), false, {}).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(killed + '/' + FileCopier::temporaryName("X.JPG")));
  EXPECT_EQ(cli("PRAGMA integrity_check"), "ok");
}

// Gathered from a device, places are kept relative to the card, so the card
// is known wherever it is mounted; a folder of the device that leads off it
// is not gathered.
TEST_F(ImportHostileCardTest, DeviceGatheringKeepsPlacesOnTheCardAndStaysOnIt) {
  const QString card = base() + "/card", away = base() + "/away";
  writePicture(bytes(card + "/DCIM/100XXXXX/IMG_0001.JPG"), Qt::red, 1244102400);
  writePicture(bytes(base() + "/outside/100OUT/SECRET.JPG"), Qt::black, 1244102440);
  writePicture(bytes(away + "/CARD/DCIM/100XXXXX/IMG_0001.JPG"), Qt::blue, 1244102500);
  ASSERT_TRUE(QFile::link(base() + "/outside", away + "/CARD/AVCHD"));
  auto device = std::make_shared<OrraDevice>();
  device->setMountable(true);

  device->setMountableVolumeName(card);
  auto candidates = gather({card + "/DCIM"}, device);
  ASSERT_EQ(candidates.size(), 1);
  EXPECT_EQ(candidates.first()->sourcePath(), "DCIM/100XXXXX/IMG_0001.JPG");

  device->setMountableVolumeName(away + "/CARD");
  Recorder recorder;
  candidates = gather({away + "/CARD/AVCHD", away + "/CARD/DCIM"}, device);
  ASSERT_EQ(candidates.size(), 1);
  EXPECT_EQ(candidates.first()->fileName(), away + "/CARD/DCIM/100XXXXX/IMG_0001.JPG");
  const QVariantMap info = recorder.last(FinishedMediaGatherForImportNotification);
  EXPECT_EQ(pairs(info.value(kNotImportedFilesKey).toStringList(),
                  info.value(kNotImportedReasonsKey).toStringList()),
            QStringList({"AVCHD | reasonLinkSkipped"}));
}
