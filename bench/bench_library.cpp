// Library load: a library of 10,000 media in 500 events and 50 projects is
// opened and every event loaded with its media (and their thumbnails)
// through the persistence layer, beside a plain SQLite query of the same
// rows on the same file, in one run.
//   bench_library              make a library in a temporary folder and time it
//   bench_library --make DIR   only make the library under the base folder DIR
//   bench_library --load DIR   only load it through the layer
#include <sqlite3.h>
#include <stdlib.h>

#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <cstring>

#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/DatabaseManager.h"
#include "src/project/src/OrraEvent.h"
#include "src/project/src/OrraProject.h"
#include "src/project/src/RecordStore.h"

namespace {

constexpr int kEvents = 500;
constexpr int kMediaPerEvent = 20;
constexpr int kProjects = 50;
constexpr int kMediaPerProject = 20;

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

void text(sqlite3_stmt* s, int i, const QString& v) {
  QByteArray b = v.toUtf8();
  sqlite3_bind_text(s, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

// The rows go in with plain SQL in one transaction, in the layer's forms.
void makeLibrary(const QString& base) {
  QDir().mkpath(base + "/Database");
  UserDefaults::standard().setString("BaseDirectory", base);
  RecordStore::sharedManager().forgetDatabaseFilepath();
  DatabaseManager manager;
  if (!manager.initDatabase()) std::exit(1);
  OrraProject::count();
  OrraEvent::count();
  RecordStore::sharedManager().forgetDatabaseFilepath();
  sqlite3* db = nullptr;
  QString path = base + "/Database/" + DatabaseManager::libraryFileName();
  check(sqlite3_open(path.toUtf8().constData(), &db), db, "open");
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt *event, *media, *thumb, *link, *project, *plink;
  sqlite3_prepare_v2(db,
                     "INSERT INTO orra_event (pk, external_base_location, internal, title, poster_thumbnail_id, "
                     "description, date_to, date_from, date_created) VALUES (?1, NULL, '1', ?2, ?3, ?4, ?5, ?6, ?6)",
                     -1, &event, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO orra_media (pk, event_id, audio_type, image_type, resolution_y, resolution_x, "
                     "video_codec, thumbnail_density, interlaced, fps, duration, audio_codec, title, orra_thumbnail, "
                     "media_type, file_size, file_name, description, date_meta_data, date_filesystem, date_added) "
                     "VALUES (?1, ?2, NULL, NULL, '1080', '1920', 'H.264', '3', '1', '25', ?3, 'AC-3', ?4, ?5, '1', "
                     "?6, ?7, NULL, NULL, ?8, ?8)",
                     -1, &media, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO orra_thumbnail (pk, thumbnail_location, resolution_x, resolution_y, timestamp) "
                     "VALUES (?1, ?2, '270', '152', NULL)",
                     -1, &thumb, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO orra_event_medialist (parent_pk, array_index, fk, fk_table_name) VALUES (?1, ?2, "
                     "?3, 'orra_media')",
                     -1, &link, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO orra_project (pk, title, poster_thumbnail_id, date_created, description) VALUES "
                     "(?1, ?2, ?3, '2009-08-01 10:00:00.0000', NULL)",
                     -1, &project, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO orra_project_medialist (parent_pk, array_index, fk, fk_table_name) VALUES (?1, ?2, "
                     "?3, 'orra_media')",
                     -1, &plink, nullptr);
  int mediaPk = 0;
  for (int e = 1; e <= kEvents; ++e) {
    QString date = QString("2009-%1-%2 12:00:00.0000").arg(1 + e % 12, 2, 10, QChar('0')).arg(1 + e % 28, 2, 10, QChar('0'));
    for (int i = 0; i < kMediaPerEvent; ++i) {
      ++mediaPk;
      sqlite3_bind_int(thumb, 1, mediaPk);
      text(thumb, 2, QString("/%1/%1.jpg").arg(mediaPk));
      check(sqlite3_step(thumb), db, "thumbnail");
      sqlite3_reset(thumb);
      sqlite3_bind_int(media, 1, mediaPk);
      text(media, 2, QString::number(e));
      text(media, 3, QString::number(1000 * mediaPk));
      text(media, 4, QString("Clip %1").arg(mediaPk));
      text(media, 5, QString("OrraThumbnail-%1").arg(mediaPk));
      text(media, 6, QString::number(100000000LL + mediaPk));
      text(media, 7, QString("%1.MTS").arg(mediaPk, 5, 10, QChar('0')));
      text(media, 8, date);
      check(sqlite3_step(media), db, "media");
      sqlite3_reset(media);
      sqlite3_bind_int(link, 1, e);
      sqlite3_bind_int(link, 2, i);
      sqlite3_bind_int(link, 3, mediaPk);
      check(sqlite3_step(link), db, "event list");
      sqlite3_reset(link);
    }
    sqlite3_bind_int(event, 1, e);
    text(event, 2, QString("Event %1").arg(e));
    text(event, 3, QString::number(mediaPk));
    text(event, 4, QString("Imported from card %1").arg(e));
    text(event, 5, date);
    text(event, 6, date);
    check(sqlite3_step(event), db, "event");
    sqlite3_reset(event);
  }
  for (int p = 1; p <= kProjects; ++p) {
    sqlite3_bind_int(project, 1, p);
    text(project, 2, QString("Project %1").arg(p));
    text(project, 3, QString::number(p));
    check(sqlite3_step(project), db, "project");
    sqlite3_reset(project);
    for (int i = 0; i < kMediaPerProject; ++i) {
      sqlite3_bind_int(plink, 1, p);
      sqlite3_bind_int(plink, 2, i);
      sqlite3_bind_int(plink, 3, 1 + (p * 197 + i * 31) % mediaPk);
      check(sqlite3_step(plink), db, "project list");
      sqlite3_reset(plink);
    }
  }
  for (sqlite3_stmt* s : {event, media, thumb, link, project, plink}) sqlite3_finalize(s);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

// The same rows with plain SQL: every event, then every event's media in
// list order with their thumbnails, every column read as the layer reads it.
int plainLoad(const QString& path, double* ms) {
  QElapsedTimer timer;
  timer.start();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  int values = 0;
  const char* queries[] = {
      "SELECT * FROM orra_event",
      "SELECT m.*, t.* FROM orra_event_medialist l JOIN orra_media m ON m.pk = l.fk "
      "LEFT JOIN orra_thumbnail t ON t.pk = CAST(substr(m.orra_thumbnail, 15) AS INTEGER) "
      "ORDER BY l.parent_pk, l.array_index",
  };
  for (const char* sql : queries) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    int columns = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
        const void* t = sqlite3_column_text16(s, c);
        if (t) {
          QString v(reinterpret_cast<const QChar*>(t), sqlite3_column_bytes16(s, c) / 2);
          values += v.isEmpty() ? 0 : 1;
        }
      }
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  *ms = timer.nsecsElapsed() / 1e6;
  return values;
}

int layerLoad(double* ms) {
  QElapsedTimer timer;
  timer.start();
  RecordStore::sharedManager().forgetDatabaseFilepath();
  DatabaseManager manager;
  manager.initDatabase();
  int media = 0;
  for (const auto& event : OrraEvent::allObjects()) {
    for (const auto& m : event->medialist().value_or(OrraEvent::MediaList())) {
      if (m->orraThumbnail()) ++media;
    }
  }
  *ms = timer.nsecsElapsed() / 1e6;
  return media;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make") == 0) {
    makeLibrary(QString::fromLocal8Bit(argv[2]));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
    // Only the layer's load of a library made with --make, for profiling.
    UserDefaults::standard().setString("BaseDirectory", QString::fromLocal8Bit(argv[2]));
    double ms = 0;
    int loaded = layerLoad(&ms);
    std::printf("layer load of %d media: %.1f ms\n", loaded, ms);
    return 0;
  }
  char folder[] = "/tmp/kestrani-bench-library-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  QString config = QString(folder) + "/config";
  setenv("XDG_CONFIG_HOME", config.toUtf8().constData(), 1);
  QString base = QString(folder) + "/base";
  makeLibrary(base);
  QString path = base + "/Database/" + DatabaseManager::libraryFileName();

  double layerMs = 0, plainMs = 0, bestLayer = 1e9, bestPlain = 1e9;
  int loaded = 0, values = 0;
  for (int run = 0; run < 3; ++run) {
    loaded = layerLoad(&layerMs);
    values = plainLoad(path, &plainMs);
    bestLayer = std::min(bestLayer, layerMs);
    bestPlain = std::min(bestPlain, plainMs);
  }
  std::printf("library load (%d events, %d media with thumbnails; %d values by plain SQL)\n", kEvents, loaded,
              values);
  std::printf("  layer: open + every event with its media  %8.1f ms\n", bestLayer);
  std::printf("  plain SQLite query of the same rows         %8.1f ms\n", bestPlain);
  std::printf("  ratio layer / plain                         %8.2f\n", bestLayer / bestPlain);
  RecordStore::sharedManager().forgetDatabaseFilepath();
  QDir(folder).removeRecursively();
  return loaded == kEvents * kMediaPerEvent ? 0 : 1;
}
