// The filmstrip view: one clip as rows of time cells filled with its frame JPEGs.
#include "src/project/src/filmstrip/OrraFilmstripView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

#include "platform/cocoa/MainThread.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/base/ModelNotifications.h"
#include "src/project/src/base/NumberStuff.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/base/OrraObjectActionType.h"
#include "src/project/src/posters/PosterImages.h"
#include "src/project/src/filmstrip/FilmstripFrameCache.h"
#include "src/project/src/filmstrip/FilmstripFrameInterval.h"
#include "src/project/src/filmstrip/FilmstripPopover.h"

namespace {

// This caps the frame count passed to filmstripFrameInterval. The other constants are the pixel
// margins and gaps of the cell layout.
constexpr int kMaxFrameCount = 50;
constexpr double kLeftMargin = 10.0;
constexpr double kTitleHeight = 20.0;
constexpr double kTopMargin = 5.0;
constexpr double kCellGap = 2.0;
// Time values of the layout carry this scale, as clip times always have.
constexpr qint32 kTimeScale = 600;

// Shared by every filmstrip view: they all follow the one zoom slider.
int gRowHeight = 0;

// Whether a clip without frames may ask for them: it belongs to an event that
// exists, its file is reachable, and the view has asked fewer than 3 times.
// Reads the disk and the library: worker threads only.
int eventToRequeue(const std::shared_ptr<OrraMedia>& media, int retryCount) {
  const QVariant eventId = media->eventId();
  // The function answers the event id to ask about, or 0 when no request should be made.
  if (!eventId.isValid() || retryCount >= OrraFilmstripView::kMaxRetries || !media->isOnline()) return 0;
  // The event must still exist in the library; a clip pointing at a deleted event gives 0.
  std::shared_ptr<OrraEvent> event = OrraEvent::findByPK(eventId.toInt());
  return event ? eventId.toInt() : 0;
}

}  // namespace

// This is what the worker read for one media, handed to loadFinished on the view's thread. Its
// folder stays empty when the id is not positive, and hasFile stays false when the clip has no
// file name.
struct OrraFilmstripView::Load {
  bool hasFile = false;
  QString folder;
  int interval = 0;
  FilmstripFrameListing listing;
  QImage offline;
  int requeueEvent = 0;
};

// This is the worker's answer to a retry look: the frame files now present, and the event to ask
// about again if there are none.
struct OrraFilmstripView::Look {
  int count = 0;
  int requeueEvent = 0;
};

OrraFilmstripView::OrraFilmstripView(float thumbnailScale, QWidget* parent)
    : QWidget(parent), thumbnailScale_(thumbnailScale), cancelled_(std::make_shared<std::atomic<bool>>(false)) {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  // Either may be posted off the main thread; the view changes only on it.
  auto onMain = [this](void (OrraFilmstripView::*handler)(const Notification&)) {
    // The QPointer lets a call posted to the main thread do nothing if the view was deleted before
    // the call runs.
    QPointer<OrraFilmstripView> self(this);
    return [self, handler](const Notification& n) {
      if (MainThread::isMainThread()) {
        if (self) (self->*handler)(n);
        return;
      }
      MainThread::post([self, handler, n] {
        if (self) (self->*handler)(n);
      });
    };
  };
  updateObserver_ = center.addObserver(OrraObjectUpdateNotification, onMain(&OrraFilmstripView::updateView));
  sliderObserver_ = center.addObserver(MainSliderChangedNotification, onMain(&OrraFilmstripView::thumbnailScaleChanged));
}

OrraFilmstripView::~OrraFilmstripView() {
  // Setting the flag first drops the deliveries of any read or decode still running.
  cancelled_->store(true);
  NotificationCenter::defaultCenter().removeObserver(updateObserver_);
  NotificationCenter::defaultCenter().removeObserver(sliderObserver_);
  // The pop-over's parent is the window, not the view, so without this delete it would outlive the
  // view.
  delete attachedWindow_.data();
}

void OrraFilmstripView::setScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }

int OrraFilmstripView::rowHeight() { return gRowHeight; }

void OrraFilmstripView::setOrraMedia(const std::shared_ptr<OrraMedia>& media) {
  if (media == orraMedia_) return;
  // Whatever is still being read for the old media is of no use any more.
  cancelled_->store(true);
  cancelled_ = std::make_shared<std::atomic<bool>>(false);
  orraMedia_ = media;
  cachedTheImages_ = false;
  listed_ = false;
  hasFile_ = false;
  listing_ = FilmstripFrameListing();
  unreadable_.clear();
  decodePending_ = false;
  mediaAvailable_ = false;
  filmstripRetryCount_ = 0;
  baseFilmstripLocation_.clear();
  currentTime_ = 0;
  clearOverlays();
  // All per-media state is reset before this call, so cachedTheImages_ is false and a new folder
  // read starts.
  configureForMovie();
}

void OrraFilmstripView::configureForMovie() {
  // The guard stops a nested call while the layout fields are half updated.
  if (configuring_ || !orraMedia_) return;
  configuring_ = true;
  durationMs_ = orraMedia_->duration().toInt();
  movieDurationInterval_ = durationMs_ / 1000.0;
  durationStr_ = NumberStuff::stringForTime(durationMs_);
  const double W = width();
  const int h = orraMedia_->determineThumbnailHeight();
  const int w = orraMedia_->determineThumbnailWidth();
  // This sets the row height shared by every view. Whichever view configures last decides it for
  // all of them.
  gRowHeight = static_cast<int>(152 * thumbnailScale_ + 5.0);
  const float hp = static_cast<float>(static_cast<int>(h + 1.0));
  const float r = 152 * thumbnailScale_ / hp;
  // Thumbnails are scaled to a height of 152 times the scale. For example, scale 0.5 with a
  // 1920x1079 clip gives hp=1080, r≈0.0704 and a cell of 135.5 by 76.5.
  scaledMovieSize_ = QSizeF(std::floor(w * r) + 0.5, std::floor(hp * r) + 0.5);

  // The first call only starts the asynchronous read. Until loadFinished sets listed_, the view
  // has no cells and shows only its title.
  fetchImageIntoCache();
  if (!listed_ || !hasFile_) {
    cells_ = 0;
  } else {
    // Listed frames give one cell per frame key. An empty folder gives a single placeholder cell.
    cells_ = mediaAvailable_ ? static_cast<unsigned>(listing_.frames.size()) : 1;
  }
  // For example, width 800 with 135.5-pixel cells gives 775 / 137.5 ≈ 5.6, so 5 cells per row. The
  // 15 is extra right-hand room.
  const double perRow = (W - kLeftMargin - 15) / (scaledMovieSize_.width() + kCellGap);
  cellsPerRow_ = cells_ > 0 && perRow >= 1 ? static_cast<unsigned>(perRow) : 0;
  if (cellsPerRow_ == 0) cellsPerRow_ = 1;
  // For example, 12 cells at 5 per row need 3 rows. Zero cells give zero rows.
  rows_ = static_cast<unsigned>(std::max(0.0f, std::ceil(static_cast<float>(cells_) / cellsPerRow_)));
  // The seconds per cell. The fallback avoids a division by zero while there are no cells.
  cellDurationInterval_ = cells_ > 0 ? movieDurationInterval_ / cells_ : desiredCellDuration_;
  configuring_ = false;

  // For example, 3 rows at scale 0.5 give 3 × 81 + 25 = 268. With no rows only the 25 for the
  // title and top margin remain.
  const int height =
      static_cast<int>(std::lround(rows_ * (152 * thumbnailScale_ + 5.0) + kTitleHeight + kTopMargin));
  // Fixed: a grid that proposes a taller row keeps this height for the view.
  if (height != this->height() || minimumHeight() != height) {
    // settingSize_ makes resizeEvent ignore the resize caused by setFixedHeight, so it does not
    // re-enter configureForMovie.
    settingSize_ = true;
    setFixedHeight(height);
    settingSize_ = false;
    updateGeometry();
  }
  // The size handler runs only when the height actually changes, so the grid lays its rows out
  // again once per change.
  if (height != computedHeight_) {
    computedHeight_ = height;
    if (sizeChanged_) sizeChanged_();
  }
  setCursor(cells_ > 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

// The view reads the folder once per media. The worker gets copies of everything it needs and
// never touches the view. The density setting is read here on the main thread.
void OrraFilmstripView::fetchImageIntoCache() {
  if (cachedTheImages_) return;
  cachedTheImages_ = true;
  std::shared_ptr<OrraMedia> media = orraMedia_;
  const QVariant id = media->orraMediaId();
  const int density = static_cast<int>(UserDefaults::standard().integerForKey(OrraThumbnailDensitySliderKey));
  const int duration = durationMs_;
  const int retry = filmstripRetryCount_;
  FilmstripFrameLoader::run<Load>(
      this, cancelled_,
      [media, id, density, duration, retry] {
        Load load;
        if (media->fullFileName().isEmpty()) return load;
        load.hasFile = true;
        const QString idText = QString::number(id.toLongLong());
        if (id.toLongLong() > 0) load.folder = LibraryPaths::filmstripAreaForMedia(id);
        // Only the interval is used, for the placeholder key. The frame count is not wanted, hence
        // nullptr.
        load.interval = filmstripFrameInterval(density, duration, kMaxFrameCount, nullptr);
        load.offline = PosterImages::noThumbnailImage();
        load.listing = FilmstripFrameLoader::listFrames(load.folder, idText, duration, media->fps().toDouble());
        if (load.listing.fileCount > 0) {
          systemLog("Found existing filmstrip for %s. %d thumbnails found.\n", qPrintable(media->fileName()),
                    load.listing.fileCount);
        } else {
          load.requeueEvent = eventToRequeue(media, retry);
        }
        return load;
      },
      [this](Load load) { loadFinished(load); });
}

void OrraFilmstripView::loadFinished(const Load& load) {
  listed_ = true;
  hasFile_ = load.hasFile;
  if (hasFile_) {
    baseFilmstripLocation_ = load.folder;
    offlineImage_ = load.offline;
    listing_ = load.listing;
    mediaAvailable_ = listing_.fileCount > 0;
    if (!mediaAvailable_) {
      // The placeholder key is the frame number at the interval. For example, 2000 ms at 25 fps
      // gives 50. frameKeyForCell answers it while there are no frames.
      placeholderKey_ = static_cast<qulonglong>(load.interval / 1000.0 * orraMedia_->fps().toDouble());
      if (load.requeueEvent > 0) {
        requeueAndSchedule(load.requeueEvent, QString::number(orraMedia_->orraMediaId().toLongLong()));
      }
    }
  }
  // Lay out again now that listed_ is set, so the cells appear.
  configureForMovie();
}

// The host is asked to make the filmstrip, and a look is scheduled after kRetryDelayMs. The call
// captures the current flag, so a media change or removal stops the retry. The count it raises is
// what eventToRequeue and afterLook compare against kMaxRetries.
void OrraFilmstripView::requeueAndSchedule(int orraEventId, const QString& idText) {
  if (host_.requestFilmstrip) host_.requestFilmstrip(orraEventId);
  QPointer<OrraFilmstripView> self(this);
  std::shared_ptr<std::atomic<bool>> cancelled = cancelled_;
  auto call = [self, cancelled, idText] {
    if (self && !cancelled->load()) self->lookAgain(idText);
  };
  if (scheduler_) {
    scheduler_(kRetryDelayMs, call);
  } else {
    // With the view as the timer's context, the call is dropped if the view is destroyed first.
    QTimer::singleShot(kRetryDelayMs, this, call);
  }
  ++filmstripRetryCount_;
}

// Frames that turn up now are left for the next view made for the clip; the
// look only decides whether to ask once more.
void OrraFilmstripView::lookAgain(const QString& idText) {
  std::shared_ptr<OrraMedia> media = orraMedia_;
  const QString folder = baseFilmstripLocation_;
  const int retry = filmstripRetryCount_;
  FilmstripFrameLoader::run<Look>(
      this, cancelled_,
      [media, folder, retry] {
        Look look;
        look.count = FilmstripFrameLoader::countFrameFiles(folder);
        if (look.count > 0) {
          systemLog("Found existing filmstrip for %s. %d thumbnails found.\n", qPrintable(media->fileName()),
                    look.count);
        } else {
          look.requeueEvent = eventToRequeue(media, retry);
        }
        return look;
      },
      [this, idText](Look look) { afterLook(look, idText); });
}

void OrraFilmstripView::afterLook(const Look& look, const QString& idText) {
  // The limit is checked again here on the main thread, where the retry count is current.
  if (look.count == 0 && look.requeueEvent > 0 && filmstripRetryCount_ < kMaxRetries) {
    requeueAndSchedule(look.requeueEvent, idText);
  }
}

// 25 is the title plus the top margin: the height of a view with no rows.
QSize OrraFilmstripView::sizeHint() const { return QSize(width(), std::max(computedHeight_, 25)); }

// ---- Geometry

double OrraFilmstripView::timeForCellAtIndex(unsigned index) const {
  Q_ASSERT_X(index != kNotFound, "timeForCellAtIndex", "index != NSNotFound");
  // The start time of the cell in seconds. For example, 2.5 s cells put index 4 at 10 s.
  return index * cellDurationInterval_;
}

QRect OrraFilmstripView::frameForCellAtIndex(unsigned index) const {
  Q_ASSERT_X(index != kNotFound, "frameForCellAtIndex", "index != NSNotFound");
  const double pitch = scaledMovieSize_.width() + kCellGap;
  const double x = (index % cellsPerRow_) * pitch + kLeftMargin;
  // For example, index 7 with 5 per row, a 137.5 pitch and row height 81 gives x=285 and y=106.
  const double y = (index / cellsPerRow_) * double(gRowHeight) + kTopMargin + kTitleHeight;
  // Integral: the smallest whole rectangle holding the exact one.
  const QRectF exact(x, y, scaledMovieSize_.width(), scaledMovieSize_.height());
  const int left = int(std::floor(exact.left())), top = int(std::floor(exact.top()));
  // Continuing the example, the exact right edge 420.5 and bottom 182.5 round out to a 136 by 77
  // rectangle.
  return QRect(left, top, int(std::ceil(exact.right())) - left, int(std::ceil(exact.bottom())) - top);
}

// In strict mode a point outside the cells answers kNotFound. Otherwise it is clamped to the
// nearest column and row, and a point past the last cell answers cells_-1.
unsigned OrraFilmstripView::cellIndexForPoint(QPointF point, bool strict) const {
  if (strict && (point.x() < kLeftMargin || point.y() < kTitleHeight)) return kNotFound;
  if (cells_ == 0 || gRowHeight <= 0) return kNotFound;
  const double pitch = scaledMovieSize_.width() + kCellGap;
  int column = static_cast<int>((point.x() - kLeftMargin) / pitch);
  if (column < 0) column = 0;
  if (unsigned(column) >= cellsPerRow_) {
    if (strict) return kNotFound;
    column = int(cellsPerRow_) - 1;
  }
  int row = static_cast<int>(std::floor((point.y() - kTitleHeight) / gRowHeight));
  if (row < 0) row = 0;
  const qulonglong index = qulonglong(column) + qulonglong(row) * cellsPerRow_;
  if (index < cells_) return unsigned(index);
  return strict ? kNotFound : cells_ - 1;
}

unsigned OrraFilmstripView::cellIndexForTime(double seconds) const {
  if (cellDurationInterval_ <= 0) return 0;
  // The 5/600 s margin makes a time a hair short of a boundary count in the next cell. For
  // example, 4.999 s with 2.5 s cells gives 2.
  return static_cast<unsigned>(seconds / cellDurationInterval_ + 5.0 / kTimeScale);
}

double OrraFilmstripView::timeForPoint(QPointF point) const {
  const unsigned index = cellIndexForPoint(point, false);
  if (index == kNotFound) return 0;
  const QRect cell = frameForCellAtIndex(index);
  // The point is kept half a pixel inside the right edge, so the time stays within this cell's
  // span.
  const double x = std::min(point.x(), cell.x() + cell.width() - 0.5);
  const double offset = x - cell.x();
  if (offset < 0) return 0;
  // For example, a cell at x=285 of width 136 with the pointer at 353 answers the cell's start
  // plus half a cell duration.
  return timeForCellAtIndex(index) + cellDurationInterval_ * offset / cell.width();
}

qulonglong OrraFilmstripView::frameKeyForCell(unsigned index) const {
  if (!mediaAvailable_) return placeholderKey_;
  // The frame number at the cell's start time, for example 10 s at 25 fps gives 250.
  const auto frame = static_cast<qulonglong>(orraMedia_->fps().toDouble() * timeForCellAtIndex(index));
  if (listing_.frames.isEmpty() || listing_.frames.contains(frame)) return frame;
  auto next = listing_.frames.lowerBound(frame);
  // Without an exact key, the next larger listed key is used, wrapping to the first key past the
  // end. With keys {0,100,200,300}, 250 gives 300 and 350 gives 0.
  return next == listing_.frames.end() ? listing_.frames.firstKey() : next.key();
}

QString OrraFilmstripView::cacheKeyForCell(unsigned index) const {
  // An empty key makes imageForCell draw the offline image.
  if (!mediaAvailable_) return QString();
  return listing_.frames.value(frameKeyForCell(index));
}

// ---- Drawing

QImage OrraFilmstripView::imageForCell(unsigned index, QStringList* missing) {
  const QString key = cacheKeyForCell(index);
  // Keys that failed to decode keep the offline image for this media and are not decoded again.
  if (key.isEmpty() || unreadable_.contains(key)) return offlineImage_;
  QImage image = FilmstripFrameCache::shared().find(key);
  // A frame not yet in the cache is listed once for decoding and draws empty this time.
  if (image.isNull() && !missing->contains(key)) missing->append(key);
  return image;
}

void OrraFilmstripView::decodeMissing(const QStringList& keys) {
  // The pending flag stops later paints from starting a second batch while this one runs.
  decodePending_ = true;
  using Decoded = QList<QPair<QString, QImage>>;
  FilmstripFrameLoader::run<Decoded>(
      this, cancelled_,
      [keys] {
        Decoded decoded;
        for (const QString& key : keys) {
          decoded.append({key, FilmstripFrameLoader::decodeFrame(FilmstripFrameLoader::pathOfCacheKey(key))});
        }
        return decoded;
      },
      [this](Decoded decoded) {
        decodePending_ = false;
        for (const auto& [key, image] : decoded) {
          if (image.isNull()) {
            // Failures are remembered so the next paint shows the offline image instead of queuing
            // them again.
            unreadable_.insert(key);
          } else {
            FilmstripFrameCache::shared().insert(key, image);
          }
        }
        // A full repaint picks the newly cached frames up.
        update();
      });
}

void OrraFilmstripView::paintEvent(QPaintEvent* event) {
  if (cells_ == 0) return;
  const QRect dirty = event->rect();
  // The dirty rectangle's corners, one pixel in, give the first and last cells it can touch. The
  // loop below still skips cells outside it.
  unsigned first = cellIndexForPoint(QPointF(dirty.x() + 1, dirty.y() + 1), false);
  unsigned last = cellIndexForPoint(QPointF(dirty.x() + dirty.width() - 1, dirty.y() + dirty.height() - 1), false);
  if (first == kNotFound) first = 0;
  if (last == kNotFound) last = cells_ - 1;
  const bool highlight = highlightSelection_;

  QPainter painter(this);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QFont font(QStringLiteral("Helvetica"));
  font.setPixelSize(12);
  painter.setFont(font);
  painter.setPen(Qt::white);
  const QString title = (orraMedia_ ? orraMedia_->title() : QString()) + ' ' + durationStr_;
  painter.drawText(QRect(5, 5, std::max(0, width() - 10), 15), Qt::AlignLeft | Qt::AlignTop, title);

  QStringList missing;
  for (unsigned i = first; i <= last && i < cells_; ++i) {
    const QRect cell = frameForCellAtIndex(i);
    if (!dirty.intersects(cell.adjusted(-1, -1, 1, 1))) continue;
    const QImage image = imageForCell(i, &missing);
    if (!image.isNull()) painter.drawImage(QRectF(cell), image, QRectF(image.rect()));
    painter.setPen(QPen(Qt::gray, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(cell).adjusted(-1.5, -1.5, 0.5, 0.5));
  }
  painter.restore();

  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath border;
  // The 6-pixel pen on a rectangle grown by 1.5 leaves only its inner part visible. It is yellow
  // while highlighted and otherwise matches the page's grey.
  border.addRoundedRect(QRectF(rect()).adjusted(-1.5, -1.5, 1.5, 1.5), 6.0, 6.0);
  painter.setPen(QPen(highlight ? QColor(249, 217, 26) : QColor::fromRgbF(0.2f, 0.2f, 0.2f), 6.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(border);

  // Decoding starts only after painting, so one batch covers every missing frame of this paint.
  if (!missing.isEmpty() && !decodePending_) decodeMissing(missing);
}

void OrraFilmstripView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only real size changes relayout, mostly width changes that alter how many cells fit in a row.
  if (settingSize_ || event->size() == event->oldSize()) return;
  configureForMovie();
}

// ---- Pointer

void OrraFilmstripView::selectClip() {
  QVariantList media;
  if (orraMedia_) media.append(QVariant::fromValue(std::static_pointer_cast<StoredRecord>(orraMedia_)));
  // This announces this one clip as the browser's selection, in filmstrip mode.
  NotificationCenter::defaultCenter().post(
      KestraniImageBrowserSelectedNotification, QVariant(),
      {{kInFilmstripModeKey, 1}, {kNumberOfItemsInBrowserKey, 1}, {kMediaItemsKey, media}});
}

void OrraFilmstripView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // The right-button menu is offered only when frame files exist.
    if (!mediaAvailable_) return;
    selectClip();
    setCurrentTime(timeForPoint(event->position()));
    highlightSelection_ = true;
    update();
    if (host_.mediaMenu) host_.mediaMenu(this, event->globalPosition().toPoint(), orraMedia_);
    return;
  }
  selectClip();
  setCurrentTime(timeForPoint(event->position()));
  highlightSelection_ = true;
  update();
  // The grid underneath selects the row.
  event->ignore();
}

void OrraFilmstripView::mouseReleaseEvent(QMouseEvent* event) {
  highlightSelection_ = false;
  // The event is ignored so the grid beneath also gets the release.
  event->ignore();
}

bool OrraFilmstripView::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) {
    // A grid drops the views of clips it no longer shows; what they were
    // still loading is of no use.
    if (parentWidget()) {
      // wasInGrid_ separates a view not yet placed from one the grid has removed.
      wasInGrid_ = true;
    } else if (wasInGrid_) {
      cancelled_->store(true);
      clearOverlays();
    }
  }
  return QWidget::event(event);
}

void OrraFilmstripView::leaveEvent(QEvent* event) {
  clearOverlays();
  QWidget::leaveEvent(event);
}

void OrraFilmstripView::setCurrentTime(double seconds) {
  if (settingTime_) return;
  settingTime_ = true;
  // The time is clamped to 0 through the clip's length. Only the old and new cells are repainted.
  const double pinned = std::clamp(seconds, 0.0, std::max(0.0, movieDurationInterval_));
  if (pinned != currentTime_) {
    const unsigned old = cellIndexForTime(currentTime_);
    if (old < cells_) update(frameForCellAtIndex(old));
    currentTime_ = pinned;
    const unsigned now = cellIndexForTime(currentTime_);
    if (now < cells_) update(frameForCellAtIndex(now));
  }
  settingTime_ = false;
}

void OrraFilmstripView::setHighlightSelection(bool highlight) {
  if (highlight == highlightSelection_) return;
  highlightSelection_ = highlight;
  update();
}

void OrraFilmstripView::showOverlays(QPoint pos) {
  // The strict hit test hides the pop-over over margins, the title and empty space after the last
  // cell.
  if (visibleRegion().contains(pos) && cellIndexForPoint(pos, true) != kNotFound) {
    if (!UserDefaults::standard().boolForKey(OrraShowFilsmtripHUDKey)) return;
    const unsigned cell = cellIndexForTime(timeForPoint(pos));
    if (cell == kNotFound) return;
    // The pop-over shows the start time of the cell under the pointer, not the exact pointer time.
    showTimeOverlay(timeForCellAtIndex(cell), mapToGlobal(pos));
    return;
  }
  clearOverlays();
}

void OrraFilmstripView::showTimeOverlay(double seconds, QPoint globalPos) {
  const QString text =
      QStringLiteral("Time: ") + NumberStuff::stringForQTTime(static_cast<qint64>(seconds * kTimeScale), kTimeScale);
  if (!attachedWindow_) {
    // Parenting to the top-level window lets the bubble sit above the view's top edge. The same
    // window is reused while the pointer moves.
    attachedWindow_ = new FilmstripPopover(window());
    attachedWindow_->setText(text);
    attachedWindow_->attachTo(globalPos);
    attachedWindow_->show();
    attachedWindow_->raise();
    return;
  }
  attachedWindow_->setText(text);
  attachedWindow_->attachTo(globalPos);
}

void OrraFilmstripView::clearOverlays() {
  if (!attachedWindow_) return;
  attachedWindow_->hide();
  // deleteLater because this can run inside the view's own event handling. The pointer is cleared
  // so the next hover makes a new window.
  attachedWindow_->deleteLater();
  attachedWindow_ = nullptr;
}

// ---- Notifications

void OrraFilmstripView::thumbnailScaleChanged(const Notification& notification) {
  // A notification without user info, or with an unchanged value, causes no relayout.
  if (notification.userInfo.isEmpty()) return;
  const float value = notification.userInfo.value(kMainSliderValueKey).toFloat();
  if (value == thumbnailScale_) return;
  thumbnailScale_ = value;
  configureForMovie();
}

void OrraFilmstripView::updateView(const Notification& notification) {
  const QVariantMap& info = notification.userInfo;
  auto object = std::dynamic_pointer_cast<OrraMedia>(info.value(kTheOrraObjectKey).value<std::shared_ptr<StoredRecord>>());
  if (!object || !orraMedia_ || !info.contains(kActionTypeKey)) return;
  if (info.value(kActionTypeKey).toInt() != INFO_ORRA_MEDIA_TITLE_UPDATE) return;
  // Only a title update for this same media id counts. A different object with that id has its
  // title copied onto the one the view holds.
  if (object->orraMediaId().toInt() != orraMedia_->orraMediaId().toInt()) return;
  if (object != orraMedia_) orraMedia_->setTitle(object->title());
  setHighlightSelection(true);
}
