// Helpers of the import tests: notification recorder, JPEG frame size, gathering and import runs, library checks.
#include "support/ImportTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <map>

#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/files/FileCopier.h"
#include "src/project/src/import/ImportManager.h"
#include "src/project/src/import/MediaManager.h"
#include "src/project/src/devices/OrraDevice.h"

namespace importtest {

Recorder::Recorder() {
  // The callback can run on whichever thread posts, so each append takes lock_, the same mutex
  // all() takes. It captures this, so the destructor must remove the observer before the members
  // go away.
  token_ = NotificationCenter::defaultCenter().addObserver("", [this](const Notification& n) {
    std::lock_guard<std::mutex> hold(lock_);
    seen_.emplace_back(n.name, n.userInfo);
  });
}

Recorder::~Recorder() { NotificationCenter::defaultCenter().removeObserver(token_); }

int Recorder::count(const QString& name) const { return int(all(name).size()); }

// A name that was never posted gives an empty map rather than a failure.
QVariantMap Recorder::last(const QString& name) const {
  auto found = all(name);
  return found.empty() ? QVariantMap() : found.back();
}

// Copies the matching infos in posting order while holding the lock, so callers can read the
// result without racing the observer.
std::vector<QVariantMap> Recorder::all(const QString& name) const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<QVariantMap> found;
  for (const auto& [n, info] : seen_)
    if (n == name) found.push_back(info);
  return found;
}

// Walks the JPEG segments after the two-byte start marker. Each segment is FF, a marker byte and a
// big-endian length that counts itself but not the marker, so the next segment starts at i + 2 +
// length.
QSize jpegSize(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray d = f.readAll();
  auto byte = [&](qsizetype i) { return i < d.size() ? int(static_cast<unsigned char>(d[i])) : -1; };
  // byte() answers -1 past the end, so a file that is empty or too short fails here too.
  if (byte(0) != 0xFF || byte(1) != 0xD8) return {};
  qsizetype i = 2;
  while (i + 4 < d.size()) {
    if (byte(i) != 0xFF) return {};
    int marker = byte(i + 1);
    int length = byte(i + 2) * 256 + byte(i + 3);
    // Frame headers are C0 to CF except C4, C8 and CC. After the length comes one precision byte,
    // then the height at i+5..6 and the width at i+7..8.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // Example: bytes 01 E0 02 80 at i+5..8 give height 480 and width 640, answered as QSize(640,
    // 480). The bound makes sure all four size bytes exist.
    if (frame && i + 8 < d.size()) return QSize(byte(i + 7) * 256 + byte(i + 8), byte(i + 5) * 256 + byte(i + 6));
    i += 2 + length;
  }
  return {};
}

// Imports write into the library's own Scratch folder, keep media visible and do not split events
// automatically.
void ImportTest::SetUp() {
  LibraryTest::SetUp();
  QDir().mkpath(scratch());
  UserDefaults& d = UserDefaults::standard();
  d.setString("ScratchDirectory", scratch());
  d.setBool("OrraImportHideMedia", false);
  d.setInteger("OrraImportAutoSplitEvents", 0);
}

// Only the candidate list of the gathering result is kept.
QList<std::shared_ptr<OrraMedia>> ImportTest::gather(const QStringList& paths, const std::shared_ptr<OrraDevice>& device,
                                                     bool batch) {
  GatherRequest request;
  request.paths = paths;
  request.batchMode = batch;
  request.device = device;
  return MediaManager::sharedMediaManager().determineMediaForImport(request).media;
}

// A new ImportManager is made for each call, and only the created events are answered.
QList<std::shared_ptr<OrraEvent>> ImportTest::import(const QList<std::shared_ptr<OrraMedia>>& media, const QString& name,
                                                     bool copy, bool device) {
  ImportRequest request;
  request.media = media;
  request.eventName = name;
  request.copyContent = copy;
  request.inDeviceImportMode = device;
  return ImportManager().importFiles(request).events;
}

void ImportTest::expectLibraryMatches(const QString& source, bool afterCrash) {
  std::multimap<QString, QString> sources;
  // The sources are keyed by file name, and a multimap keeps same-named files from different
  // subfolders side by side.
  for (QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    QString path = it.next();
    sources.emplace(QFileInfo(path).fileName(), path);
  }
  QString rows = cli(
      "SELECT m.pk, m.file_name, m.title, m.file_size, e.internal, e.external_base_location, e.pk, "
      "t.thumbnail_location FROM orra_media m JOIN orra_event e ON e.pk = m.event_id "
      "LEFT JOIN orra_thumbnail t ON m.orra_thumbnail = 'OrraThumbnail-' || t.pk");
  for (const QString& row : rows.split('\n', Qt::SkipEmptyParts)) {
    QStringList f = row.split('|');
    ASSERT_EQ(f.size(), 8) << row;
    QString file = f[4].toDouble() != 0 ? base() + "/Library/" + f[6] + '/' + f[1] : f[5] + '/' + f[1];
    ASSERT_TRUE(QFileInfo(file).isFile()) << file;
    EXPECT_EQ(QFileInfo(file).size(), qint64(f[3].toDouble())) << file;
    bool matched = false;
    // The candidates are looked up by the media title f[2], so the check relies on each title
    // equalling its source file's name.
    auto range = sources.equal_range(f[2]);
    for (auto it = range.first; it != range.second && !matched; ++it) matched = librarytest::sameBytes(file, it->second);
    EXPECT_TRUE(matched) << file << " equals no source named " << f[2];
    if (afterCrash) continue;
    // The poster path comes from the media pk, for example pk 7 gives "/7/7.jpg" below
    // Cache/Thumbnails.
    QString poster = QString("/%1/%1.jpg").arg(f[0]);
    EXPECT_EQ(f[7], poster) << row;
    EXPECT_TRUE(QFileInfo(base() + "/Cache/Thumbnails" + poster).isFile()) << poster;
  }
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_media WHERE event_id IS NULL OR event_id NOT IN (SELECT pk FROM orra_event)"),
            "0");
  if (afterCrash) return;
  // Hidden files are included in the walk so that a temporary name beginning with a dot is caught
  // as well.
  for (QDirIterator it(base() + "/Library", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
    QString path = it.next();
    EXPECT_FALSE(FileCopier::isTemporaryName(QFileInfo(path).fileName())) << path;
  }
}

}  // namespace importtest
