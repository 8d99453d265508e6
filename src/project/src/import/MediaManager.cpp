// Gathering of import candidates: stream information, posters in the scratch folder, progress notifications.
#include "src/project/src/import/MediaManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

#include "platform/cocoa/AlertPresenter.h"
#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/devices/ImageCaptureDevice.h"
#include "src/project/src/export/MediaLauncher.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/devices/OrraDevice.h"
#include "src/project/src/records/OrraThumbnail.h"
#include "src/project/src/files/FileKinds.h"
#include "src/project/src/import/ImportNotifications.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/posters/PosterImages.h"
#include "src/project/src/posters/PosterQueue.h"
#include "taskmanager/mac/OrraTaskMgr/OrraTaskObj.h"
#include "videotools/api/VDFactory.h"
#include "videotools/core/VDLogger.h"

namespace {

constexpr int kGatherTimer = 19;
constexpr int kTaskFinished = 4;

QString scratchFolder() { return UserDefaults::standard().stringForKey("ScratchDirectory"); }

// The modification time and size of the path itself (a link is not followed).
bool fileAttributes(const QString& path, QDateTime* modified, qint64* size, mode_t* mode = nullptr) {
  struct stat st;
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
  FileKinds::Kind kind = FileKinds::Kind::Unknown;  // by its name
};

// A folder's entries as the file system holds them, links not followed, by name.
std::vector<Entry> listFolder(const QString& folder) {
  std::vector<Entry> entries;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return entries;
  const int fd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const QByteArray raw(e->d_name);
    if (raw == "." || raw == "..") continue;
    Entry entry;
    entry.name = QFile::decodeName(raw);
    entry.nameReadable = QFile::encodeName(entry.name) == raw;
    entry.kind = FileKinds::kindOf(entry.name);
    struct stat st;
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) entry.mode = st.st_mode;
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// A folder of a device that leads off it (a link on the card) is not gathered.
bool isInside(const QString& path, const QString& root) {
  const QString real = QFileInfo(path).canonicalFilePath();
  const QString top = QFileInfo(root).canonicalFilePath();
  if (real.isEmpty() || top.isEmpty()) return true;  // nothing there to gather
  return real == top || real.startsWith(top == "/" ? top : top + '/');
}

bool isFolder(const QString& path) {
  QFileInfo info(path);
  return info.isDir() && !info.isSymLink();
}

}  // namespace

class MediaManager::Gathering {
 public:
  Gathering(MediaManager& manager, std::function<void(const ImportProgress&)> progress)
      : manager_(manager), progress_(std::move(progress)) {}

  // The folder of the device being gathered; empty for folders and cameras.
  QString root;
  // The folder source paths are taken relative to; empty: full paths.
  QString sourceRoot;
  // The supported files left out, and why.
  QList<ImportFileResult> notImported;

  MediaList addMediaWithPath(const QString& path, bool recursive, bool batchMode);
  // Null for hidden, unsupported or already imported files. A picture whose
  // poster was drawn ahead under key takes its size from there.
  std::shared_ptr<OrraMedia> initMediaFile(const QString& path, FileKinds::Kind kind, VDLogger* logger,
                                           const void* key = nullptr);
  // Stops a gathering whose device has left.
  bool deviceGone() const { return !root.isEmpty() && !QFileInfo::exists(root); }
  void leaveOut(const QString& path, ImportFileResult::Reason reason);

 private:
  void countFiles(const QString& folder);
  // canAddMedia for the file as it lies on the card.
  bool canAddFile(const QString& path);
  // Where a gathered file lies relative to the card or folder gathered.
  QString sourcePathFor(const QString& path) const;
  void postProgress(const ImportProgress& progress);

  MediaManager& manager_;
  const std::function<void(const ImportProgress&)> progress_;
  // The files gathered in folder scans so far.
  int processed_ = 0;
  // The poster sizes of the pictures of the folder being scanned, drawn
  // ahead side by side: decoding photos one after another is most of the
  // time a card of them takes to gather.
  PosterQueue* lookahead_ = nullptr;
};

MediaManager& MediaManager::sharedMediaManager() {
  static MediaManager* manager = new MediaManager;  // kept for the process
  return *manager;
}

MediaManager::MediaManager() { thumbnailCounter_ += 1; }

void MediaManager::Gathering::leaveOut(const QString& path, ImportFileResult::Reason reason) {
  systemLog("Not importing <%s>: %s\n", qPrintable(path), ImportFileResult::reasonKey(reason));
  notImported.append({QFileInfo(path).fileName(), reason, nullptr});
}

QString MediaManager::Gathering::sourcePathFor(const QString& path) const {
  if (sourceRoot.isEmpty()) return QFileInfo(path).absoluteFilePath();
  return QDir(sourceRoot).relativeFilePath(path);
}

void MediaManager::Gathering::postProgress(const ImportProgress& progress) {
  if (progress_) progress_(progress);
  ImportBroadcast::progress(progress);
}

GatherResult MediaManager::determineMediaForImport(const GatherRequest& request) {
  QStringList paths = request.paths;
  const bool batch = request.batchMode;
  const std::shared_ptr<OrraDevice>& device = request.device;
  Gathering gathering(*this, request.progress);
  MediaList result;
  result.reserve(15);

  QString downloadArea;
  if (device && !device->isMountable() && device->imageCaptureDevice()) {
    auto camera = device->imageCaptureDevice();
    downloadArea = camera->deviceLocation();
    if (!downloadArea.isEmpty()) ImageCaptureDevice::retainDownloadArea(downloadArea);
    camera->getFileList(true);
    paths = downloadArea.isEmpty() ? QStringList() : QStringList{downloadArea};
  } else if (device) {
    gathering.root = device->mountableVolumeName();
  }

  for (const QString& path : paths) {
    if (!gathering.root.isEmpty() && !isInside(path, gathering.root)) {
      gathering.leaveOut(path, ImportFileResult::Reason::LinkSkipped);
      continue;
    }
    // Places are kept relative to the card, so a card mounted elsewhere next
    // time is still known; folders chosen by the user, relative to their parent.
    gathering.sourceRoot = !gathering.root.isEmpty()  ? gathering.root
                           : !downloadArea.isEmpty() ? downloadArea
                                                     : QFileInfo(path).absolutePath();
    bool recursive = QFileInfo(path).fileName() == "DCIM" ? true : batch;
    result += gathering.addMediaWithPath(path, recursive, batch);
    if (gathering.deviceGone()) break;
  }
  if (!downloadArea.isEmpty()) ImageCaptureDevice::releaseDownloadArea(downloadArea);
  if (gathering.deviceGone()) {
    // A card pulled mid-way: what was found cannot be imported any more.
    systemLog("Gathering stopped: the device <%s> is gone\n", qPrintable(gathering.root));
    result.clear();
  }
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
    return a->dateFilesystem() < b->dateFilesystem();
  });

  GatherResult gathered;
  gathered.media = result;
  gathered.notImported = gathering.notImported;
  gathered.batchMode = batch;
  gathered.paths = request.paths;
  gathered.device = device;
  gathered.batchIndex = request.batchIndex;
  if (!result.isEmpty()) gathered.hiddenCount = hiddenCounter_.load();
  ImportBroadcast::gathered(gathered);
  return gathered;
}

MediaManager::MediaList MediaManager::Gathering::addMediaWithPath(const QString& path, bool recursive,
                                                                  bool batchMode) {
  MediaList result;
  result.reserve(5);
  // The logger's only use here is the gathering timer; making it clears the toolkit's abort flag.
  std::unique_ptr<VDLogger> logger(createStringLogger(1000));

  if (!isFolder(path)) {
    if (auto media = initMediaFile(path, FileKinds::kindOf(path), logger.get())) result.append(media);
    return result;
  }
  if (batchMode) recursive = true;
  else countFiles(path);

  const std::vector<Entry> entries = listFolder(path);
  // The pictures this folder will offer (the files the loop below decodes)
  // are drawn ahead; each is taken in its turn, so the order, the progress
  // and the candidates stay what they would be one after another.
  PosterQueue sizes(PosterQueue::Output::SizeOnly);
  for (const Entry& entry : entries) {
    if (!S_ISREG(entry.mode) || !entry.nameReadable || entry.name.startsWith('.')) continue;
    const QString child = path + '/' + entry.name;
    if (entry.kind == FileKinds::Kind::Picture && canAddFile(child)) sizes.add(&entry, child);
  }
  PosterQueue* const outer = lookahead_;
  lookahead_ = &sizes;

  // Links are never followed, so the scan stays inside the folder it was given
  // and cannot loop; a supported file that is left out is listed with why.
  for (const Entry& entry : entries) {
    if (deviceGone()) break;
    const QString child = path + '/' + entry.name;
    const bool folder = S_ISDIR(entry.mode);
    const bool supported = entry.kind != FileKinds::Kind::Unknown;
    if (!folder && entry.name.startsWith('.')) continue;
    if (!entry.nameReadable) {
      if (supported || (folder && recursive)) leaveOut(child, ImportFileResult::Reason::NameUnreadable);
      continue;
    }
    if (S_ISLNK(entry.mode)) {
      if (supported) leaveOut(child, ImportFileResult::Reason::LinkSkipped);
      continue;
    }
    if (folder) {
      if (recursive) result += addMediaWithPath(child, false, batchMode);
      continue;
    }
    if (!S_ISREG(entry.mode)) {
      if (supported)
        leaveOut(child, entry.mode == 0 ? ImportFileResult::Reason::Unreadable : ImportFileResult::Reason::NotRegularFile);
      continue;
    }
    if (recursive) {
      if (auto media = initMediaFile(child, entry.kind, logger.get(), &entry)) result.append(media);
    } else if (auto media = initMediaFile(child, entry.kind, logger.get(), &entry)) {
      int processed = ++processed_;
      if (!batchMode) postProgress({.processedCount = processed});
      result.append(media);
    }
  }
  lookahead_ = outer;
  return result;
}

void MediaManager::Gathering::countFiles(const QString& folder) {
  std::atomic<int>& hidden = manager_.hiddenCounter_;
  hidden = 0;
  int count = 0;
  const bool hide = UserDefaults::standard().boolForKey("OrraImportHideMedia");
  for (const Entry& entry : listFolder(folder)) {
    if (!S_ISREG(entry.mode) || !entry.nameReadable) continue;
    if (entry.kind == FileKinds::Kind::Unknown) {
      ++hidden;
      continue;
    }
    if (!hide || canAddFile(folder + '/' + entry.name)) ++count;
    else ++hidden;
  }
  if (count >= 1) postProgress({.totalFileCount = count});
}

bool MediaManager::Gathering::canAddFile(const QString& path) {
  auto probe = OrraMedia::create();
  probe->setFileName(path);
  probe->setSourcePath(sourcePathFor(path));
  QDateTime modified;
  qint64 size = 0;
  if (fileAttributes(path, &modified, &size)) {
    probe->setDateFilesystem(modified);
    probe->setFileSize(size);
  }
  return manager_.canAddMedia(probe);
}

bool MediaManager::canAddMedia(const std::shared_ptr<OrraMedia>& media) {
  if (!UserDefaults::standard().boolForKey("OrraImportHideMedia")) return true;
  const QString name = QFileInfo(media->fileName()).fileName();
  const QVariantList args{name, QVariant::fromValue<qulonglong>(media->fileSize().toULongLong()),
                          media->dateFilesystem(), media->sourcePath(), '/' + name};
  // Media left in place store their path below the event's folder; copies,
  // the name they were stored under (IMG_0001_2.JPG) and their own as title.
  const QString byName = "(file_name = ?1 OR title = ?1 OR substr(file_name, -length(?5)) = ?5)";
  const QString criteria =
      media->sourcePath().isEmpty()
          ? "WHERE file_size = ?2 AND date_filesystem = ?3 AND " + byName + " LIMIT 1"
          : "WHERE file_size = ?2 AND date_filesystem = ?3 AND (source_path = ?4 OR "
            "((source_path IS NULL OR source_path = '') AND " + byName + ")) LIMIT 1";
  return !OrraMedia::findFirstByCriteria(criteria, args);
}

std::shared_ptr<OrraMedia> MediaManager::initMediaFile(const QString& path, VDLogger* logger) {
  Gathering alone(*this, nullptr);
  return alone.initMediaFile(path, FileKinds::kindOf(path), logger);
}

std::shared_ptr<OrraMedia> MediaManager::Gathering::initMediaFile(const QString& path, FileKinds::Kind kind,
                                                                  VDLogger* logger, const void* key) {
  if (logger) logger->startTimer(kGatherTimer);
  auto stop = [logger] {
    if (logger) logger->stopTimer(kGatherTimer);
  };
  const QString name = QFileInfo(path).fileName();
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
  const bool supported = kind != FileKinds::Kind::Unknown;
  if (!fileAttributes(path, &modified, &size, &mode) || !S_ISREG(mode)) {
    // Only regular files are gathered; a link is not followed.
    if (S_ISLNK(mode) && supported) leaveOut(path, ImportFileResult::Reason::LinkSkipped);
    else if (!S_ISDIR(mode) && supported)
      leaveOut(path, mode == 0 ? ImportFileResult::Reason::Unreadable : ImportFileResult::Reason::NotRegularFile);
    stop();
    return nullptr;
  }
  media->setDateFilesystem(modified);
  media->setFileSize(size);
  media->setSourcePath(sourcePathFor(path));
  if (!manager_.canAddMedia(media)) {
    stop();
    return nullptr;
  }

  // A regular file from here on.
  QString imagePath;
  QSize poster;
  const QString scratch = scratchFolder();
  if (FileKinds::isMovie(kind)) {
    systemLog("initMediaFile:AVCHD || QUICKTIME Movie <%s> \n", qPrintable(path));
    std::unique_ptr<OrraTaskObj> task = OrraTaskObj::initBlocking();
    if (task->readInfo(path) == kTaskFinished) {
      if (auto info = static_cast<const VDVideoInfo*>(task->getVideoInfo())) {
        media->setVideoInfo(info);
        const VDCodecInfo& video = info->codecs[0];
        media->setDuration(int(info->duration));
        media->setFps(int(video.fps));
        media->setResolutionX(int(video.width));
        media->setResolutionY(int(video.height));
        media->setInterlaced(bool(video.intelaced));
        media->setVideoCodec(QString::fromUtf8(video.codecName, int(strnlen(video.codecName, sizeof video.codecName))));
        const VDCodecInfo& audio = info->codecs[1];
        media->setAudioCodec(QString::fromUtf8(audio.codecName, int(strnlen(audio.codecName, sizeof audio.codecName))));
      }
    }
    task->taskFinished();
    const int n = manager_.thumbnailCounter_.fetch_add(1);
    imagePath = LibraryPaths::determineThumbnailName(scratch, n);
    systemLog("initMediaFile: baseImageName %s !!\n", qPrintable(imagePath));
    const bool noVideo = media->videoCodec().isEmpty();
    poster = PosterImages::generateThumbnail(imagePath, path, media.get(), true, FileKinds::overlayType(kind), noVideo)
                 .size();
    if (noVideo) systemLog("initMediaFile: NO VIDEO!!\n");
  } else if (kind == FileKinds::Kind::Picture) {
    systemLog("initMediaFile:path PICTURE <%s> \n", qPrintable(path));
    const int n = manager_.thumbnailCounter_.fetch_add(1);
    imagePath = QString("%1/%2/%2.jpg").arg(scratch).arg(n);
    media->setMediaType(2);
    // A file that cannot be read as a picture is still offered, at size zero.
    QSize size = QImageReader(path).size();
    if (!size.isValid()) size = QSize(0, 0);
    media->setResolutionX(size.width());
    media->setResolutionY(size.height());
    media->setImageType(QFileInfo(path).suffix().toUpper());
    poster = key && lookahead_ && lookahead_->queued(key)
                 ? lookahead_->take(key).size
                 : PosterImages::generateThumbnail(imagePath, path, media.get(), false, FileKinds::overlayType(kind))
                       .size();
  } else if (kind == FileKinds::Kind::Audio) {
    systemLog("initMediaFile: Audio file <%s>.\n", qPrintable(path));
    const int n = manager_.thumbnailCounter_.fetch_add(1);
    imagePath = QString("%1/%2/%2.jpg").arg(scratch).arg(n);
    media->setMediaType(3);
    media->setAudioType(QFileInfo(path).suffix().toUpper());
    poster = PosterImages::generateThumbnail(imagePath, path, media.get(), false, FileKinds::overlayType(kind)).size();
  } else {
    systemLog("initMediaFile: Unknown file <%s>. Not supported yet in Kestrani \n", qPrintable(path));
    stop();
    return nullptr;
  }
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
    if (m && m->isOnline()) MediaLauncher::installed().openFile(m->fullFileName());
  }
}

QStringList MediaManager::selectedURLs(const MediaList& media) {
  QStringList urls;
  for (const auto& m : media) {
    if (!m || !m->isOnline()) return QStringList();
    urls << m->fullFileName();
  }
  return urls;
}

ServiceOutcome MediaManager::revealInFinder(const MediaList& media) {
  const QStringList urls = selectedURLs(media);
  if (urls.isEmpty() || urls.last().isEmpty()) return ServiceOutcome::errorPanel(65);
  MediaLauncher::installed().revealFile(urls.last());
  return ServiceOutcome::nothing(true);
}

void MediaManager::setAsPoster(const MediaList& media, const SourceListSelection::Node& node) {
  if (!node.orraId.isValid() || node.orraId.isNull()) return;
  const int key = node.orraId.toInt();
  for (const auto& m : media) {
    if (!m) continue;
    if (node.kind == "Event") {
      if (auto event = OrraEvent::findByPK(key)) {
        const QVariant before = event->posterThumbnailId();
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
    auto event = OrraEvent::findByPK(media.first()->eventId().toInt());
    if (!event) return false;
    for (const auto& m : media) {
      if (event->isInternal()) {
        const QString path = m->fullFileName();
        bool removed = !path.isEmpty() && QFile::remove(path);
        systemLog("Deleting file <%s> ... Success ? %s \n", qPrintable(path), removed ? "YES" : "NO");
      }
      event->removeMediaItem(m);
    }
    bool saved = true;
    for (const auto& project : OrraProject::allObjects()) saved = project->deleteMediaForProject(media) && saved;
    saved = event->save() && saved;
    // The store has told the user of a failed save; what was removed is gone
    // either way, so the view is shown again.
    if (!saved) systemLog("Deleting media: the event or a project could not be saved\n");
    return true;
  }
  // Found by key: two projects may differ only by case.
  auto project = OrraProject::findByPK(node.orraId.toInt());
  if (!project) return false;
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
