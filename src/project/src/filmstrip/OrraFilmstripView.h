#pragma once

#include <QImage>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QWidget>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/filmstrip/FilmstripFrameLoader.h"
#include "src/project/src/filmstrip/FilmstripHost.h"
#include "src/project/src/filmstrip/FilmstripPopover.h"
#include "src/project/src/widgets/CollectionViewItem.h"

class OrraMedia;

// One clip of the filmstrip page: rows of equal time cells, each showing the
// clip's frame at the cell's start, read from the JPEGs the filmstrip task
// writes into the clip's filmstrip folder. Reading the folder and decoding the
// frames run off the main thread; the view keeps only which file holds which
// frame and draws from the shared frame cache. While the clip has no frames it
// shows one placeholder cell, asks its host for the event's filmstrip and
// looks again after 3 seconds, at most three times. Main thread.
class OrraFilmstripView : public QWidget, public CollectionItemView {
  Q_OBJECT
 public:
  static constexpr unsigned kNotFound = UINT_MAX;
  static constexpr int kRetryDelayMs = 3000;
  static constexpr int kMaxRetries = 3;

  // Starts a delayed look: call after ms milliseconds on the main thread.
  using Scheduler = std::function<void(int ms, std::function<void()> call)>;
  // scale: the main window's zoom slider value.
  explicit OrraFilmstripView(float thumbnailScale, QWidget* parent = nullptr);
  ~OrraFilmstripView() override;

  // What the view asks of its window (filmstrips, the media menu).
  void setHost(FilmstripHost host) { host_ = std::move(host); }
  // None restores a timer on the main loop.
  void setScheduler(Scheduler scheduler);
  // Called when the view changed its own height (its grid lays out again).
  void setSizeChangedHandler(std::function<void()> handler) { sizeChanged_ = std::move(handler); }

  std::shared_ptr<OrraMedia> orraMedia() const { return orraMedia_; }
  // A different media drops whatever the view loaded or was loading.
  void setOrraMedia(const std::shared_ptr<OrraMedia>& media) override;

  // The pointer moved to pos (view coordinates): the cell's start time in the
  // pop-over, or no pop-over off the cells.
  void showOverlays(QPoint pos) override;
  void clearOverlays() override;
  bool highlightSelection() const override { return highlightSelection_; }
  void setHighlightSelection(bool highlight) override;

  // The layout (what the drawing and the pointer use).
  float thumbnailScale() const { return thumbnailScale_; }
  unsigned cells() const { return cells_; }
  unsigned cellsPerRow() const { return cellsPerRow_; }
  unsigned rows() const { return rows_; }
  double cellDurationInterval() const { return cellDurationInterval_; }
  double movieDurationInterval() const { return movieDurationInterval_; }
  QSizeF scaledMovieSize() const { return scaledMovieSize_; }
  double currentTime() const { return currentTime_; }
  QString durationString() const { return durationStr_; }
  bool mediaAvailable() const { return mediaAvailable_; }
  int filmstripRetryCount() const { return filmstripRetryCount_; }
  // The folder has been read (frames or placeholder decided).
  bool framesListed() const { return listed_; }
  static int rowHeight();

  QRect frameForCellAtIndex(unsigned index) const;
  unsigned cellIndexForPoint(QPointF point, bool strict) const;
  unsigned cellIndexForTime(double seconds) const;
  double timeForCellAtIndex(unsigned index) const;
  double timeForPoint(QPointF point) const;
  // The frame key a cell shows (its start's frame number, else the next key
  // held, else the first); the placeholder's key without frames.
  qulonglong frameKeyForCell(unsigned index) const;
  // The file a cell draws ("path@time"), empty for the placeholder.
  QString cacheKeyForCell(unsigned index) const;
  FilmstripPopover* popover() const { return attachedWindow_; }
  // The height the layout asks for (the grid sizes the row from it).
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Load;
  struct Look;
  void configureForMovie();
  void fetchImageIntoCache();
  void loadFinished(const Load& load);
  void lookAgain(const QString& idText);
  void afterLook(const Look& look, const QString& idText);
  void requeueAndSchedule(int orraEventId, const QString& idText);
  QImage imageForCell(unsigned index, QStringList* missing);
  void decodeMissing(const QStringList& keys);
  void setCurrentTime(double seconds);
  void selectClip();
  void showTimeOverlay(double seconds, QPoint globalPos);
  void thumbnailScaleChanged(const Notification& notification);
  void updateView(const Notification& notification);

  float thumbnailScale_;
  double desiredCellDuration_ = 5.0;
  bool highlightSelection_ = false;
  double cellDurationInterval_ = 5.0;
  double currentTime_ = 0;
  QSizeF scaledMovieSize_;
  double movieDurationInterval_ = 0;
  int durationMs_ = 0;
  unsigned cells_ = 0;
  unsigned cellsPerRow_ = 1;
  unsigned rows_ = 0;
  QString durationStr_;
  std::shared_ptr<OrraMedia> orraMedia_;
  QString baseFilmstripLocation_;
  int filmstripRetryCount_ = 0;
  bool mediaAvailable_ = false;
  bool hasFile_ = false;

  // The folder's frames: requested once per media, then listed.
  bool cachedTheImages_ = false;
  bool listed_ = false;
  FilmstripFrameListing listing_;
  qulonglong placeholderKey_ = 0;
  QImage offlineImage_;
  // Frames that could not be decoded draw the offline image, once and for all.
  QSet<QString> unreadable_;
  bool decodePending_ = false;
  // Set when the media changes or the view goes: loads still running for the
  // old media are dropped.
  std::shared_ptr<std::atomic<bool>> cancelled_;
  // Placed in a grid once: taken out again, it only waits to be deleted.
  bool wasInGrid_ = false;

  bool configuring_ = false;
  bool settingSize_ = false;
  // The height the layout asked for last; the grid may give the row more.
  int computedHeight_ = -1;
  bool settingTime_ = false;
  QPointer<FilmstripPopover> attachedWindow_;
  Scheduler scheduler_;
  FilmstripHost host_;
  std::function<void()> sizeChanged_;
  NotificationCenter::Token updateObserver_ = 0;
  NotificationCenter::Token sliderObserver_ = 0;
};
