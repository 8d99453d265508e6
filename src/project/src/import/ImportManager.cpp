// Import of gathered media into new events: split, room check, verified copies, posters, records, notifications.
#include "src/project/src/import/ImportManager.h"

#include <errno.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/managers/EventProjectManager.h"
#include "src/project/src/files/FileCopier.h"
#include "src/project/src/import/ImportJournal.h"
#include "src/project/src/import/ImportNotifications.h"
#include "src/project/src/import/MediaManager.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/records/OrraThumbnail.h"
#include "src/project/src/files/SourceFile.h"
#include "src/project/src/store/StoredRecord.h"
#include "src/project/src/files/FileKinds.h"
#include "src/project/src/posters/PosterImages.h"
#include "src/project/src/posters/PosterQueue.h"
#include "src/project/src/managers/Utilities.h"

namespace {

// The integers stored for the auto-split setting; doImportFile turns the camera mode and any
// unknown value into one of off, one-per-day or batch before grouping.
enum SplitMode { kSplitOff = 0, kSplitOnePerDay = 1, kSplitOnePerDayCamera = 2, kSplitBatchMode = 4 };

// A poster written into the thumbnail cache for a picture or a sound is
// about this large; movies bring theirs from the scratch folder.
constexpr std::uint64_t kPosterAllowance = 64 * 1024;

// Y or N for the log lines.
const char* yn(bool b) { return b ? "Y" : "N"; }

bool isMovie(const QString& path) { return FileKinds::isMovie(FileKinds::kindOf(path)); }

// Pictures and sound files get a poster drawn from the file itself.
bool drawsItsPoster(const QString& path) {
  // Only pictures and sounds, by the kind FileKinds gives the path; movies instead copy the poster
  // their thumbnail already names.
  const FileKinds::Kind kind = FileKinds::kindOf(path);
  return kind == FileKinds::Kind::Picture || kind == FileKinds::Kind::Audio;
}

// The deepest folder that holds every file.
QString commonFolder(const ImportManager::MediaList& media) {
  // Stays null until the first file sets it, so the loop can tell "no folder yet" from any real
  // path; an empty list returns a null string.
  QString common;
  for (const auto& m : media) {
    QString folder = QFileInfo(m->fileName()).absolutePath();
    if (common.isNull()) {
      common = folder;
      continue;
    }
    // Climbs one level at a time until folder lies inside common or common is the root. Example:
    // /a/b/c, then /a/b/d/e: /a/b/c becomes /a/b, which /a/b/d starts with plus a slash, so it
    // stops there.
    while (common != "/" && !(folder == common || folder.startsWith(common + '/')))
      common = QFileInfo(common).path();
  }
  return common;
}

// The copier's own faults decide first; otherwise the errno of the failed write picks the reason,
// and anything else reads as NotWritten.
ImportFileResult::Reason reasonFor(const FileCopier::Result& result, const QString& source) {
  switch (result.fault) {
    case FileCopier::Fault::Link:
      return ImportFileResult::Reason::LinkSkipped;
    case FileCopier::Fault::NotRegular:
      return ImportFileResult::Reason::NotRegularFile;
    case FileCopier::Fault::SourceChanged:
      return ImportFileResult::Reason::Changed;
    case FileCopier::Fault::SourceUnreadable:
      // A pulled card takes its folders with it.
      return QFileInfo(QFileInfo(source).absolutePath()).isDir() ? ImportFileResult::Reason::Unreadable
                                                                 : ImportFileResult::Reason::CardRemoved;
    default:
      break;
  }
  // A full disk and an exhausted quota read the same to the user.
  if (result.errorNumber == ENOSPC || result.errorNumber == EDQUOT) return ImportFileResult::Reason::DiskFull;
  if (result.errorNumber == ENAMETOOLONG) return ImportFileResult::Reason::NameTooLong;
  return ImportFileResult::Reason::NotWritten;
}

}  // namespace

// Static, so it is shared by every instance; doImportFile resets it to zero, and copies and
// external records raise it.
std::atomic<int> ImportManager::processedCounter_{0};

// Stores the request's per-import state on the instance first, because doImportFile reads it
// through postProgress and fail; the outcome is broadcast after, with the batch number carried
// back.
ImportOutcome ImportManager::importFiles(const ImportRequest& request) {
  batchIndex_ = request.batchIndex;
  copyContent_ = request.copyContent;
  notImported_ = request.notImported;
  for (ImportFileResult& r : notImported_) {
    // A left-out file has a reason, whatever the caller handed in.
    if (r.imported()) r.reason = Reason::Unreadable;
    // A left-out entry never carries media.
    r.media.reset();
  }
  progress_ = request.progress;
  ImportOutcome outcome =
      doImportFile(request.media, request.eventName, request.batchMode, request.copyContent, request.inDeviceImportMode);
  outcome.batchIndex = batchIndex_;
  ImportBroadcast::imported(outcome);
  return outcome;
}

// copiesAhead counts copies already under way but not yet finished; a batch import replaces the
// counts with its own, and the request's callback is called before the broadcast.
void ImportManager::postProgress(ImportProgress progress, int copiesAhead) {
  progress.batchIndex = batchIndex_;
  if (batchIndex_) {
    // This import's own counts: two batches at once each follow theirs.
    progress.copiedCount = copiedCount_ + copiesAhead;
    progress.savedCount = savedCount_;
    progress.copyContent = copyContent_;
  }
  if (progress_) progress_(progress);
  ImportBroadcast::progress(progress);
}

// File sizes plus, for each media, the size of a movie's existing poster file or else the 64 KiB
// allowance. Example: a 10 MB picture needs 10 MB plus 64 KiB.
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

ImportOutcome ImportManager::doImportFile(const MediaList& media, const QString& eventName, bool batch, bool copy,
                                          bool device) {
  batchMode_ = batch;
  ImportOutcome outcome;
  outcome.batchMode = batch;
  // What the gathering left out is listed with what this import could not do.
  failed_ = notImported_;
  imported_.clear();
  // Whatever an interrupted import left is cleaned before this one adds to the library.
  ImportJournal::cleanUp();
  UserDefaults& defaults = UserDefaults::standard();
  qint64 mode = defaults.integerForKey("OrraImportAutoSplitEvents");
  // The camera split becomes one event per day for a device import and no split otherwise.
  if (mode == kSplitOnePerDayCamera) {
    if (device) {
      mode = kSplitOnePerDay;
      systemLog("Preference : In DeviceImportmode so set to OrraImportAutoSplitOnePerDayCameraKey\n");
    } else {
      mode = kSplitOff;
      systemLog("Preference : Not in DeviceImportmode so set to OrraImportAutoSplitOffKey\n");
    }
  }
  // Batch mode overrides the setting; any other value but off or one-per-day falls back to off, so
  // only those three modes reach the grouping.
  if (batch) {
    mode = kSplitBatchMode;
    systemLog("Preference (OrraImportAutoSplitOffKey) :  BATCH_MODE ON\n");
  } else if (mode != kSplitOff && mode != kSplitOnePerDay) {
    mode = kSplitOff;
    systemLog("Preference : UNDEFINED Using OrraImportAutoSplitOffKey\n");
  }
  systemLog("IMPORT MEDIA : OrraImportCopyMediaKey %s BatchMode %s \n", yn(defaults.boolForKey("OrraImportCopyMedia")),
            yn(batch));

  processedCounter_ = 0;
  std::map<QString, std::shared_ptr<OrraEvent>> events;
  int count = 0;
  std::uint64_t total = 0;
  // Groups the media into unsaved events by key: a single "OFF" event, one per local Julian day,
  // or in batch mode one per folder name, which also becomes the event's title.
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
      key = LibraryPaths::extractFolderName(m->fileName());
      title = key;
      systemLog("Using EventName %s for [orraMedia fileName] %s \n", qPrintable(key), qPrintable(m->fileName()));
    }
    auto found = events.find(key);
    if (found == events.end()) {
      // The first media of a key creates its event, whose dates are that media's date in the split
      // modes; later media of the key are only appended to its list.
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
      auto list = found->second->medialist().value_or(OrraEvent::MediaList());
      list.append(m);
      found->second->setMedialist(list);
    }
    ++count;
    total += m->fileSize().toULongLong();
  }

  // The room check only applies to copies; a refusal returns before any event is saved or file
  // written, and importFiles still broadcasts it.
  if (copy) {
    QString library = LibraryPaths::baseDirectory() + "/Library";
    if (!QFileInfo(library).isDir()) QDir().mkpath(library);
    const std::uint64_t free = FileCopier::freeSpace(library);
    const std::uint64_t needed = bytesNeeded(media);
    systemLog("Checking free disk space. freeSpace <%llu> totalSizeForMedia <%llu> \n",
              static_cast<unsigned long long>(free), static_cast<unsigned long long>(needed));
    if (free < needed) {
      outcome.refused = true;
      return outcome;
    }
  }
  (void)total;
  systemLog("All ok so far\n");
  // A batch import posts no total count.
  if (!batch) postProgress({.totalFileCount = count});

  QList<std::shared_ptr<OrraEvent>> list;
  for (auto& [key, event] : events) list.append(event);
  // Events in the order of their first date; the stable sort keeps the map's key order among equal
  // dates.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->dateFrom() < b->dateFrom(); });

  if (!batch) {
    postProgress({.processedCount = 0});
    postProgress({.processedCount = 1});
  }

  QList<std::shared_ptr<OrraEvent>> made;
  for (const auto& event : list) {
    // 1 marks an event whose files are copied into its own library folder; copyTheFiles and
    // updateMediaFiles use its base location.
    event->setInternal(copy ? 1 : 0);
    MediaList candidates = event->medialist().value_or(OrraEvent::MediaList());
    QStringList names;
    // Only copies are journaled, under the names as gathered; the free variants the copier may
    // pick are matched by ImportJournal::isListedName.
    if (copy)
      for (const auto& m : candidates) names << QFileInfo(m->fileName()).fileName();
    std::unique_ptr<ImportJournal> journal;
    // An event that cannot be saved lists each of its candidates as NotSaved, and the next event
    // goes on.
    if (!saveNewEvent(event, names, &journal)) {
      systemLog("Cannot save the event %s\n", qPrintable(event->title()));
      for (const auto& m : candidates) fail(QFileInfo(m->fileName()).fileName(), Reason::NotSaved);
      continue;
    }
    MediaList ready;
    PosterQueue posters;
    if (copy) {
      QStringList failed;
      ready = copyTheFiles(candidates, event, &failed, &posters);
      if (ready.size() != candidates.size()) systemLog("Problems importing files...\n");
    } else {
      ready = checkInPlace(candidates);
      // Media left in place keep their own folders, below the event's base.
      event->setExternalBaseLocation(commonFolder(ready.isEmpty() ? candidates : ready));
    }
    MediaList saved = updateMediaFiles(ready, event, &posters);
    // The empty event is removed and its journal finished, so the clean-up never takes its folder
    // for an interrupted import.
    if (saved.isEmpty()) {
      // Nothing of this event was saved: it is not left behind empty.
      removeEmptyEvent(event);
      if (journal) journal->finish();
      continue;
    }
    std::stable_sort(saved.begin(), saved.end(),
                     [](const auto& a, const auto& b) { return a->dateFilesystem() < b->dateFilesystem(); });
    // Off and batch events span the file dates of what was saved; a per-day event keeps the date
    // of its first media.
    if ((mode == kSplitOff || mode == kSplitBatchMode) && !saved.isEmpty()) {
      event->setDateFrom(saved.first()->dateFilesystem());
      event->setDateTo(saved.last()->dateFilesystem());
    }
    // The journal is removed only after the event is saved with its media, so a process killed
    // before leaves the folder to the clean-up.
    made.append(createEventInDB(event, saved));
    if (journal) journal->finish();
  }

  outcome.events = made;
  // Failures first (the gathering's, then this import's), then the imported files.
  outcome.files = failed_ + imported_;
  return outcome;
}

void ImportManager::fail(const QString& name, Reason reason) {
  failed_.append({name, reason, nullptr});
}

// SourceFile checks each file is a regular file and not a link; the fault picks the reason, and a
// parent folder that is gone reads as a pulled card.
ImportManager::MediaList ImportManager::checkInPlace(const MediaList& media) {
  MediaList ready;
  for (const auto& m : media) {
    const QString path = m->fileName();
    SourceFile source(path);
    if (!source.isOpen()) {
      const Reason reason = source.fault() == SourceFile::Fault::Link         ? Reason::LinkSkipped
                            : source.fault() == SourceFile::Fault::NotRegular ? Reason::NotRegularFile
                            : QFileInfo(QFileInfo(path).absolutePath()).isDir() ? Reason::Unreadable
                                                                                : Reason::CardRemoved;
      systemLog("Cannot add <%s> in place: %s\n", qPrintable(path), ImportFileResult::reasonKey(reason));
      fail(QFileInfo(path).fileName(), reason);
      continue;
    }
    // The size recorded is the file's, as it is now.
    m->setFileSize(qint64(source.status().st_size));
    ready.append(m);
  }
  return ready;
}

// The list is emptied before deleteEvent; the journal and the folder go after, and rmdir only
// succeeds on an empty folder.
void ImportManager::removeEmptyEvent(const std::shared_ptr<OrraEvent>& event) {
  systemLog("Nothing of the event %s was saved; removing it\n", qPrintable(event->title()));
  const QString folder = LibraryPaths::addLibraryBaseArea(QString(), event->pk());
  event->setMedialist(OrraEvent::MediaList());
  if (!event->deleteEvent()) systemLog("Cannot remove the event %s\n", qPrintable(event->title()));
  QFile::remove(folder + '/' + ImportJournal::kFileName);
  QDir().rmdir(folder);  // only when empty: nothing but ours was ever in it
}

// Picks a free title and key, makes the folder, writes the journal, then saves the row without its
// media; any failure undoes the folder and sets the key back to -1.
bool ImportManager::saveNewEvent(const std::shared_ptr<OrraEvent>& event, const QStringList& names,
                                 std::unique_ptr<ImportJournal>* journal) {
  // The key and the save under one lock: two imports never pick one key.
  std::lock_guard<std::recursive_mutex> hold(StoredRecord::storeLock());
  QString title = EventProjectManager::determineNewEventTitle(event->title());
  event->setTitle(title);
  event->setDescription(title);
  if (event->pk() < 0) {
    // A key freed by a deleted event may still name a folder in the library:
    // a new event never adopts it.
    auto last = OrraEvent::findFirstByCriteria("ORDER BY pk DESC LIMIT 1");
    // Example: the highest key is 41 and a folder 42 still exists, so the event takes 43.
    int key = last ? last->pk() + 1 : 1;
    while (QFileInfo::exists(LibraryPaths::addLibraryBaseArea(QString(), key))) ++key;
    event->setPk(key);
  }
  // The folder and its journal come before the row: an import killed at any
  // point leaves a folder the clean-up knows as ours.
  const QString folder = LibraryPaths::addLibraryBaseArea(QString(), event->pk());
  *journal = std::make_unique<ImportJournal>(folder);
  // mkpath also succeeds when the folder is already there.
  if (!QDir().mkpath(folder) || !(*journal)->write(names)) {
    systemLog("Cannot prepare the event folder %s\n", qPrintable(folder));
    journal->reset();
    QDir().rmdir(folder);
    event->setPk(-1);
    return false;
  }
  // The row is saved with an empty list; the media are attached later by updateMediaFiles and
  // createEventInDB, once each is copied and saved.
  auto medialist = event->medialist();
  event->setMedialist(OrraEvent::MediaList());
  bool ok = event->save();
  event->setMedialist(medialist);
  if (!ok) {
    (*journal)->finish();
    journal->reset();
    QDir().rmdir(folder);
    event->setPk(-1);
    return false;
  }
  return true;
}

ImportManager::MediaList ImportManager::copyTheFiles(const MediaList& media, const std::shared_ptr<OrraEvent>& event,
                                                     QStringList* failed, PosterQueue* posters) {
  MediaList copied;
  const QString folder = event->baseLocation();
  std::vector<FileCopier::Job> jobs;
  for (const auto& m : media) {
    const QString source = m->fileName();
    // Each job asks for the gathered name; the name actually used comes back in result.target.
    jobs.push_back({source, folder, QFileInfo(source).fileName()});
  }
  // One file is flushed and checked while the next is copied; both are
  // counted as under way, so the progress reads as if they came one by one.
  std::size_t announced = 0;
  // Logs each job once, in order, up to upTo, whichever callback reaches it first.
  auto announce = [&](std::size_t upTo) {
    for (; announced <= upTo && announced < jobs.size(); ++announced)
      systemLog("Copying file <%s> to <%s>\n", qPrintable(jobs[announced].source),
                qPrintable(folder + '/' + jobs[announced].name));
  };
  // The last block progress posted: a copy that completes while a later one
  // is being written repeats it, so the bar never steps back.
  struct {
    bool posted = false;
    std::size_t index = 0;
    qulonglong done = 0, size = 0;
  } current;
  FileCopier::copyAll(
      jobs,
      [&](std::size_t index, std::uint64_t done, std::uint64_t size, int ahead) {
        announce(index);
        // Byte progress is posted unless this is a batch without a number; current keeps the block
        // for the completion callback.
        if (!batchMode_ || batchIndex_) {
          current = {true, index, qulonglong(done), qulonglong(size)};
          postProgress({.processedCount = processedCounter_.load() + ahead,
                        .hasBytes = true,
                        .bytesCopied = current.done,
                        .bytesTotal = current.size},
                       ahead);
        }
      },
      [&](std::size_t index, const FileCopier::Result& result) {
        announce(index);
        // Jobs were built in the media's order, so index names the same media.
        const auto& m = media[int(index)];
        if (!result.ok) {
          systemLog("Copy of <%s> failed: %s\n", qPrintable(jobs[index].source), qPrintable(result.error));
          failed->append(jobs[index].name);
          fail(jobs[index].name, reasonFor(result, jobs[index].source));
          return;
        }
        // Only the name inside the event folder is kept; updateMediaFiles prefixes the base
        // location for internal events.
        m->setFileName(QFileInfo(result.target).fileName());
        // The size recorded is that of the file copied, not of what was gathered.
        m->setFileSize(qulonglong(result.size));
        ++copiedCount_;
        const int processed = ++processedCounter_;
        // Example: byte progress was last posted for job 3 when job 1 completes, so ahead is 1
        // (job 2) and job 3's bytes are repeated.
        if (current.posted && current.index > index) {
          const int ahead = int(current.index - index - 1);
          postProgress({.processedCount = processed + ahead,
                        .hasBytes = true,
                        .bytesCopied = current.done,
                        .bytesTotal = current.size},
                       ahead);
        } else {
          postProgress({.processedCount = processed});
        }
        copied.append(m);
        // A picture or sound starts its poster from the copy as soon as it is done;
        // updateMediaFiles takes the result.
        if (posters && drawsItsPoster(result.target)) posters->add(m.get(), result.target);
      });
  return copied;
}

// Tries all saves in one transaction; if it fails, each media is saved on its own, so one failing
// record does not undo the others.
std::vector<bool> ImportManager::saveEach(const MediaList& media) {
  std::vector<bool> saved(std::size_t(media.size()), false);
  // A media's save also writes its event and poster records.
  StoredRecord::tableCheck(OrraEvent::staticClass());
  StoredRecord::tableCheck(OrraMedia::staticClass());
  StoredRecord::tableCheck(OrraThumbnail::staticClass());
  const bool together = StoredRecord::inTransaction(
      [&] {
        for (const auto& m : media)
          if (!m->save()) return false;
        return true;
      },
      false);
  if (together) {
    std::fill(saved.begin(), saved.end(), true);
    return saved;
  }
  for (qsizetype i = 0; i < media.size(); ++i) saved[std::size_t(i)] = media[i]->save();
  return saved;
}

// Two rounds of saves: the first gives each media the id that names its poster file, the second
// stores the poster it was given.
ImportManager::MediaList ImportManager::updateMediaFiles(const MediaList& media, const std::shared_ptr<OrraEvent>& event,
                                                         PosterQueue* posters) {
  PosterQueue own;
  if (!posters) posters = &own;
  const QString thumbnails = LibraryPaths::addThumbnailBaseArea(QString());
  QDir().mkpath(thumbnails);
  QStringList sources;
  for (const auto& m : media) {
    QString source = m->fileName();
    // An internal event's source is the library copy; an external one's file name becomes relative
    // to its base. Example: base /V/DCIM and /V/DCIM/100/a.mov gives 100/a.mov.
    if (event) {
      if (event->isInternal()) {
        source = event->baseLocation() + '/' + m->fileName();
      } else {
        // Relative to the event's base: a file in a sub-folder keeps it.
        m->setFileName(QDir(event->externalBaseLocation()).relativeFilePath(source));
      }
      m->setEventId(event->pk());
      m->setOrraEvent(event);
    }
    sources << source;
  }
  // Every record first, for the keys that name the posters; the posters are
  // written outside the store's lock, then the records take them.
  const std::vector<bool> stored = saveEach(media);
  MediaList saved;
  QStringList savedSources;
  // Posters drawn from the files themselves: those of copies are under way
  // since their copy was done.
  struct Drawn {
    std::shared_ptr<OrraMedia> media;
    std::shared_ptr<OrraThumbnail> thumbnail;
    QString target;
  };
  std::vector<Drawn> drawn;
  for (qsizetype i = 0; i < media.size(); ++i) {
    const auto& m = media[i];
    const QString& source = sources[i];
    // stored, sources and media share their indexes.
    if (!stored[std::size_t(i)]) {
      systemLog("Cannot save the media %s\n", qPrintable(source));
      fail(QFileInfo(source).fileName(), Reason::NotSaved);
      continue;
    }
    const QString target = LibraryPaths::determineThumbnailName(thumbnails, m->orraMediaId());
    auto thumbnail = m->orraThumbnail();
    if (!thumbnail) thumbnail = OrraThumbnail::create();
    // A movie's poster location is set to target even when there was no poster to copy or the copy
    // failed.
    if (isMovie(source)) {
      const QString poster = thumbnail->thumbnailLocation();
      // A media that never had a poster has nothing to copy: no failure to log.
      if (!poster.isEmpty() && !Utilities::forceCopy(poster, target)) {
        const char* kind = FileKinds::isAVCHD(source) ? "AVCHD" : "QUICKTIME";
        systemLog("ERROR COPYING (%s) %s: %s/%s to %s , copyError %s \n", kind, "updateMediaFiles", qPrintable(thumbnails),
                  qPrintable(poster), qPrintable(target), "copy failed");
      }
      thumbnail->setThumbnailLocation(LibraryPaths::stripThumbnailBaseArea(target));
      m->setOrraThumbnail(thumbnail);
    } else if (drawsItsPoster(source)) {
      posters->add(m.get(), source);
      drawn.push_back({m, thumbnail, target});
    }
    saved.append(m);
    savedSources << source;
  }
  for (const Drawn& d : drawn) {
    // Collected after every record is stored; a poster without a size leaves the thumbnail
    // unattached.
    const PosterImages::Encoded poster = posters->take(d.media.get());
    if (!PosterImages::writePoster(poster.jpeg, d.target))
      systemLog("Unable to write the poster <%s>\n", qPrintable(d.target));
    if (poster.size.isEmpty()) continue;
    d.thumbnail->setResolutionX(poster.size.width());
    d.thumbnail->setResolutionY(poster.size.height());
    d.thumbnail->setThumbnailLocation(LibraryPaths::stripThumbnailBaseArea(d.target));
    d.media->setOrraThumbnail(d.thumbnail);
  }
  // A failing second save is only logged; the file still counts as imported, since its first
  // record was saved.
  const std::vector<bool> again = saveEach(saved);
  for (qsizetype i = 0; i < saved.size(); ++i) {
    if (!again[std::size_t(i)]) systemLog("Cannot save the media %s again\n", qPrintable(savedSources[i]));
    imported_.append({QFileInfo(savedSources[i]).fileName(), Reason::None, saved[i]});
    ++savedCount_;
    // A batch import posts after each saved file, carrying savedCount_.
    if (batchIndex_) postProgress({});
  }
  return saved;
}

// External events post one processed step per media here, as copies posted theirs in copyTheFiles;
// the event's poster becomes the first media thumbnail when none is set or it is -1.
std::shared_ptr<OrraEvent> ImportManager::createEventInDB(const std::shared_ptr<OrraEvent>& event, const MediaList& media) {
  for (const auto& m : media) {
    if (!event->isInternal()) {
      systemLog("createEventInDB External OrraEvent ... <%s> for <%s> \n", qPrintable(event->externalBaseLocation()),
                qPrintable(m->fileName()));
      const int processed = ++processedCounter_;
      postProgress({.processedCount = processed});
    } else {
      systemLog("createEventInDB Internal OrraEvent <%s> ... \n", qPrintable(m->fileName()));
    }
    QVariant poster = event->posterThumbnailId();
    if ((!poster.isValid() || poster.toInt() == -1) && m->orraThumbnail())
      event->setPosterThumbnailId(m->orraThumbnail()->thumbnailId());
  }
  // A failing save is logged, and the event is returned either way.
  event->setMedialist(media);
  if (!event->save()) systemLog("Cannot save the event %s\n", qPrintable(event->title()));
  return event;
}
