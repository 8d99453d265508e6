// The thumbnail browser: loads, selection reports, drag, double click, context menus and zoom.
#include "src/project/src/window/browser/ImageBrowserController.h"

#include <QPalette>
#include <algorithm>

#include "platform/cocoa/MainThread.h"
#include "platform/cocoa/UserDefaults.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/base/ModelNotifications.h"
#include "src/project/src/import/MediaManager.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/posters/OrraMediaPoster.h"
#include "src/project/src/window/shared/ImportModeQuery.h"
#include "src/project/src/window/shared/SelectedNodeQuery.h"
#include "src/project/src/window/browser/ImageBrowserDelegate.h"
#include "src/project/src/models/ImageBrowserModel.h"
#include "src/project/src/window/browser/ImageBrowserView.h"
#include "src/project/src/window/menus/MenuManager.h"
#include "src/project/src/models/PosterCache.h"

namespace {

// These defaults are used when the stored zoom is not above 0.
constexpr double kDefaultPosterZoom = 0.55;
constexpr double kDefaultMediaZoom = 0.3;

// Items without media are skipped, so the list can be shorter than items. Each media is upcast to
// StoredRecord for the notification payload.
QVariantList asVariants(const QList<ImageBrowserItem>& items) {
  QVariantList list;
  list.reserve(items.size());
  for (const auto& item : items) {
    if (item.media) list.append(QVariant::fromValue(std::static_pointer_cast<StoredRecord>(item.media)));
  }
  return list;
}

}  // namespace

void ImageBrowserController::markOffline(quint64 ticket, const QSet<const OrraMedia*>& offline) {
  // Offline marks from a superseded load are ignored.
  if (!isCurrent(ticket)) return;
  model_->markOffline(offline);
}

ImageBrowserController::ImageBrowserController(QObject* parent)
    : QObject(parent),
      view_(new ImageBrowserView()),
      model_(new ImageBrowserModel(this)),
      posters_(new PosterCache(600, this)) {
  delegate_ = new ImageBrowserDelegate(posters_, this);
  view_->setModel(model_);
  view_->setItemDelegate(delegate_);
  QPalette palette = view_->palette();
  palette.setColor(QPalette::Base, QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f));
  view_->setPalette(palette);
  view_->setAutoFillBackground(true);

  // In setFontNamed, traits bit 2 is bold and bit 1 is italic. So both titles are bold, and the
  // subtitle, with 4, is neither bold nor italic.
  setFontNamed("Arial", 12.0f, 2, 1.0f, ImageBrowserDelegate::kTitleKey);
  setFontNamed("Arial", 12.0f, 2, 1.0f, ImageBrowserDelegate::kHighlightedTitleKey);
  setFontNamed("Arial", 12.0f, 4, 1.0f, ImageBrowserDelegate::kSubtitleKey);

  double poster = UserDefaults::standard().doubleForKey(kOrraPosterZoomValueKey);
  posterZoomValue_ = poster > 0 ? poster : kDefaultPosterZoom;
  double media = UserDefaults::standard().doubleForKey(kOrraNonPosterZoomValueKey);
  nonPosterZoomValue_ = media > 0 ? media : kDefaultMediaZoom;
  // The browser starts at the poster zoom. show() switches to the zoom of whichever mode it fills.
  setZoom(posterZoomValue_);

  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
  connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { doubleClicked(i.row()); });
  connect(view_, &ImageBrowserView::cellRightClicked, this,
          [this](int row, const QPoint& pos) { showContextMenu(row, pos, false); });
  connect(view_, &ImageBrowserView::backgroundRightClicked, this,
          [this](const QPoint& pos) { showContextMenu(-1, pos, true); });
  // Posters arrive one by one; the viewport coalesces the repaints.
  connect(posters_, &PosterCache::posterReady, view_->viewport(), [this] { view_->viewport()->update(); });

  // The guarded pointer lets observers that outlive the controller, or a queued call, find it gone
  // and do nothing.
  QPointer<ImageBrowserController> self(this);
  auto observe = [this, self](const QString& name, void (ImageBrowserController::*handler)(const Notification&)) {
    observers_.append(NotificationCenter::defaultCenter().addObserver(name, [self, handler](const Notification& n) {
      // Notifications posted off the main thread are re-posted to it with a copy of the
      // notification, and the guard is checked again when the call runs.
      if (MainThread::isMainThread()) {
        if (self) (self.data()->*handler)(n);
      } else if (self) {
        MainThread::postTo(self.data(), [self, handler, n] {
          if (self) (self.data()->*handler)(n);
        });
      }
    }));
  };
  observe(KestraniBGColourChanged, &ImageBrowserController::handleColourChange);
  // A re-sorted list is loaded on the posting thread, as any other load.
  observers_.append(NotificationCenter::defaultCenter().addObserver(
      OrraTreeBrowserUpdateNotification, [self](const Notification& n) {
        // sort is called on whatever thread posted, unlike the colour change.
        if (self) self->sort(n);
      }));
}

ImageBrowserController::~ImageBrowserController() {
  // Observers are removed before the loader is joined, so no new callback arrives during teardown.
  for (NotificationCenter::Token token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
  loader_.joinAll();
  // A view not placed in a window is ours to delete.
  if (!view_->parent()) delete view_;
}

// ---- Loading

void ImageBrowserController::addMedia(quint64 ticket, const MediaList& media, bool posterDisplay) {
  // On the main thread, the items are prepared on a worker and the completion goes through
  // updateDatasource's ticket check. Off the main thread, they are prepared in place and posted to
  // the main thread.
  if (MainThread::isMainThread()) {
    // Describing reads the disk: never here.
    loader_.run<QList<Item>>(
        this, [media, posterDisplay] { return ImageBrowserModel::prepareItems(media, posterDisplay); },
        [this, ticket, posterDisplay](QList<Item> items) { updateDatasource(ticket, std::move(items), posterDisplay); });
    return;
  }
  // Off the main thread, a stale ticket skips the preparation entirely.
  if (!isCurrent(ticket)) return;
  QList<Item> items = ImageBrowserModel::prepareItems(media, posterDisplay);
  QPointer<ImageBrowserController> self(this);
  MainThread::postTo(this, [self, ticket, items = std::move(items), posterDisplay]() mutable {
    if (self) self->updateDatasource(ticket, std::move(items), posterDisplay);
  });
}

void ImageBrowserController::addMedia(const std::optional<QVariantMap>& request) {
  // No request does nothing. List entries that are not OrraMedia are dropped.
  if (!request) return;
  MediaList media;
  for (const QVariant& v : request->value(kMediaListKey).toList()) {
    if (auto m = std::dynamic_pointer_cast<OrraMedia>(v.value<std::shared_ptr<StoredRecord>>())) media.append(m);
  }
  addMedia(media, request->value(kForPosterDisplayKey).toBool());
}

void ImageBrowserController::updateDatasource(quint64 ticket, QList<Item> items, bool posterDisplay) {
  // A stale ticket is dropped before any change, so the browser keeps the newer contents.
  if (!isCurrent(ticket)) {
    systemLog("ImageBrowser: a load made obsolete by a newer one is dropped\n");
    return;
  }
  show(std::move(items), posterDisplay);
}

void ImageBrowserController::setItems(const QList<Item>& items, bool posterMode) {
  // Taking a new ticket makes every pending load obsolete, so none can overwrite these items. The
  // ticket itself is not needed, because show() is called directly.
  beginLoad();
  QList<Item> completed = items;
  for (Item& item : completed) item.complete();
  show(std::move(completed), posterMode);
}

void ImageBrowserController::show(QList<Item> items, bool posterDisplay) {
  // Poster work for the old items is cancelled before the model is replaced.
  posters_->cancelPending();
  {
    // Selection signals are blocked while the rows are replaced, so selectionChanged never reads
    // half-replaced rows.
    QSignalBlocker block(view_->selectionModel());
    model_->setItems(std::move(items), posterDisplay);
  }
  // Showing contents overrides the subtitle font set in the constructor.
  setFontNamed("Helvetica", 10.0f, 4, 0.9f, ImageBrowserDelegate::kSubtitleKey);
  setZoom(posterDisplay ? posterZoomValue_ : nonPosterZoomValue_);
  if (host_) host_->setZoomSlider(delegate_->zoom());
  view_->viewport()->update();
  // The selection caches are reset, so itemsSelectedInImageBrowser answers nullopt until the user
  // selects again.
  selectedItems_.reset();
  userSelection_.reset();
  NotificationCenter::defaultCenter().post(
      KestraniImageBrowserSelectedNotification, QVariant(),
      {{kNumberOfItemsInBrowserKey, int(model_->items().size())}, {kSelectedMediaItemsKey, asVariants(model_->items())}});
}

void ImageBrowserController::empty() {
  // Like setItems, this invalidates pending loads. The poster display flag is kept, and nothing is
  // posted.
  beginLoad();
  posters_->cancelPending();
  {
    QSignalBlocker block(view_->selectionModel());
    model_->setItems({}, model_->posterDisplay());
  }
  selectedItems_.reset();
  userSelection_.reset();
}

// ---- Contents and selection

bool ImageBrowserController::posterDisplayMode() const { return model_->posterDisplay(); }

const QList<ImageBrowserItem>& ImageBrowserController::items() const { return model_->items(); }

ImageBrowserController::MediaList ImageBrowserController::allItemsInImageBrowser() const {
  return model_->allMedia();
}

int ImageBrowserController::totalNumberOfItemsInImageBrowser() const { return model_->items().size(); }

std::optional<ImageBrowserController::MediaList> ImageBrowserController::itemsSelectedInImageBrowser() const {
  // Nullopt until the first selection change after a show or empty. After that, the list holds the
  // selected items, or all items when none are selected.
  if (!selectedItems_) return std::nullopt;
  MediaList list;
  for (const auto& item : *selectedItems_) list.append(item.media);
  return list;
}

std::optional<ImageBrowserController::MediaList> ImageBrowserController::selectedOrraMediaItems(
    const std::optional<QList<int>>& rows) const {
  return model_->mediaAtRows(rows);
}

void ImageBrowserController::selectionChanged() {
  QList<int> rows;
  for (const QModelIndex& index : view_->selectionModel()->selectedIndexes()) rows.append(index.row());
  // Rows are sorted, so the selected items follow display order, not click order.
  std::sort(rows.begin(), rows.end());
  QList<Item> selected;
  for (int row : rows) selected.append(model_->item(row));
  userSelection_ = selected;
  // userSelection_ keeps the real selection, which may be empty. selectedItems_ falls back to
  // every item.
  if (rows.isEmpty()) {
    selected = model_->items();
  }
  selectedItems_ = selected;
  // An empty browser posts nothing. After the fallback, the indexes posted are empty while the
  // media are all items.
  if (selected.isEmpty()) return;
  QVariantList indexes;
  for (int r : rows) indexes.append(r);
  NotificationCenter::defaultCenter().post(KestraniImageBrowserSelectedNotification, QVariant(),
                                           {{kSelectionIndexesKey, indexes},
                                            {kNumberOfItemsInBrowserKey, int(model_->items().size())},
                                            {kSelectedMediaItemsKey, asVariants(selected)},
                                            {kForPosterDisplayKey, model_->posterDisplay()}});
}

void ImageBrowserController::selectAllItems() {
  // Select-all does nothing in poster display or on an empty browser.
  if (model_->items().isEmpty() || model_->posterDisplay()) return;
  view_->selectAll();
}

void ImageBrowserController::moveItems(const QList<int>& rows, int destination) {
  // The move posts no selection change.
  QSignalBlocker block(view_->selectionModel());
  model_->moveItems(rows, destination);
}

std::shared_ptr<OrraMediaPoster> ImageBrowserController::firstSelectedPoster() const {
  auto selection = selectedItems();
  // Null with no selection or when the first selected item is not a poster.
  if (!selection || selection->isEmpty()) return nullptr;
  return std::dynamic_pointer_cast<OrraMediaPoster>(selection->first().media);
}

void ImageBrowserController::doubleClicked(int row) {
  // Out-of-range rows are ignored.
  if (row < 0 || row >= model_->items().size()) return;
  const Item item = model_->item(row);
  if (model_->posterDisplay()) {
    Q_EMIT posterOpened(item);
    return;
  }
  // In import mode, double-clicking media opens nothing.
  if (importMode_ && importMode_->inImportMode()) return;
  // The user's selection, which the double click made or kept.
  MediaList media = itemsSelectedInImageBrowser().value_or(MediaList{item.media});
  // If the clicked item is not in the selection, only that item opens.
  if (!media.contains(item.media)) media = {item.media};
  ImageBrowserHost* host = host_;
  loader_.run<int>(
      this,
      [media, host] {
        // The host captured at the click opens the media first. MediaManager opens them when there
        // is no host or the host returns false.
        if (!host || !host->openMedia(media)) MediaManager::sharedMediaManager().openSelectedURLs(media);
        return 0;
      },
      [](int) {});
}

void ImageBrowserController::showContextMenu(int row, const QPoint& globalPos, bool background) {
  bool poster = model_->posterDisplay();
  // A background click in poster display shows no menu.
  if (background && poster) return;
  MediaList items = itemsSelectedInImageBrowser().value_or(allItemsInImageBrowser());
  if (!background) {
    // A right click on a cell outside the selection selects that cell: the
    // menu acts on what the user pointed at, never on everything shown.
    QList<int> rows;
    for (const QModelIndex& index : view_->selectionModel()->selectedIndexes()) rows.append(index.row());
    // The selection is read again after setCurrentRow: the selection signal is connected directly,
    // so selectedItems_ is already updated.
    if (!rows.contains(row)) view_->setCurrentRow(row);
    items = itemsSelectedInImageBrowser().value_or(allItemsInImageBrowser());
  }
  MenuManager& menus = MenuManager::sharedMenuManager();
  if (poster) {
    std::optional<SourceListNode> node = selection_ ? selection_->selectedBaseNode() : std::nullopt;
    // The poster menu gets the selected node's type, or an empty string with no node.
    menus.contextPosterMenuBrowserController(view_, globalPos, items, node ? node->nodeType : QString());
  } else {
    menus.contextMediaMenuBrowserController(view_, globalPos, items);
  }
}

// ---- Zoom

double ImageBrowserController::zoomValue() const { return delegate_->zoom(); }

void ImageBrowserController::setZoom(double value) {
  delegate_->setZoom(value);
  // Each grid cell is 8 pixels wider and taller than the delegate's cell.
  view_->setGridSize(delegate_->cellSize() + QSize(8, 8));
  // Uniform sizes are measured once: a new zoom must be measured again.
  view_->setUniformItemSizes(false);
  view_->setUniformItemSizes(true);
  view_->doItemsLayout();
}

void ImageBrowserController::storeZoom(double value) {
  if (model_->posterDisplay()) {
    posterZoomValue_ = value;
    // The member keeps the value given, but the defaults get the delegate's zoom rounded through
    // float. For example, 0.3 is stored as 0.30000001192092896.
    UserDefaults::standard().setObject(kOrraPosterZoomValueKey, double(float(zoomValue())));
  } else {
    nonPosterZoomValue_ = value;
    UserDefaults::standard().setObject(kOrraNonPosterZoomValueKey, double(float(zoomValue())));
  }
}

void ImageBrowserController::zoomSliderDidChange(double value) {
  // The zoom is applied before it is stored, so storeZoom reads the applied value back.
  setZoom(value);
  storeZoom(value);
}

void ImageBrowserController::zoomSliderMaximum(double value) { zoomSliderDidChange(value); }

void ImageBrowserController::zoomSliderMinimum(double value) { zoomSliderDidChange(value); }

// ---- Appearance

void ImageBrowserController::setFontNamed(const QString& name, float size, int traits, float white,
                                          const QString& key) {
  QFont font(name);
  // The size is rounded to the nearest pixel, with a floor of 1. For example, 12.0 gives 12, and
  // 0.3 gives 1.
  font.setPixelSize(std::max(1, int(size + 0.5f)));
  font.setWeight((traits & 2) ? QFont::Bold : QFont::Normal);
  font.setItalic(traits & 1);
  // white is used as the level for all three channels, giving a grey text colour.
  ImageBrowserDelegate::TextAttributes attributes{font, QColor::fromRgbF(white, white, white, 1.0f)};
  delegate_->setTextAttributes(key, attributes);
}

void ImageBrowserController::handleColourChange(const Notification& notification) {
  QColor colour = notification.userInfo.value(kColourKey).value<QColor>();
  // An invalid or missing colour leaves the background unchanged.
  if (!colour.isValid()) return;
  QPalette palette = view_->palette();
  palette.setColor(QPalette::Base, colour);
  view_->setPalette(palette);
  view_->viewport()->update();
}

QColor ImageBrowserController::backgroundColour() const { return view_->palette().color(QPalette::Base); }

void ImageBrowserController::sort(const Notification& notification) {
  // Notifications with any other action type are ignored.
  if (notification.userInfo.value(kActionTypeKey).toInt() != 10) return;
  MediaList media;
  for (const QVariant& v : notification.userInfo.value(kMediaListKey).toList()) {
    if (auto m = std::dynamic_pointer_cast<OrraMedia>(v.value<std::shared_ptr<StoredRecord>>())) media.append(m);
  }
  addMedia(media, false);
}

void ImageBrowserController::waitForLoaders() {
  // Joins the loader and then waits for poster decodes, so nothing still runs against the browser
  // afterwards.
  loader_.joinAll();
  posters_->waitForDecodes();
}
