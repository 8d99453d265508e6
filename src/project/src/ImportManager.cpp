// Import of gathered media into new events: split, room check, verified copies, posters, records, notifications.
#include "src/project/src/ImportManager.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/cocoa/NotificationCenter.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/EventProjectManager.h"
#include "src/project/src/FileCopier.h"
#include "src/project/src/LibraryPaths.h"
#include "src/project/src/OrraThumbnail.h"
#include "src/project/src/Utilities.h"

namespace {

// Stored value 2 (per day and camera) is narrowed by doImportFile to 1 for device imports and to 0
// otherwise. 4 is only chosen by a batch request; any other stored value falls back to 0.
enum SplitMode { kSplitOff = 0, kSplitOnePerDay = 1, kSplitOnePerDayCamera = 2, kSplitBatchMode = 4 };

// A poster written into the thumbnail cache for a picture or a sound is
// about this large; movies bring theirs from the scratch folder.
constexpr std::uint64_t kPosterAllowance = 64 * 1024;

const char* yn(bool b) { return b ? "Y" : "N"; }

// Decided by the file name alone. Movies bring a poster that already exists, while pictures and
// sounds get one generated.
bool isMovie(const QString& path) { return Utilities::isAVCHD(path) || Utilities::isQuicktime(path); }

// The deepest folder that holds every file.
QString commonFolder(const ImportManager::MediaList& media) {
  // Starts from the first file's folder and cuts it back one level at a time until every later
  // folder equals it or lies below it. For example, /a/b/c and /a/b/d give /a/b. The '/' in the
  // test keeps /a/bc from counting as below /a/b. It stops at "/", and an empty list gives a null
  // string.
  QString common;
  for (const auto& m : media) {
    QString folder = QFileInfo(m->fileName()).absolutePath();
    if (common.isNull()) {
      common = folder;
      continue;
    }
    while (common != "/" && !(folder == common || folder.startsWith(common + '/')))
      common = QFileInfo(common).path();
  }
  return common;
}

}  // namespace

// Static, so every ImportManager shares it. Each doImportFile resets it to 0, and both copy
// completions and external events raise it.
std::atomic<int> ImportManager::processedCounter_{0};

// batchIndex_ stays invalid when the request has no batchIndex, which turns off the per-batch
// counts in postProgress.
void ImportManager::importFiles(const QVariantMap& request) {
  batchIndex_ = request.value("batchIndex");
  copyContent_ = request.value("copyContent").toBool();
  doImportFile(request.value("selectedMediaItems").value<MediaList>(), request.value("eventName").toString(),
               request.value("batchMode").toBool(), request.value("copyContent").toBool(),
               request.value("inDeviceImportMode").toBool());
}

// copiesAhead adds copies that are written but not yet verified, so the count moves while a copy
// is still being flushed and checked.
void ImportManager::postProgress(const QVariantMap& info, int copiesAhead) {
  QVariantMap progress = withBatch(info);
  if (batchIndex_.isValid()) {
    // This import's own counts: two batches at once each follow theirs.
    progress.insert("copiedCount", copiedCount_ + copiesAhead);
    progress.insert("savedCount", savedCount_);
    progress.insert("copyContent", copyContent_);
  }
  NotificationCenter::defaultCenter().post(kImportProgressNotification, QVariant(), progress);
}

QVariantMap ImportManager::withBatch(QVariantMap info) const {
  if (batchIndex_.isValid()) info.insert("batchIndex", batchIndex_);
  return info;
}

// Each file counts its size plus room for its poster: the movie's existing poster file when there
// is one, else 64 KiB. For example, a 100 MB clip with a 200 KB poster needs about 100.2 MB, and a
// 5 MB photo needs 5 MB + 64 KiB.
std::uint64_t ImportManager::bytesNeeded(const MediaList& media) {
  std::uint64_t total = 0;
  for (const auto& m : media) {
    total += m->fileSize().toULongLong();
    auto thumbnail = m->orraThumbnail();
    QFileInfo poster(thumbnail ? thumbnail->thumbnailLocation() : QString());
    total += isMovie(m->fileName()) && poster.exists() ? std::uint64_t(poster.size()) : kPosterAllowance;
  }
  return total;
}

void ImportManager::doImportFile(const MediaList& media, const QString& eventName, bool batch, bool copy,
                                 bool device) {
  batchMode_ = batch;
  failedFiles_.clear();
  UserDefaults& defaults = UserDefaults::standard();
  // Resolving the split mode, traced: stored 2 on a device import becomes 1, and without a device
  // it becomes 0. A batch request becomes 4 whatever is stored, and stored 3 becomes 0.
  qint64 mode = defaults.integerForKey("OrraImportAutoSplitEvents");
  if (mode == kSplitOnePerDayCamera) {
    if (device) {
      mode = kSplitOnePerDay;
      systemLog("Preference : In DeviceImportmode so set to OrraImportAutoSplitOnePerDayCameraKey\n");
    } else {
      mode = kSplitOff;
      systemLog("Preference : Not in DeviceImportmode so set to OrraImportAutoSplitOffKey\n");
    }
  }
  if (batch) {
    mode = kSplitBatchMode;
    systemLog("Preference (OrraImportAutoSplitOffKey) :  BATCH_MODE ON\n");
  } else if (mode != kSplitOff && mode != kSplitOnePerDay) {
    mode = kSplitOff;
    systemLog("Preference : UNDEFINED Using OrraImportAutoSplitOffKey\n");
  }
  systemLog("IMPORT MEDIA : OrraImportCopyMediaKey %s BatchMode %s \n", yn(defaults.boolForKey("OrraImportCopyMedia")),
            yn(batch));

  // Media are grouped into new events by a key per mode: one event for all (OFF), the local
  // calendar day, or the file's folder name (batch, which also titles the event). Null entries are
  // skipped and not counted.
  processedCounter_ = 0;
  std::map<QString, std::shared_ptr<OrraEvent>> events;
  int count = 0;
  std::uint64_t total = 0;
  for (const auto& m : media) {
    if (!m) continue;
    QString key;
    QString title = eventName;
    const QDateTime date = m->dateFilesystem();
    if (mode == kSplitOff) {
      key = "OFF";
    } else if (mode == kSplitOnePerDay) {
      // The local calendar day: a clip shot late in the evening belongs to that evening.
      key = QString::number(date.toLocalTime().date().toJulianDay());
    } else {
      key = Utilities::extractFolderName(m->fileName());
      title = key;
      systemLog("Using EventName %s for [orraMedia fileName] %s \n", qPrintable(key), qPrintable(m->fileName()));
    }
    auto found = events.find(key);
    if (found == events.end()) {
      // The first file of a group creates the event. Only split modes take their dates from that
      // first file; OFF leaves them for after the media are saved.
      auto event = OrraEvent::create();
      event->setDateCreated(QDateTime::currentDateTime());
      if (mode != kSplitOff) {
        event->setDateFrom(date);
        event->setDateTo(date);
      }
      event->setTitle(title);
      event->setDescription(title);
      event->addMediaItem(m, false);
      events.emplace(key, event);
    } else {
      // The list is copied, extended and set back, so the event holds the new list.
      auto list = found->second->medialist().value_or(OrraEvent::MediaList());
      list.append(m);
      found->second->setMedialist(list);
    }
    ++count;
    total += m->fileSize().toULongLong();
  }

  // The library folder is created first because freeSpace answers 0 when the path cannot be
  // queried, and a missing folder would read as no room. On too little room only a failure without
  // a file list is posted, and nothing is saved.
  if (copy) {
    QString library = LibraryPaths::baseDirectory() + "/Library";
    if (!QFileInfo(library).isDir()) QDir().mkpath(library);
    const std::uint64_t free = FileCopier::freeSpace(library);
    const std::uint64_t needed = bytesNeeded(media);
    systemLog("Checking free disk space. freeSpace <%llu> totalSizeForMedia <%llu> \n",
              static_cast<unsigned long long>(free), static_cast<unsigned long long>(needed));
    if (free < needed) {
      NotificationCenter::defaultCenter().post(kFailedImportNotification, QVariant(), withBatch({{"batchMode", batch}}));
      return;
    }
  }
  (void)total;
  systemLog("All ok so far\n");
  if (!batch) postProgress({{"totalFileCount", count}});

  QList<std::shared_ptr<OrraEvent>> list;
  for (auto& [key, event] : events) list.append(event);
  // The map is ordered by key, and the stable sort keeps that order among equal start dates. In
  // OFF mode there is a single event.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->dateFrom() < b->dateFrom(); });

  if (!batch) {
    postProgress({{"processedCount", 0}});
    postProgress({{"processedCount", 1}});
  }

  QList<std::shared_ptr<OrraEvent>> made;
  for (const auto& event : list) {
    // 1 marks media that live under the event's own base location; updateMediaFiles builds their
    // paths from it.
    event->setInternal(copy ? 1 : 0);
    MediaList candidates = event->medialist().value_or(OrraEvent::MediaList());
    // When the event cannot be saved, every file planned for it is reported failed by its bare
    // file name, and the event is skipped.
    if (!saveNewEvent(event)) {
      systemLog("Cannot save the event %s\n", qPrintable(event->title()));
      for (const auto& m : candidates) failedFiles_ << QFileInfo(m->fileName()).fileName();
      continue;
    }
    MediaList ready;
    if (copy) {
      ready = copyTheFiles(candidates, event, &failedFiles_);
      if (ready.size() != candidates.size()) systemLog("Problems importing files...\n");
    } else {
      // Media left in place keep their own folders, below the event's base.
      event->setExternalBaseLocation(commonFolder(candidates));
      ready = candidates;
    }
    // The saved media are sorted by date so that the first and last give the event's range.
    // Per-day events keep the date of their first file instead.
    MediaList saved = updateMediaFiles(ready, event);
    std::stable_sort(saved.begin(), saved.end(),
                     [](const auto& a, const auto& b) { return a->dateFilesystem() < b->dateFilesystem(); });
    if ((mode == kSplitOff || mode == kSplitBatchMode) && !saved.isEmpty()) {
      event->setDateFrom(saved.first()->dateFilesystem());
      event->setDateTo(saved.last()->dateFilesystem());
    }
    made.append(createEventInDB(event, saved));
  }

  // Finished is posted even when every event failed; its list then holds only the events that were
  // made.
  if (!failedFiles_.isEmpty())
    NotificationCenter::defaultCenter().post(kFailedImportNotification, QVariant(),
                                             withBatch({{"batchMode", batch}, {"failedFiles", failedFiles_}}));
  systemLog(" Sending FinishedImportingNotification notification\n");
  NotificationCenter::defaultCenter().post(kFinishedImportingNotification, QVariant(),
                                           withBatch({{"orraEvents", QVariant::fromValue(made)}, {"batchMode", batch}}));
  if (!batch)
    NotificationCenter::defaultCenter().post(kBrowserSelectedNotification, QVariant(), {{"numberOfItemsInBrowser", 0}});
}

// A new event takes the key after the highest stored one, skipping keys whose library folder still
// exists. For example, highest 7 with a folder named 8 present gives 9.
bool ImportManager::saveNewEvent(const std::shared_ptr<OrraEvent>& event) {
  // The key and the save under one lock: two imports never pick one key.
  std::lock_guard<std::recursive_mutex> hold(StoredRecord::storeLock());
  QString title = EventProjectManager::determineNewEventTitle(event->title());
  event->setTitle(title);
  event->setDescription(title);
  if (event->pk() < 0) {
    // A key freed by a deleted event may still name a folder in the library:
    // a new event never adopts it.
    auto last = OrraEvent::findFirstByCriteria("ORDER BY pk DESC LIMIT 1");
    int key = last ? last->pk() + 1 : 1;
    while (QFileInfo::exists(LibraryPaths::addLibraryBaseArea(QString(), key))) ++key;
    event->setPk(key);
  }
  // The row is saved with an empty media list, and the list is restored afterwards for the copy
  // and update steps. A failed save resets pk to -1, so a later save picks a key again.
  auto medialist = event->medialist();
  event->setMedialist(OrraEvent::MediaList());
  bool ok = event->save();
  event->setMedialist(medialist);
  if (!ok) {
    event->setPk(-1);
    return false;
  }
  EventProjectManager::createEventArea(*event);
  return true;
}

// One job per media file, in the list's order, copied into the event's base location under the
// source's own file name.
ImportManager::MediaList ImportManager::copyTheFiles(const MediaList& media, const std::shared_ptr<OrraEvent>& event,
                                                     QStringList* failed) {
  MediaList copied;
  const QString folder = event->baseLocation();
  std::vector<FileCopier::Job> jobs;
  for (const auto& m : media) {
    const QString source = m->fileName();
    jobs.push_back({source, folder, QFileInfo(source).fileName()});
  }
  // One file is flushed and checked while the next is copied; both are
  // counted as under way, so the progress reads as if they came one by one.
  std::size_t announced = 0;
  // Logs each job exactly once, in order, up to the given index. A job that reports done without
  // any progress is still logged.
  auto announce = [&](std::size_t upTo) {
    for (; announced <= upTo && announced < jobs.size(); ++announced)
      systemLog("Copying file <%s> to <%s>\n", qPrintable(jobs[announced].source),
                qPrintable(folder + '/' + jobs[announced].name));
  };
  // The last block progress posted: a copy that completes while a later one
  // is being written repeats it, so the bar never steps back.
  struct {
    // The block progress last posted, so a completion can repeat it.
    bool posted = false;
    std::size_t index = 0;
    qulonglong done = 0, size = 0;
  } current;
  FileCopier::copyAll(
      jobs,
      [&](std::size_t index, std::uint64_t done, std::uint64_t size, int ahead) {
        announce(index);
        // Posted unless this is a batch without an index. ahead is the number of copies written
        // but not yet reported. For example, a counter of 4 with one copy behind gives
        // processedCount 5.
        if (!batchMode_ || batchIndex_.isValid()) {
          current = {true, index, qulonglong(done), qulonglong(size)};
          postProgress({{"processedCount", processedCounter_.load() + ahead},
                        {"bytesCopied", current.done},
                        {"bytesTotal", current.size}},
                       ahead);
        }
      },
      [&](std::size_t index, const FileCopier::Result& result) {
        announce(index);
        // Results arrive in job order, and each index matches the media list's index.
        const auto& m = media[int(index)];
        if (!result.ok) {
          systemLog("Copy of <%s> failed: %s\n", qPrintable(jobs[index].source), qPrintable(result.error));
          failed->append(jobs[index].name);
          return;
        }
        // Only the final file name is kept, which may carry a _2-style suffix; updateMediaFiles
        // rebuilds the path from the event's base location.
        m->setFileName(QFileInfo(result.target).fileName());
        ++copiedCount_;
        const int processed = ++processedCounter_;
        // When a later copy is already writing, its bytes are repeated with the copies between the
        // two counted as under way. For example, index 2 completing while 4 writes gives ahead 1.
        if (current.posted && current.index > index) {
          const int ahead = int(current.index - index - 1);
          postProgress({{"processedCount", processed + ahead},
                        {"bytesCopied", current.done},
                        {"bytesTotal", current.size}},
                       ahead);
        } else {
          postProgress({{"processedCount", processed}});
        }
        copied.append(m);
      });
  return copied;
}

ImportManager::MediaList ImportManager::updateMediaFiles(const MediaList& media, const std::shared_ptr<OrraEvent>& event) {
  MediaList saved;
  const QString thumbnails = Utilities::addThumbnailBaseArea(QString());
  QDir().mkpath(thumbnails);
  for (const auto& m : media) {
    QString source = m->fileName();
    if (event) {
      // Internal media are found under the event's folder. External ones store their path relative
      // to the event's base (/a/b/d/y.mov under /a/b becomes d/y.mov), while source keeps the full
      // path used for posters.
      if (event->isInternal()) {
        source = event->baseLocation() + '/' + m->fileName();
      } else {
        // Relative to the event's base: a file in a sub-folder keeps it.
        m->setFileName(QDir(event->externalBaseLocation()).relativeFilePath(source));
      }
      m->setEventId(event->pk());
      m->setOrraEvent(event);
    }
    // The first save gives the media id the poster name is built from. A media that cannot be
    // saved is reported failed and left out of the result.
    if (!m->save()) {
      systemLog("Cannot save the media %s\n", qPrintable(source));
      failedFiles_ << QFileInfo(source).fileName();
      continue;
    }
    const QString target = Utilities::determineThumbnailName(thumbnails, m->orraMediaId());
    auto thumbnail = m->orraThumbnail();
    if (!thumbnail) thumbnail = OrraThumbnail::create();
    // The poster location is set to the id-named target even when there was nothing to copy or the
    // copy failed.
    if (isMovie(source)) {
      const QString poster = thumbnail->thumbnailLocation();
      // A media that never had a poster has nothing to copy: no failure to log.
      if (!poster.isEmpty() && !Utilities::forceCopy(poster, target)) {
        const char* kind = Utilities::isAVCHD(source) ? "AVCHD" : "QUICKTIME";
        systemLog("ERROR COPYING (%s) %s: %s/%s to %s , copyError %s \n", kind, "updateMediaFiles", qPrintable(thumbnails),
                  qPrintable(poster), qPrintable(target), "copy failed");
      }
      thumbnail->setThumbnailLocation(Utilities::stripThumbnailBaseArea(target));
      m->setOrraThumbnail(thumbnail);
    } else {
      // The thumbnail is kept only when an image was made; otherwise the media keeps what it had.
      const QString type = Utilities::fileType(source);
      if (type == "PICTURE" || type == "AUDIO") {
        QImage image = Utilities::generateThumbnail(target, source, m.get(), true, type);
        if (!image.isNull()) {
          QSize size = image.size();
          thumbnail->setResolutionX(size.width());
          thumbnail->setResolutionY(size.height());
          thumbnail->setThumbnailLocation(Utilities::stripThumbnailBaseArea(target));
          m->setOrraThumbnail(thumbnail);
        }
      }
    }
    // A failed second save is only logged, and the media still counts as saved.
    if (!m->save()) systemLog("Cannot save the media %s again\n", qPrintable(source));
    saved.append(m);
    ++savedCount_;
    if (batchIndex_.isValid()) postProgress({});
  }
  return saved;
}

// Only external events raise the processed count here; internal media were counted when their copy
// completed. The first media with a thumbnail becomes the poster when none is set or it is -1. A
// failed save is only logged, and the event is still answered.
std::shared_ptr<OrraEvent> ImportManager::createEventInDB(const std::shared_ptr<OrraEvent>& event, const MediaList& media) {
  for (const auto& m : media) {
    if (!event->isInternal()) {
      systemLog("createEventInDB External OrraEvent ... <%s> for <%s> \n", qPrintable(event->externalBaseLocation()),
                qPrintable(m->fileName()));
      const int processed = ++processedCounter_;
      postProgress({{"processedCount", processed}});
    } else {
      systemLog("createEventInDB Internal OrraEvent <%s> ... \n", qPrintable(m->fileName()));
    }
    QVariant poster = event->posterThumbnailId();
    if ((!poster.isValid() || poster.toInt() == -1) && m->orraThumbnail())
      event->setPosterThumbnailId(m->orraThumbnail()->thumbnailId());
  }
  event->setMedialist(media);
  if (!event->save()) systemLog("Cannot save the event %s\n", qPrintable(event->title()));
  return event;
}
