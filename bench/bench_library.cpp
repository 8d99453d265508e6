// Library load: a library of 10,000 media in 500 events and 50 projects is
// opened and read through the persistence layer as start-up reads it (the
// event and project rows for the source list, then every event with its
// media and their thumbnails for the browser), beside the `sqlite3` tool
// running queries that answer the same rows and columns on the same file.
// Rounds alternate which goes first; each round gives a ratio, printed as
// min / median / max. A first load of each, which also pays for the
// process's fresh memory, is printed apart and not counted.
//   bench_library [--rounds N]  make a library in a temporary folder and time it (9 rounds)
//   bench_library --make DIR    only make the library under the base folder DIR
//   bench_library --load DIR    only load it through the layer, five times
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/managers/DatabaseManager.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/store/RecordStore.h"

extern char** environ;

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

// The tool's queries: the event and project rows, then each event's media
// in list order with their thumbnails, every column of each.
const char* const kToolQueries =
    "SELECT * FROM orra_event; SELECT * FROM orra_project; "
    "SELECT l.parent_pk, l.array_index, m.*, t.* FROM orra_event_medialist l JOIN orra_media m ON m.pk = l.fk "
    "LEFT JOIN orra_thumbnail t ON t.pk = CAST(substr(m.orra_thumbnail, 15) AS INTEGER) "
    "ORDER BY l.parent_pk, l.array_index;";

struct Times {
  double wall = -1;       // milliseconds, negative when the load failed
  double processor = 0;   // milliseconds of user and system time
};

double processorMs() {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs the sqlite3 tool on the file, its output written to /dev/null.
Times toolLoad(const QString& path) {
  std::string file = path.toStdString();
  std::vector<char*> argv = {const_cast<char*>("sqlite3"), const_cast<char*>("-readonly"), file.data(),
                             const_cast<char*>(kToolQueries), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  QElapsedTimer timer;
  timer.start();
  pid_t pid;
  Times times;
  int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return times;
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return times;
  const double ms = timer.nsecsElapsed() / 1e6;
  times.processor = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) times.wall = ms;
  return times;
}

// Opens the library and reads what start-up reads; answers the media read
// with a thumbnail.
int layerLoad(Times* times) {
  QElapsedTimer timer;
  timer.start();
  const double processor = processorMs();
  RecordStore::sharedManager().forgetDatabaseFilepath();
  DatabaseManager manager;
  manager.initDatabase();
  // Start-up keeps what it read: the records go after the clock stops.
  const auto eventRows = OrraEvent::allRows();
  const auto projectRows = OrraProject::allRows();
  const auto events = OrraEvent::allObjects();
  int media = 0;
  for (const auto& event : events) {
    for (const auto& m : event->medialist().value_or(OrraEvent::MediaList())) {
      if (m->orraThumbnail()) ++media;
    }
  }
  const int rows = int(eventRows.size() + projectRows.size());
  times->wall = timer.nsecsElapsed() / 1e6;
  times->processor = processorMs() - processor;
  return rows == kEvents + kProjects ? media : -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make") == 0) {
    makeLibrary(QString::fromLocal8Bit(argv[2]));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
    // Only the layer's loads of a library made with --make, for profiling.
    UserDefaults::standard().setString("BaseDirectory", QString::fromLocal8Bit(argv[2]));
    for (int load = 0; load < 5; ++load) {
      Times times;
      int loaded = layerLoad(&times);
      std::printf("layer load of %d media: %.1f ms (processor %.1f ms)\n", loaded, times.wall, times.processor);
    }
    return 0;
  }
  int rounds = 9;
  if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[2]));
  char folder[] = "/tmp/kestrani-bench-library-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  QString config = QString(folder) + "/config";
  setenv("XDG_CONFIG_HOME", config.toUtf8().constData(), 1);
  QString base = QString(folder) + "/base";
  makeLibrary(base);
  QString path = base + "/Database/" + DatabaseManager::libraryFileName();

  Times firstLayer;
  int loaded = layerLoad(&firstLayer);
  const Times firstTool = toolLoad(path);
  std::vector<double> layerTimes, toolTimes, layerProcessor, toolProcessor, ratios, processorRatios;
  bool failed = loaded != kEvents * kMediaPerEvent || firstTool.wall < 0;
  for (int round = 0; round < rounds && !failed; ++round) {
    Times layer, tool;
    if (round % 2 == 0) {
      loaded = layerLoad(&layer);
      tool = toolLoad(path);
    } else {
      tool = toolLoad(path);
      loaded = layerLoad(&layer);
    }
    failed = loaded != kEvents * kMediaPerEvent || tool.wall < 0;
    layerTimes.push_back(layer.wall);
    toolTimes.push_back(tool.wall);
    layerProcessor.push_back(layer.processor);
    toolProcessor.push_back(tool.processor);
    ratios.push_back(layer.wall / tool.wall);
    processorRatios.push_back(layer.processor / std::max(tool.processor, 0.001));
  }
  RecordStore::sharedManager().forgetDatabaseFilepath();
  QDir(folder).removeRecursively();
  if (failed) {
    std::fprintf(stderr, "a load failed (%d media with thumbnails read; is sqlite3 installed?)\n", loaded);
    return 1;
  }
  auto spread = [](const std::vector<double>& v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", *std::min_element(v.begin(), v.end()), median(v),
                  *std::max_element(v.begin(), v.end()));
    return std::string(text);
  };
  std::printf("library load (%d events, %d projects, %d media with thumbnails), %d rounds\n", kEvents, kProjects,
              loaded, rounds);
  std::printf("  first load in this process: layer %.1f ms, sqlite3 tool %.1f ms (not counted)\n", firstLayer.wall,
              firstTool.wall);
  std::printf("  layer: open + source list rows + every event with its media  %7.1f ms (processor %.1f ms)\n",
              median(layerTimes), median(layerProcessor));
  std::printf("  sqlite3 tool, the same rows                                   %7.1f ms (processor %.1f ms)\n",
              median(toolTimes), median(toolProcessor));
  std::printf("  ratio layer / sqlite3 tool (min / median / max)   %s\n", spread(ratios).c_str());
  std::printf("  ratio of processor time                           %s\n", spread(processorRatios).c_str());
  return 0;
}
