// Gathering of import candidates: stream information, posters in the scratch folder, progress notifications.
#include "src/project/src/MediaManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

#include "platform/cocoa/AlertPresenter.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/NotificationCenter.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/ImageCaptureDevice.h"
#include "src/project/src/MediaLauncher.h"
#include "src/project/src/OrraEvent.h"
#include "src/project/src/OrraProject.h"
#include "src/project/src/OrraDevice.h"
#include "src/project/src/OrraThumbnail.h"
#include "src/project/src/FileKinds.h"
#include "src/project/src/LibraryPaths.h"
#include "src/project/src/PosterImages.h"
#include "src/project/src/PosterQueue.h"
#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"
#include "videotools/api/VDFactory.h"
#include "videotools/core/VDLogger.h"

namespace {

// Timer slot started and stopped around every initMediaFile call; kTaskFinished is the readInfo
// answer taken as success.
constexpr int kGatherTimer = 19;
constexpr int kTaskFinished = 4;

QString scratchFolder() { return UserDefaults::standard().stringForKey("ScratchDirectory"); }

// The modification time and size of the path itself (a link is not followed).
bool fileAttributes(const QString& path, QDateTime* modified, qint64* size, mode_t* mode = nullptr) {
  struct stat st;
  // lstat reports a link as itself; on failure the outputs stay untouched, so callers that start
  // mode at 0 read the file as unreadable.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
  *modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
  *size = st.st_size;
  if (mode) *mode = st.st_mode;
  return true;
}

struct Entry {
  QString name;
  // The name's bytes come back from the text: a name that is no valid UTF-8
  // does not, and the file could not be opened under it.
  bool nameReadable = true;
  mode_t mode = 0;  // 0 when the entry could not be asked
};

// A folder's entries as the file system holds them, links not followed, by name.
std::vector<Entry> listFolder(const QString& folder) {
  std::vector<Entry> entries;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  // A folder that cannot be opened yields no entries and reports nothing as left out.
  if (!dir) return entries;
  const int fd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const QByteArray raw(e->d_name);
    if (raw == "." || raw == "..") continue;
    Entry entry;
    entry.name = QFile::decodeName(raw);
    // Decoding and encoding again must give back the same bytes; a name whose bytes do not survive
    // this cannot be opened through its QString.
    entry.nameReadable = QFile::encodeName(entry.name) == raw;
    struct stat st;
    // Asked relative to the open folder without following links, so a link reports S_IFLNK; a
    // failed query leaves mode at 0.
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) entry.mode = st.st_mode;
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  // Entries are sorted by decoded name (UTF-16 code unit order), so the scan order does not depend
  // on the file system's order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// Support is decided by the suffix alone, so the file is not opened.
bool isSupportedName(const QString& name) { return FileKinds::isKestraniSupported(QFileInfo(name).suffix()); }

// A folder of a device that leads off it (a link on the card) is not gathered.
bool isInside(const QString& path, const QString& root) {
  const QString real = QFileInfo(path).canonicalFilePath();
  const QString top = QFileInfo(root).canonicalFilePath();
  // A path or root that does not resolve counts as inside, so it goes on to gathering, where it
  // yields nothing or is listed as unreadable.
  if (real.isEmpty() || top.isEmpty()) return true;  // nothing there to gather
  // The slash keeps sibling volumes apart: with root /Volumes/CARD, /Volumes/CARD/DCIM is inside
  // but /Volumes/CARD2 is not; a root of / is used as it stands to avoid "//".
  return real == top || real.startsWith(top == "/" ? top : top + '/');
}

bool isFolder(const QString& path) {
  QFileInfo info(path);
  // A link to a folder is not a folder here, so it is handled as a file and later reported as a
  // skipped link.
  return info.isDir() && !info.isSymLink();
}

}  // namespace

// Gathering state is per thread, so gatherings on different threads keep their own root, left-out
// list, progress callback and lookahead queue.
thread_local QString MediaManager::gatherRoot_;
thread_local QString MediaManager::sourceRoot_;
thread_local QList<ImportFileResult> MediaManager::notImported_;
thread_local const std::function<void(const ImportProgress&)>* MediaManager::progress_ = nullptr;
thread_local PosterQueue* MediaManager::lookahead_ = nullptr;

MediaManager& MediaManager::sharedMediaManager() {
  // Never deleted, so it is still usable during process teardown.
  static MediaManager* manager = new MediaManager;  // kept for the process
  return *manager;
}

MediaManager::MediaManager() { thumbnailCounter_ += 1; }

void MediaManager::notImported(const QString& path, ImportFileResult::Reason reason) {
  systemLog("Not importing <%s>: %s\n", qPrintable(path), ImportFileResult::reasonKey(reason));
  // Only the file name and the reason are kept, with no media.
  notImported_.append({QFileInfo(path).fileName(), reason, nullptr});
}

QString MediaManager::sourcePathFor(const QString& path) {
  if (sourceRoot_.isEmpty()) return QFileInfo(path).absoluteFilePath();
  // Relative to the root: with root /Volumes/CARD, /Volumes/CARD/DCIM/100/A.JPG becomes
  // DCIM/100/A.JPG.
  return QDir(sourceRoot_).relativeFilePath(path);
}

void MediaManager::postProgress(const ImportProgress& progress) {
  // The request's callback runs only when one was given and set; the notification is posted either
  // way.
  if (progress_ && *progress_) (*progress_)(progress);
  NotificationCenter::defaultCenter().post(kImportProgressNotification, QVariant(), progress.userInfo());
}

// Only a gathering from a mounted device can see it gone: gatherRoot_ is empty otherwise.
bool MediaManager::deviceGone() const { return !gatherRoot_.isEmpty() && !QFileInfo::exists(gatherRoot_); }

GatherResult MediaManager::determineMediaForImport(const GatherRequest& request) {
  QStringList paths = request.paths;
  const bool batch = request.batchMode;
  const std::shared_ptr<OrraDevice>& device = request.device;
  // Points into the request, so it is valid only for this call and is reset before returning.
  progress_ = &request.progress;
  MediaList result;
  result.reserve(15);

  QString downloadArea;
  gatherRoot_.clear();
  // A camera that cannot be mounted is read through its download location, which becomes the only
  // path; the area is retained for the gathering and released afterwards.
  if (device && !device->isMountable() && device->imageCaptureDevice()) {
    auto camera = device->imageCaptureDevice();
    downloadArea = camera->deviceLocation();
    if (!downloadArea.isEmpty()) ImageCaptureDevice::retainDownloadArea(downloadArea);
    camera->getFileList(true);
    paths = downloadArea.isEmpty() ? QStringList() : QStringList{downloadArea};
  } else if (device) {
    gatherRoot_ = device->mountableVolumeName();
  }

  // Counters and the left-out list start over for each gathering.
  processedCounter_ = 0;
  notImported_.clear();
  for (const QString& path : paths) {
    if (!gatherRoot_.isEmpty() && !isInside(path, gatherRoot_)) {
      notImported(path, ImportFileResult::Reason::LinkSkipped);
      continue;
    }
    // Places are kept relative to the card, so a card mounted elsewhere next
    // time is still known; folders chosen by the user, relative to their parent.
    sourceRoot_ = !gatherRoot_.isEmpty() ? gatherRoot_ : !downloadArea.isEmpty() ? downloadArea : QFileInfo(path).absolutePath();
    // A DCIM folder is always scanned into its subfolders; other folders are scanned that way only
    // in batch mode.
    bool recursive = QFileInfo(path).fileName() == "DCIM" ? true : batch;
    result += addMediaWithPath(path, recursive, batch);
    // The first path that finds the device gone ends the loop.
    if (deviceGone()) break;
  }
  sourceRoot_.clear();
  GatherResult gathered;
  // The left-out list is copied out before the thread-local list is cleared for the next gathering
  // on this thread.
  gathered.notImported = notImported_;
  gathered.batchMode = batch;
  gathered.paths = request.paths;
  gathered.device = device;
  gathered.batchIndex = request.batchIndex;
  notImported_.clear();
  progress_ = nullptr;
  const QStringList leftOutNames = ImportFileResult::names(gathered.notImported);
  const QStringList leftOutReasons = ImportFileResult::reasonKeys(gathered.notImported);
  if (!downloadArea.isEmpty()) ImageCaptureDevice::releaseDownloadArea(downloadArea);

  // Checked while gatherRoot_ is still set; it is cleared just after.
  if (deviceGone()) {
    // A card pulled mid-way: what was found cannot be imported any more.
    systemLog("Gathering stopped: the device <%s> is gone\n", qPrintable(gatherRoot_));
    result.clear();
  }
  gatherRoot_.clear();
  // Sorted by file system date; the stable sort keeps the listing order for equal dates.
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
    return a->dateFilesystem() < b->dateFilesystem();
  });

  NotificationCenter& center = NotificationCenter::defaultCenter();
  // Nothing found: the no-media notice still carries the left-out files, and the returned result
  // has no media.
  if (result.isEmpty()) {
    QVariantMap none{{"batchMode", batch}};
    if (!leftOutNames.isEmpty()) {
      none.insert(kNotImportedFilesKey, leftOutNames);
      none.insert(kNotImportedReasonsKey, leftOutReasons);
    }
    // A batch import waits for its own answer, also with another batch gathering.
    if (request.batchIndex) none.insert("batchIndex", *request.batchIndex);
    center.post(kNoMediaNotification, QVariant(), none);
    return gathered;
  }
  gathered.media = result;
  // Taken from the last determineTotalFileCount on any thread, since hiddenCounter_ is shared.
  gathered.hiddenCount = hiddenCounter_.load();
  QVariantMap info{{"mediaList", QVariant::fromValue(result)},
                   {"batchMode", batch},
                   {"totalHiddenFileCount", gathered.hiddenCount}};
  if (!leftOutNames.isEmpty()) {
    info.insert(kNotImportedFilesKey, leftOutNames);
    info.insert(kNotImportedReasonsKey, leftOutReasons);
  }
  if (request.batchIndex) info.insert("batchIndex", *request.batchIndex);
  if (device) info.insert("mediaDevice", QVariant::fromValue(device));
  center.post(kFinishedGatherNotification, QVariant(), info);
  return gathered;
}

MediaManager::MediaList MediaManager::addMediaWithPath(const QString& path, bool recursive, bool batchMode) {
  MediaList result;
  result.reserve(5);
  // The logger's only use here is the gathering timer; making it clears the toolkit's abort flag.
  std::unique_ptr<VDLogger> logger(createStringLogger(1000));

  if (!isFolder(path)) {
    if (auto media = initMediaFile(path, logger.get())) result.append(media);
    return result;
  }
  // Batch mode always descends into subfolders; otherwise the folder is counted first, to post a
  // total for the progress.
  if (batchMode) recursive = true;
  else determineTotalFileCount(path);

  const std::vector<Entry> entries = listFolder(path);
  // The pictures this folder will offer (the files the loop below decodes)
  // are drawn ahead; each is taken in its turn, so the order, the progress
  // and the candidates stay what they would be one after another.
  PosterQueue sizes(PosterQueue::Output::SizeOnly);
  // Uses the same conditions as the files the scan below will decode; each entry's address keys
  // its queued size, and entries stays unchanged while the queue is used.
  for (const Entry& entry : entries) {
    if (!S_ISREG(entry.mode) || !entry.nameReadable || entry.name.startsWith('.')) continue;
    const QString child = path + '/' + entry.name;
    if (FileKinds::fileType(child) == "PICTURE" && canAddFile(child)) sizes.add(&entry, child);
  }
  struct Ahead {
    PosterQueue* outer;
    // Saves the enclosing folder's queue and puts it back on return, so a nested scan does not
    // leave its own queue behind.
    explicit Ahead(PosterQueue* queue) : outer(lookahead_) { lookahead_ = queue; }
    ~Ahead() { lookahead_ = outer; }
  } ahead(&sizes);

  // Links are never followed, so the scan stays inside the folder it was given
  // and cannot loop; a supported file that is left out is listed with why.
  for (const Entry& entry : entries) {
    if (deviceGone()) break;
    const QString child = path + '/' + entry.name;
    const bool folder = S_ISDIR(entry.mode);
    // Hidden files are skipped without a report; hidden folders are still entered.
    if (!folder && entry.name.startsWith('.')) continue;
    if (!entry.nameReadable) {
      // A name that cannot be read is reported only when it looks supported or is a folder that
      // would have been entered.
      if (isSupportedName(entry.name) || (folder && recursive)) notImported(child, ImportFileResult::Reason::NameUnreadable);
      continue;
    }
    if (S_ISLNK(entry.mode)) {
      if (isSupportedName(entry.name)) notImported(child, ImportFileResult::Reason::LinkSkipped);
      continue;
    }
    if (folder) {
      // Subfolders are scanned without further descent, unless batch mode turns recursion back on:
      // outside batch, a folder and its direct subfolders are read.
      if (recursive) result += addMediaWithPath(child, false, batchMode);
      continue;
    }
    // Neither folder nor regular file: mode 0 (the entry could not be queried) is reported as
    // unreadable, and any other kind as not a regular file.
    if (!S_ISREG(entry.mode)) {
      if (isSupportedName(entry.name))
        notImported(child, entry.mode == 0 ? ImportFileResult::Reason::Unreadable : ImportFileResult::Reason::NotRegularFile);
      continue;
    }
    // Only files found without recursion are counted, and progress is posted only outside batch
    // mode.
    if (recursive) {
      if (auto media = initMediaFile(child, logger.get(), &entry)) result.append(media);
    } else if (auto media = initMediaFile(child, logger.get(), &entry)) {
      int processed = ++processedCounter_;
      if (!batchMode) postProgress({.processedCount = processed});
      result.append(media);
    }
  }
  return result;
}

void MediaManager::determineTotalFileCount(const QString& folder) {
  hiddenCounter_ = 0;
  int count = 0;
  // With hiding on, supported files already in the library count as hidden, as do all unsupported
  // ones.
  const bool hide = UserDefaults::standard().boolForKey("OrraImportHideMedia");
  for (const Entry& entry : listFolder(folder)) {
    if (!S_ISREG(entry.mode) || !entry.nameReadable) continue;
    if (!isSupportedName(entry.name)) {
      ++hiddenCounter_;
      continue;
    }
    if (!hide || canAddFile(folder + '/' + entry.name)) ++count;
    else ++hiddenCounter_;
  }
  // No total is posted for a folder with nothing to offer.
  if (count >= 1) postProgress({.totalFileCount = count});
}

bool MediaManager::canAddFile(const QString& path) {
  // The probe is never saved; it carries the same name, source path, date and size as
  // initMediaFile sets, so both checks give the same answer.
  auto probe = OrraMedia::create();
  probe->setFileName(path);
  probe->setSourcePath(sourcePathFor(path));
  QDateTime modified;
  qint64 size = 0;
  if (fileAttributes(path, &modified, &size)) {
    probe->setDateFilesystem(modified);
    probe->setFileSize(size);
  }
  return canAddMedia(probe);
}

bool MediaManager::canAddMedia(const std::shared_ptr<OrraMedia>& media) {
  // With hiding off, every file can be added, even one imported before.
  if (!UserDefaults::standard().boolForKey("OrraImportHideMedia")) return true;
  const QString name = QFileInfo(media->fileName()).fileName();
  // Bound as ?1 name, ?2 size, ?3 date, ?4 source path and ?5 the name after a slash.
  const QVariantList args{name, QVariant::fromValue<qulonglong>(media->fileSize().toULongLong()),
                          media->dateFilesystem(), media->sourcePath(), '/' + name};
  // Media left in place store their path below the event's folder; copies,
  // the name they were stored under (IMG_0001_2.JPG) and their own as title.
  const QString byName = "(file_name = ?1 OR title = ?1 OR substr(file_name, -length(?5)) = ?5)";
  // Without a source path, a match by name is enough; with one, the source path must match, or a
  // row without a source path must match by name.
  const QString criteria =
      media->sourcePath().isEmpty()
          ? "WHERE file_size = ?2 AND date_filesystem = ?3 AND " + byName + " LIMIT 1"
          : "WHERE file_size = ?2 AND date_filesystem = ?3 AND (source_path = ?4 OR "
            "((source_path IS NULL OR source_path = '') AND " + byName + ")) LIMIT 1";
  // Any matching row means the file is already in the library, so it is not offered.
  return !OrraMedia::findFirstByCriteria(criteria, args);
}

std::shared_ptr<OrraMedia> MediaManager::initMediaFile(const QString& path, VDLogger* logger, const void* key) {
  if (logger) logger->startTimer(kGatherTimer);
  auto stop = [logger] {
    if (logger) logger->stopTimer(kGatherTimer);
  };
  const QString name = QFileInfo(path).fileName();
  // Hidden or empty names are rejected silently; every exit stops the timer.
  if (path.isEmpty() || name.isEmpty() || name.startsWith('.')) {
    stop();
    return nullptr;
  }
  auto media = OrraMedia::create();
  media->setFileName(path);
  media->setTitle(name);
  media->setDescription(name);
  media->setMediaType(1);
  media->setDateAdded(QDateTime::currentDateTime());
  QDateTime modified;
  qint64 size = 0;
  mode_t mode = 0;
  // A failed lstat leaves mode at 0 and is reported as unreadable; folders are dropped without a
  // report.
  if (!fileAttributes(path, &modified, &size, &mode) || !S_ISREG(mode)) {
    // Only regular files are gathered; a link is not followed.
    if (S_ISLNK(mode) && isSupportedName(name)) notImported(path, ImportFileResult::Reason::LinkSkipped);
    else if (!S_ISDIR(mode) && isSupportedName(name))
      notImported(path, mode == 0 ? ImportFileResult::Reason::Unreadable : ImportFileResult::Reason::NotRegularFile);
    stop();
    return nullptr;
  }
  media->setDateFilesystem(modified);
  media->setFileSize(size);
  media->setSourcePath(sourcePathFor(path));
  // Already imported: dropped without a report.
  if (!canAddMedia(media)) {
    stop();
    return nullptr;
  }

  QString imagePath;
  QSize poster;
  const QString scratch = scratchFolder();
  if (!isFolder(path) && (FileKinds::isAVCHD(path) || FileKinds::isQuicktime(path))) {
    systemLog("initMediaFile:AVCHD || QUICKTIME Movie <%s> \n", qPrintable(path));
    std::unique_ptr<OrraTaskObj> task = OrraTaskObj::initBlocking();
    // Stream information is set only when the read finishes; otherwise the codec stays empty and
    // the poster is made through the no-video path below.
    if (task->readInfo(path) == kTaskFinished) {
      if (auto info = static_cast<const VDVideoInfo*>(task->getVideoInfo())) {
        media->setVideoInfo(info);
        // The first codec entry is read as video and the second as audio.
        const VDCodecInfo& video = info->codecs[0];
        media->setDuration(int(info->duration));
        media->setFps(int(video.fps));
        media->setResolutionX(int(video.width));
        media->setResolutionY(int(video.height));
        media->setInterlaced(bool(video.intelaced));
        // strnlen bounds the fixed array, so a name filling it without a terminator is not read
        // past its end.
        media->setVideoCodec(QString::fromUtf8(video.codecName, int(strnlen(video.codecName, sizeof video.codecName))));
        const VDCodecInfo& audio = info->codecs[1];
        media->setAudioCodec(QString::fromUtf8(audio.codecName, int(strnlen(audio.codecName, sizeof audio.codecName))));
      }
    }
    // Called whether or not the read succeeded.
    task->taskFinished();
    const QString kind = FileKinds::isAVCHD(path) ? "AVCHD_MOVIE" : "MOVIE";
    // fetch_add hands out a distinct number to each poster, even across threads.
    const int n = thumbnailCounter_.fetch_add(1);
    imagePath = LibraryPaths::determineThumbnailName(scratch, n);
    systemLog("initMediaFile: baseImageName %s !!\n", qPrintable(imagePath));
    if (!media->videoCodec().isEmpty()) {
      poster = PosterImages::generateThumbnail(imagePath, path, media.get(), true, kind).size();
    } else {
      poster = PosterImages::generateThumbnail(imagePath, path, media.get(), true, kind, true).size();
      systemLog("initMediaFile: NO VIDEO!!\n");
    }
  } else if (!isFolder(path) && FileKinds::fileType(path) == "PICTURE") {
    systemLog("initMediaFile:path PICTURE <%s> \n", qPrintable(path));
    const int n = thumbnailCounter_.fetch_add(1);
    // Each poster gets its own folder: with n = 7 the path is <scratch>/7/7.jpg.
    imagePath = QString("%1/%2/%2.jpg").arg(scratch).arg(n);
    media->setMediaType(2);
    // A file that cannot be read as a picture is still offered, at size zero.
    QSize size = QImageReader(path).size();
    if (!size.isValid()) size = QSize(0, 0);
    media->setResolutionX(size.width());
    media->setResolutionY(size.height());
    media->setImageType(QFileInfo(path).suffix().toUpper());
    // A size drawn ahead for this same entry is taken from the queue; a path without a key (a
    // single file) or not queued generates its poster here.
    poster = key && lookahead_ && lookahead_->queued(key)
                 ? lookahead_->take(key).size
                 : PosterImages::generateThumbnail(imagePath, path, media.get(), false, "PICTURE").size();
  } else if (!isFolder(path) && FileKinds::fileType(path) == "AUDIO") {
    systemLog("initMediaFile: Audio file <%s>.\n", qPrintable(path));
    const int n = thumbnailCounter_.fetch_add(1);
    imagePath = QString("%1/%2/%2.jpg").arg(scratch).arg(n);
    media->setMediaType(3);
    media->setAudioType(QFileInfo(path).suffix().toUpper());
    poster = PosterImages::generateThumbnail(imagePath, path, media.get(), false, "AUDIO").size();
  } else {
    systemLog("initMediaFile: Unknown file <%s>. Not supported yet in Kestrani \n", qPrintable(path));
    stop();
    return nullptr;
  }
  // The thumbnail records the poster's size and its path in the scratch folder.
  auto thumbnail = OrraThumbnail::create();
  thumbnail->setResolutionX(poster.width());
  thumbnail->setResolutionY(poster.height());
  thumbnail->setThumbnailLocation(imagePath);
  media->setOrraThumbnail(thumbnail);
  stop();
  return media;
}

// ---- Operations on media of the library

void MediaManager::openSelectedURLs(const MediaList& media) {
  for (const auto& m : media) {
    // Offline or null media are skipped.
    if (m && m->isOnline()) MediaLauncher::installed().openFile(m->fullFileName());
  }
}

QStringList MediaManager::selectedURLs(const MediaList& media) {
  QStringList urls;
  for (const auto& m : media) {
    // One offline or null media makes the whole list empty.
    if (!m || !m->isOnline()) return QStringList();
    urls << m->fullFileName();
  }
  return urls;
}

ServiceOutcome MediaManager::revealInFinder(const MediaList& media) {
  const QStringList urls = selectedURLs(media);
  // Only the last selected file is revealed.
  if (urls.isEmpty() || urls.last().isEmpty()) return ServiceOutcome::errorPanel(65);
  MediaLauncher::installed().revealFile(urls.last());
  return ServiceOutcome::nothing(true);
}

void MediaManager::setAsPoster(const MediaList& media, const SourceListSelection::Node& node) {
  // A node without a usable id changes nothing.
  if (!node.orraId.isValid() || node.orraId.isNull()) return;
  const int key = node.orraId.toInt();
  for (const auto& m : media) {
    if (!m) continue;
    if (node.kind == "Event") {
      if (auto event = OrraEvent::findByPK(key)) {
        const QVariant before = event->posterThumbnailId();
        // Each media is set and saved in turn, so the last one stays the poster; a failed save
        // restores the earlier poster id and ends the loop.
        event->setAsPoster(m);
        // Not stored (the store has told the user): the poster stays as it was.
        if (!event->save()) {
          event->setPosterThumbnailId(before);
          return;
        }
      }
    } else if (node.kind == "Project") {
      if (auto project = OrraProject::findByPK(key)) {
        const QVariant before = project->posterThumbnailId();
        project->setAsPoster(m);
        if (!project->save()) {
          project->setPosterThumbnailId(before);
          return;
        }
      }
    }
  }
}

std::optional<AlertRequest> MediaManager::deleteMediaQuestion(const MediaList& media,
                                                              const SourceListSelection::Node& node) {
  // Only events and projects hold media that can be deleted here.
  if (media.isEmpty() || (node.kind != "Event" && node.kind != "Project")) return std::nullopt;
  // Deleting removes rows and, for copies in the library, the files: never
  // without the user's word.
  AlertRequest request;
  request.style = AlertRequest::Style::Warning;
  request.message = Bundle::localizedString("actionDeleteMedia");
  request.informativeText =
      Bundle::localizedString("actionDeleteMediaCount").replace("%d", QString::number(media.size()));
  request.buttons = QStringList{Bundle::localizedString("labelOK"), Bundle::localizedString("labelCancel")};
  return request;
}

bool MediaManager::deleteMedia(const MediaList& media, const SourceListSelection::Node& node) {
  const QString& kind = node.kind;
  systemLog(" About to delete for a %s items >> %lld \n", qPrintable(kind), static_cast<long long>(media.size()));
  if (media.isEmpty() || (kind != "Event" && kind != "Project")) return false;

  if (kind == "Event") {
    // The event is taken from the first media's event id and applied to all of them.
    auto event = OrraEvent::findByPK(media.first()->eventId().toInt());
    if (!event) return false;
    for (const auto& m : media) {
      // Files are deleted only for an internal event; a failed removal is only logged.
      if (event->isInternal()) {
        const QString path = m->fullFileName();
        bool removed = !path.isEmpty() && QFile::remove(path);
        systemLog("Deleting file <%s> ... Success ? %s \n", qPrintable(path), removed ? "YES" : "NO");
      }
      event->removeMediaItem(m);
    }
    bool saved = true;
    // The call comes before the && so every project is updated, even after an earlier failure.
    for (const auto& project : OrraProject::allObjects()) saved = project->deleteMediaForProject(media) && saved;
    saved = event->save() && saved;
    // The store has told the user of a failed save; what was removed is gone
    // either way, so the view is shown again.
    if (!saved) systemLog("Deleting media: the event or a project could not be saved\n");
    // Answers true even when a save failed.
    return true;
  }
  // Found by key: two projects may differ only by case.
  auto project = OrraProject::findByPK(node.orraId.toInt());
  if (!project) return false;
  // Media and poster are kept so a failed save can restore them.
  const auto medialist = project->medialist();
  const QVariant poster = project->posterThumbnailId();
  for (const auto& m : media) project->removeMediaItem(m);
  if (!project->save()) {
    // Not stored (the store has told the user): the project keeps its media.
    project->setMedialist(medialist);
    project->setPosterThumbnailId(poster);
    return false;
  }
  return true;
}
