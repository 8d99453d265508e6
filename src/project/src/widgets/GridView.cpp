// The one-column list control: items per content object, layout, row colours, selection and hit testing.
#include "src/project/src/widgets/GridView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>
#include <set>

#include "platform/cocoa/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/records/OrraMedia.h"

GridView::GridView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(true);
}

// Each item's destructor calls deleteLater on its view while the grid still exists.
GridView::~GridView() {
  // Items drop their views while the grid still stands.
  itemsForObjects_.clear();
}

void GridView::setItemPrototype(std::shared_ptr<GridViewItem> prototype) {
  itemPrototype_ = std::move(prototype);
  // Before awakeFromNib the prototype is only stored; awakeFromNib takes the row height and the
  // other settings from it later.
  if (initializing_ || !itemPrototype_) return;
  adopt(itemPrototype_.get());
  itemRespondsToSizeForViewWithProposedSize_ = itemPrototype_->respondsToSizeForViewWithProposedSize();
  if (QWidget* view = itemPrototype_->view()) rowHeight_ = view->height();
}

void GridView::awakeFromNib() {
  // CollectionView calls this with no prototype, so the only effect there is to end initialisation
  // and let later setItemPrototype calls apply at once.
  initializing_ = false;
  if (!itemPrototype_) return;
  adopt(itemPrototype_.get());
  itemRespondsToSizeForViewWithProposedSize_ = itemPrototype_->respondsToSizeForViewWithProposedSize();
  if (QWidget* view = itemPrototype_->view()) {
    // Backgrounds are drawn only when the prototype's view paints no background of its own,
    // because a view that fills itself would cover the row colour.
    drawsBackground_ = !view->autoFillBackground() && !view->testAttribute(Qt::WA_OpaquePaintEvent);
    rowHeight_ = view->height();
  }
}

QString GridView::identityOf(const QVariant& object) {
  // OrraMedia is keyed by the address it points to, so two variants holding the same media map to
  // the same row.
  if (object.metaType() == QMetaType::fromType<std::shared_ptr<OrraMedia>>()) {
    return QStringLiteral("p:%1").arg(quintptr(object.value<std::shared_ptr<OrraMedia>>().get()), 0, 16);
  }
  if (object.metaType().flags() & QMetaType::PointerToQObject) {
    return QStringLiteral("p:%1").arg(quintptr(object.value<QObject*>()), 0, 16);
  }
  if (object.metaType() == QMetaType::fromType<QVariantMap>()) {
    const QVariantMap map = object.toMap();
    if (map.contains(QStringLiteral("taskId"))) return QStringLiteral("t:") + map.value("taskId").toString();
  }
  // Any other value is keyed by its type name and text, so equal values of one type share one
  // item.
  return QStringLiteral("v:%1:%2").arg(QString::fromLatin1(object.typeName()), object.toString());
}

void GridView::setContent(const QVariantList& content) {
  content_ = content;
  // Items of objects that stay are moved out of leftOver and reused with their views and
  // selection. Whatever remains in leftOver afterwards belongs to objects that are gone.
  std::map<QString, std::shared_ptr<GridViewItem>> leftOver = std::move(itemsForObjects_);
  std::map<QString, std::shared_ptr<GridViewItem>> items;
  for (const QVariant& object : content_) {
    const QString key = identityOf(object);
    // A later object with an identity already seen gets no item of its own.
    if (items.count(key)) continue;
    std::shared_ptr<GridViewItem> item;
    auto found = leftOver.find(key);
    if (found != leftOver.end()) {
      item = std::move(found->second);
      leftOver.erase(found);
    } else {
      item = newItemForRepresentedObject(object);
      // When no item can be made, the object stays in the content but has no row.
      if (!item) continue;
      adopt(item.get());
      if (item->respondsToSizeForViewWithProposedSize()) itemRespondsToSizeForViewWithProposedSize_ = true;
    }
    items.emplace(key, std::move(item));
  }
  itemsForObjects_ = std::move(items);
  for (auto& [key, item] : leftOver) {
    // Cleared before the item is dropped, so a later pointer move does not hand a removed item to
    // pointerMovedOver.
    if (previousView_ == item.get()) previousView_ = nullptr;
    item->removeFromCollectionView();
  }
  doLayout();
  update();
}

std::shared_ptr<GridViewItem> GridView::newItemForRepresentedObject(const QVariant& object) {
  if (!itemPrototype_) return nullptr;
  std::shared_ptr<GridViewItem> item = itemPrototype_->clone();
  if (!item) return nullptr;
  adopt(item.get());
  item->setSelected(false);
  item->setRepresentedObject(object);
  return item;
}

void GridView::adopt(GridViewItem* item) {
  item->setCollectionView(this);
  // UniqueConnection matters because an item can be adopted twice: once in
  // newItemForRepresentedObject and again in setContent. It still gets only one connection.
  connect(item, &GridViewItem::sizeChanged, this, &GridView::noteSizeForItemsChanged, Qt::UniqueConnection);
}

GridViewItem* GridView::itemForObject(const QVariant& object) const {
  auto found = itemsForObjects_.find(identityOf(object));
  return found == itemsForObjects_.end() ? nullptr : found->second.get();
}

void GridView::doLayout() {
  needsLayout_ = false;
  // Rows are stacked from y = 0. For example, views of height 102 and 112 are placed at 0 and 102,
  // and the grid becomes 214 high, which gives the enclosing QScrollArea its range.
  int y = 0;
  for (const QVariant& object : content_) {
    GridViewItem* item = itemForObject(object);
    QWidget* view = item ? item->view() : nullptr;
    if (!view) continue;
    QSize size(width(), view->height());
    if (item->respondsToSizeForViewWithProposedSize()) size = item->sizeForViewWithProposedSize(size);
    view->setGeometry(0, y, size.width(), size.height());
    if (view->parentWidget() != this) view->setParent(this);
    view->show();
    y += size.height();
  }
  setFixedHeight(y);
}

void GridView::noteSizeForItemsChanged() {
  // Layout is put off until the next paint, so several size changes in a row cost one layout.
  needsLayout_ = true;
  update();
}

GridViewItem* GridView::itemAtPoint(QPointF point) const {
  // Once any item sizes itself, row heights vary and the frames are searched one by one. Otherwise
  // the row is found by division: with a row height of 40, y = 95 gives index 2.
  if (itemRespondsToSizeForViewWithProposedSize_) {
    for (const QVariant& object : content_) {
      GridViewItem* item = itemForObject(object);
      if (item && item->view() && QRectF(item->view()->geometry()).contains(point)) return item;
    }
    return nullptr;
  }
  if (rowHeight_ > 0) {
    const double index = std::trunc(point.y() / rowHeight_);
    if (index >= 0 && index < content_.size()) return itemForObject(content_.at(int(index)));
  }
  systemLog("registered click beyond content area\n");
  return nullptr;
}

QVariantList GridView::selectedObjects() const {
  QVariantList selected;
  for (const QVariant& object : content_) {
    GridViewItem* item = itemForObject(object);
    if (item && item->isSelected()) selected.append(object);
  }
  return selected;
}

QList<int> GridView::selectionIndexes() const {
  QList<int> indexes;
  for (int i = 0; i < content_.size(); ++i) {
    GridViewItem* item = itemForObject(content_.at(i));
    if (item && item->isSelected()) indexes.append(i);
  }
  return indexes;
}

void GridView::setSelectionIndexes(const QList<int>& indexes) {
  // Indexes outside the content match no row and are ignored. Every row not listed is deselected.
  const std::set<int> wanted(indexes.begin(), indexes.end());
  for (int i = 0; i < content_.size(); ++i) {
    if (GridViewItem* item = itemForObject(content_.at(i))) item->setSelected(wanted.count(i) > 0);
  }
  update();
  sendSelectionDidChangeNotification();
}

void GridView::selectItemsForObjects(const QVariantList& objects) {
  std::set<QString> wanted;
  for (const QVariant& object : objects) wanted.insert(identityOf(object));
  // Matching is done by identity, so an object that is equal but was built separately still
  // selects its row.
  for (auto& [key, item] : itemsForObjects_) item->setSelected(wanted.count(key) > 0);
  update();
  sendSelectionDidChangeNotification();
}

bool GridView::deselectAllButItems(const QList<GridViewItem*>& keep) {
  QList<GridViewItem*> deselected;
  for (auto& [key, item] : itemsForObjects_) {
    if (!item->isSelected() || keep.contains(item.get())) continue;
    item->setSelected(false);
    // The highlight is switched off along with the selection, and only the rows that changed are
    // repainted.
    item->setHighlightSelection(false);
    deselected.append(item.get());
  }
  setNeedsDisplayForItems(deselected);
  return !deselected.isEmpty();
}

void GridView::deselectAll() {
  // The notification goes out only when something was actually deselected.
  if (deselectAllButItems({})) sendSelectionDidChangeNotification();
}

void GridView::sendSelectionDidChangeNotification() {
  // Observers are told in two ways: through the notification centre, with the grid as the object,
  // and through the selectionDidChange signal.
  NotificationCenter::defaultCenter().post(GridViewSelectionDidChangeNotification, QVariant::fromValue<QObject*>(this));
  Q_EMIT selectionDidChange();
}

QScrollArea* GridView::enclosingScrollArea() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
  }
  return nullptr;
}

void GridView::scrollObjectToVisible(const QVariant& object) {
  GridViewItem* item = itemForObject(object);
  QScrollArea* area = enclosingScrollArea();
  if (!item || !item->view() || !area) return;
  const QRect frame = item->view()->geometry();
  QScrollBar* bar = area->verticalScrollBar();
  const int visibleTop = bar->value();
  const int visibleHeight = area->viewport()->height();
  // For example, with a row at top 300 and height 50, the bar at 0 and a viewport 200 high, the
  // row's bottom lies below the view, so the bar moves to 300 - 200 + 50 = 150.
  if (frame.top() < visibleTop) {
    bar->setValue(frame.top());
  } else if (frame.top() + frame.height() > visibleTop + visibleHeight) {
    bar->setValue(frame.top() - visibleHeight + frame.height());
  }
}

void GridView::setNeedsDisplayForItems(const QList<GridViewItem*>& items) {
  for (GridViewItem* item : items) {
    if (item && item->view()) update(item->view()->geometry());
  }
}

void GridView::setNeedsDisplayForSelectedItems() {
  for (auto& [key, item] : itemsForObjects_) {
    if (item->isSelected() && item->view()) update(item->view()->geometry());
  }
}

bool GridView::isFirstResponder() const {
  if (!isActiveWindow()) return false;
  QWidget* focus = QApplication::focusWidget();
  return focus && (focus == this || isAncestorOf(focus));
}

void GridView::firstResponderMayHaveChanged() {
  const bool now = isFirstResponder();
  // Selected rows are repainted only when the state flips, because their colour switches between
  // the active and inactive selection colours.
  if (now == isFirstResponder_) return;
  isFirstResponder_ = now;
  setNeedsDisplayForSelectedItems();
}

void GridView::setBackgroundColors(const QList<QColor>& colors) { backgroundColors_ = colors; }

QColor GridView::selectedRowColor() const {
  return selectedRowColor_.isValid() ? selectedRowColor_ : palette().color(QPalette::Active, QPalette::Highlight);
}

QColor GridView::secondarySelectedRowColor() const {
  return secondarySelectedRowColor_.isValid() ? secondarySelectedRowColor_
                                              : palette().color(QPalette::Inactive, QPalette::Highlight);
}

void GridView::paintEvent(QPaintEvent* event) {
  // A layout requested by a size change or a resize is done here, before anything is drawn.
  if (needsLayout_) doLayout();
  if (!drawsBackground_) return;
  const QColor selection = isFirstResponder() ? selectedRowColor() : secondarySelectedRowColor();
  QList<QColor> rows = backgroundColors_;
  if (rows.isEmpty()) rows = {palette().color(QPalette::Base), palette().color(QPalette::AlternateBase)};
  if (QScrollArea* area = enclosingScrollArea()) {
    QPalette p = area->viewport()->palette();
    // The viewport takes the first row colour so the space below the last row matches. Its palette
    // is set only when the colour differs.
    if (p.color(QPalette::Window) != rows.first()) {
      p.setColor(QPalette::Window, rows.first());
      area->viewport()->setPalette(p);
      area->viewport()->setAutoFillBackground(true);
    }
  }
  QPainter painter(this);
  const QRect dirty = event->rect();
  painter.fillRect(dirty, rows.first());
  for (int i = 0; i < content_.size(); ++i) {
    GridViewItem* item = itemForObject(content_.at(i));
    if (!item || !item->view()) continue;
    const QRect frame = item->view()->geometry();
    if (!frame.intersects(dirty)) continue;
    if (item->isSelected()) {
      painter.fillRect(frame, selection);
    } else if (int n = i % rows.size(); n != 0) {
      painter.fillRect(frame, rows.at(n));
    }
  }
}

void GridView::mousePressEvent(QMouseEvent* event) {
  // A click first clears the selection, so a click below the last row leaves nothing selected.
  deselectAll();
  setFocus(Qt::MouseFocusReason);
  GridViewItem* item = itemAtPoint(event->position());
  if (!item) return;
  // One item at most, whatever modifiers are held.
  deselectAllButItems({item});
  item->setSelected(true);
  setNeedsDisplayForItems({item});
  sendSelectionDidChangeNotification();
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
  GridViewItem* item = itemAtPoint(event->position());
  // The pointer's item is remembered only when it answers true, so plain rows never become the
  // item whose overlays are cleared.
  if (!item || !item->pointerMovedOver(previousView_.data(), this, event->position().toPoint())) return;
  previousView_ = item;
}

void GridView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only width changes trigger a new layout. The height the grid sets on itself in doLayout also
  // causes a resize, but it does not start another layout.
  if (std::abs(event->size().width() - event->oldSize().width()) > 0) {
    // Rows follow the grid's width; items that size themselves may change height too.
    needsLayout_ = true;
    update();
  }
}

void GridView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  firstResponderMayHaveChanged();
}

void GridView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // Losing focus clears the overlays of the item last under the pointer.
  if (previousView_) previousView_->clearOverlays();
  firstResponderMayHaveChanged();
}

void GridView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Becoming active or inactive can change isFirstResponder while focus stays the same, so
  // selected rows may need their other colour.
  if (event->type() == QEvent::ActivationChange) firstResponderMayHaveChanged();
}
