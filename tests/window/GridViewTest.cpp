// The grid control: items kept per object, layout, row colours, hit testing, selection and filmstrip rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "WindowTestSupport.h"
#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/widgets/CollectionView.h"
#include "src/project/src/widgets/CollectionViewItem.h"
#include "src/project/src/widgets/GridView.h"

namespace {

// A grid of rows 40 high whose views paint nothing, so the grid's colours show.
std::unique_ptr<GridView> makeGrid(int width = 200) {
  // Rows come out 40 high, as this prototype's view is, and the height given at the end only holds
  // until setContent sets the grid's height to the rows' total: three rows give 120.
  auto grid = std::make_unique<GridView>();
  auto prototype = std::make_shared<GridViewItem>();
  auto* view = new QWidget();
  view->resize(width, 40);
  prototype->setView(view);
  grid->setItemPrototype(prototype);
  grid->awakeFromNib();
  grid->resize(width, 10);
  return grid;
}

QVariantList objects(int n) {
  QVariantList list;
  // The taskId values differ, so the maps compare unequal and each gets its own item; list[0]
  // carries taskId 1, not 0.
  for (int i = 0; i < n; ++i) list.append(QVariantMap{{"taskId", i + 1}});
  return list;
}

int countSelectionNotifications(const std::function<void()>& act) {
  int count = 0;
  // The count is read as soon as act returns and the observer is removed, so only notices
  // delivered during act are counted, and none leak into the next case.
  auto token = NotificationCenter::defaultCenter().addObserver(GridViewSelectionDidChangeNotification,
                                                                [&](const Notification&) { ++count; });
  act();
  NotificationCenter::defaultCenter().removeObserver(token);
  return count;
}

void click(QWidget* target, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Only a press is sent, with no release; the selection cases below already change on the press.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), target->mapToGlobal(QPointF(pos)), Qt::LeftButton,
                    Qt::LeftButton, modifiers);
  QApplication::sendEvent(target, &press);
}

// Stands in for the filmstrip view: records what the item passes on.
class FakeItemView : public QWidget, public CollectionItemView {
 public:
  FakeItemView() { resize(300, 100); }
  void setOrraMedia(const std::shared_ptr<OrraMedia>& m) override { media = m; }
  void showOverlays(QPoint) override { overlays = true; }
  void clearOverlays() override { overlays = false; }
  bool highlightSelection() const override { return highlight; }
  void setHighlightSelection(bool h) override { highlight = h; }
  std::shared_ptr<OrraMedia> media;
  bool overlays = false;
  // Starting true makes the switch to false in deselectAllButItems observable.
  bool highlight = true;
};

// A record built in memory with its key set by hand; key 9 gives the file name clip9.MTS.
std::shared_ptr<OrraMedia> mediaWithKey(int pk) {
  auto m = OrraMedia::create();
  m->setPk(pk);
  m->setFileName(QString("clip%1.MTS").arg(pk));
  return m;
}

}  // namespace

TEST(GridView, ItemsAreKeptPerObjectAndStackedInOneColumn) {
  auto grid = makeGrid();
  QVariantList list = objects(3);
  grid->setContent(list);
  // Three rows of 40 stack in one column: 3 × 40 = 120.
  ASSERT_EQ(grid->height(), 120);
  GridViewItem* first = grid->itemForObject(list[0]);
  GridViewItem* second = grid->itemForObject(list[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->representedObject(), list[0]);
  EXPECT_EQ(first->collectionView(), grid.get());
  EXPECT_NE(first->view(), second->view());
  EXPECT_EQ(second->view()->geometry(), QRect(0, 40, 200, 40));

  // The same objects in a new list (and in another order) keep their items.
  grid->setContent({list[2], list[0], list[1]});
  // list[0] is now second in order, so its same item moves to y 40.
  EXPECT_EQ(grid->itemForObject(list[0]), first);
  EXPECT_EQ(first->view()->geometry(), QRect(0, 40, 200, 40));

  // An object that leaves takes its item's view out of the grid.
  QPointer<QWidget> secondView = second->view();
  grid->setContent({list[0], list[2]});
  EXPECT_EQ(grid->itemForObject(list[1]), nullptr);
  // The removed view goes through deferred deletion, so posted deletes are flushed before the
  // QPointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(secondView.isNull());
  // Two rows are left: 2 × 40 = 80.
  EXPECT_EQ(grid->height(), 80);
  grid->setContent({});
  EXPECT_EQ(grid->height(), 0);
}

TEST(GridView, RowColoursAlternateAndTheSelectionShows) {
  const QColor a(200, 0, 0), b(0, 200, 0), c(0, 0, 200), selected(250, 250, 0), secondary(90, 90, 90);
  struct Case {
    QList<QColor> colours;
    QList<int> selection;
    QList<QColor> rows;  // what rows 0 to 4 show
  };
  // Rows cycle through the colours by index: with three colours, row 3 shows a and row 4 shows b.
  // Selected rows 0 and 4 show the secondary colour, not the selected one.
  const Case cases[] = {
      {{a, b, c}, {}, {a, b, c, a, b}},
      {{a}, {}, {a, a, a, a, a}},
      {{a, b}, {}, {a, b, a, b, a}},
      {{a, b, c}, {0, 4}, {secondary, b, c, a, secondary}},
  };
  for (const Case& t : cases) {
    auto grid = makeGrid();
    grid->setBackgroundColors(t.colours);
    grid->setSelectedRowColor(selected);
    grid->setSecondarySelectedRowColor(secondary);
    grid->setContent(objects(5));
    grid->setSelectionIndexes(t.selection);
    // The grab renders without showing the grid: 5 rows × 40 = 200 pixels high.
    QImage image = grid->grab().toImage();
    ASSERT_EQ(image.height(), 200);
    for (int row = 0; row < 5; ++row) {
      // Each row is sampled at its middle, y = row × 40 + 20, so row 2 is read at y 100.
      EXPECT_EQ(image.pixelColor(100, row * 40 + 20), t.rows[row]) << "row " << row << " of case with "
                                                                    << t.colours.size() << " colours";
    }
  }
}

TEST(GridView, ClicksSelectOneRowAtMostAndOutsideClicksOnlyClear) {
  auto grid = makeGrid();
  QVariantList list = objects(3);
  grid->setContent(list);
  struct Case {
    int y;
    Qt::KeyboardModifiers modifiers;
    QList<int> selected;
    int notifications;
  };
  // Row bounds are 0–39, 40–79 and 80–119: y 85 hits row 2, y 5 hits row 0 and y 130 is past the
  // last row. The expected notice counts are 1 for the first pick, 2 for each later click on a row
  // (even one already selected), 1 for clearing and 0 for a clear with nothing selected.
  const Case cases[] = {
      {85, Qt::NoModifier, {2}, 1},         // nothing selected before: one notice for the new row
      {5, Qt::ControlModifier, {0}, 2},     // a modified click still leaves one row
      {5, Qt::NoModifier, {0}, 2},          // the same row again stays selected
      {130, Qt::NoModifier, {}, 1},         // beyond the rows: cleared, nothing selected
      {130, Qt::NoModifier, {}, 0},
  };
  for (const Case& t : cases) {
    int n = countSelectionNotifications([&] { click(grid.get(), QPoint(20, t.y), t.modifiers); });
    EXPECT_EQ(grid->selectionIndexes(), t.selected) << "y " << t.y;
    EXPECT_EQ(n, t.notifications) << "y " << t.y;
  }
  // A click on a row's own view reaches the grid too.
  click(grid->itemForObject(list[1])->view(), QPoint(3, 3));
  // The press at (3, 3) inside row 1's own view selects row 1, just as a press on the grid would.
  EXPECT_EQ(grid->selectionIndexes(), QList<int>{1});
  EXPECT_EQ(grid->selectedObjects(), QVariantList{list[1]});

  // 79.9 is still inside row 1, which spans 40 up to 80; −41 and 120 lie outside all rows.
  EXPECT_EQ(grid->itemAtPoint(QPointF(0, 79.9)), grid->itemForObject(list[1]));
  EXPECT_EQ(grid->itemAtPoint(QPointF(0, -41)), nullptr);
  EXPECT_EQ(grid->itemAtPoint(QPointF(0, 120)), nullptr);

  // Unlike clicks, selecting by objects keeps several rows and posts a single notice.
  int n = countSelectionNotifications([&] { grid->selectItemsForObjects({list[0], list[2]}); });
  EXPECT_EQ(grid->selectionIndexes(), QList<int>({0, 2}));
  EXPECT_EQ(n, 1);
  n = countSelectionNotifications([&] { grid->deselectAll(); });
  EXPECT_TRUE(grid->selectionIndexes().isEmpty());
  EXPECT_EQ(n, 1);
  n = countSelectionNotifications([&] { grid->deselectAll(); });
  EXPECT_EQ(n, 0);
}

TEST(GridView, ScrollsARowIntoView) {
  QScrollArea area;
  area.resize(220, 100);
  // The scroll area takes ownership of the grid in setWidget, so the unique_ptr lets go of it.
  auto* grid = makeGrid().release();
  area.setWidget(grid);
  area.setWidgetResizable(true);
  QVariantList list = objects(10);
  grid->setContent(list);
  // Laid out without showing it: scrolling needs no pixels (and no painting threads of Qt's).
  QResizeEvent resized(area.size(), QSize());
  QApplication::sendEvent(&area, &resized);
  grid->resize(area.viewport()->width(), grid->height());
  // A hidden area leaves its bar's range alone: set what showing it would.
  area.verticalScrollBar()->setRange(0, grid->height() - area.viewport()->height());
  const int visible = area.viewport()->height();
  grid->scrollObjectToVisible(list[6]);
  // Row 6 spans 240 to 280; it sits below the viewport, so the bar moves just far enough to bring
  // its bottom edge to the viewport's bottom.
  EXPECT_EQ(area.verticalScrollBar()->value(), 280 - visible);
  grid->scrollObjectToVisible(list[6]);  // already visible: stays
  EXPECT_EQ(area.verticalScrollBar()->value(), 280 - visible);
  grid->scrollObjectToVisible(list[1]);
  // Row 1 starts at 40, above the current view, so its top is aligned with the viewport's top.
  EXPECT_EQ(area.verticalScrollBar()->value(), 40);
}

TEST(CollectionView, FilmstripRowsSizeThemselvesAndCarryTheirMedia) {
  // Without a view maker no items are made, so the lookup below answers nullptr.
  CollectionViewItem::setViewMaker(nullptr);
  CollectionView withoutViews;
  auto lost = mediaWithKey(9);
  withoutViews.setContent({QVariant::fromValue(lost)});
  EXPECT_EQ(withoutViews.itemForObject(QVariant::fromValue(lost)), nullptr);

  // The view maker is global to all collection views, so it is cleared again at the end of the
  // test.
  CollectionViewItem::setViewMaker([] { return new FakeItemView(); });
  CollectionView grid;
  grid.setDrawsBackground(true);
  auto m1 = mediaWithKey(1), m2 = mediaWithKey(2), m3 = mediaWithKey(3);
  const QVariantList list{QVariant::fromValue(m1), QVariant::fromValue(m2), QVariant::fromValue(m3)};
  grid.resize(300, 10);
  grid.setContent(list);
  // Drawing the background gives a single dark grey, which every row shares.
  EXPECT_EQ(grid.backgroundColors(), QList<QColor>{QColor::fromRgbF(0.2f, 0.2f, 0.2f)});
  auto* item = dynamic_cast<CollectionViewItem*>(grid.itemForObject(list[1]));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->orraMedia(), m2.get());
  EXPECT_EQ(static_cast<FakeItemView*>(item->view())->media, m2);

  struct Case {
    int width, height;
  };
  // At widths of 500 and more the height stays 102; narrower widths make taller rows (494 gives
  // 103, 300 gives 122).
  for (const Case& t : {Case{300, 122}, Case{500, 102}, Case{800, 102}, Case{499, 102}, Case{494, 103}}) {
    EXPECT_EQ(item->sizeForViewWithProposedSize(QSize(t.width, 100)), QSize(t.width, t.height)) << t.width;
  }
  grid.doLayout();
  // At width 300 every row is 122 high, so the second row starts at 122 and three rows total 366.
  EXPECT_EQ(item->view()->geometry(), QRect(0, 122, 300, 122));
  EXPECT_EQ(grid.height(), 366);
  // Variable heights: hits follow the frames.
  EXPECT_EQ(grid.itemAtPoint(QPointF(5, 130)), item);
  EXPECT_EQ(grid.itemAtPoint(QPointF(5, 400)), nullptr);

  // Hovering from one filmstrip to another clears the first one's overlays.
  auto hover = [&](int y) {
    QMouseEvent move(QEvent::MouseMove, QPointF(5, y), grid.mapToGlobal(QPointF(5, y)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&grid, &move);
  };
  auto* first = static_cast<FakeItemView*>(grid.itemForObject(list[0])->view());
  auto* second = static_cast<FakeItemView*>(item->view());
  // y 10 and y 60 both lie in the first row, so its overlays stay on until the pointer crosses
  // into the second row at 130.
  hover(10);
  hover(60);
  EXPECT_TRUE(first->overlays);
  hover(130);
  EXPECT_FALSE(first->overlays);
  EXPECT_TRUE(second->overlays);

  grid.selectItemsForObjects({list[1], list[2]});
  EXPECT_EQ(grid.selectedMediaItems(), QList<std::shared_ptr<OrraMedia>>({m2, m3}));
  // Every item except the one passed in has its view's highlight turned off.
  grid.deselectAllButItems({grid.itemForObject(list[2])});
  EXPECT_FALSE(second->highlight);
  EXPECT_TRUE(static_cast<FakeItemView*>(grid.itemForObject(list[2])->view())->highlight);

  // A row given other media has its grid lay the rows out again.
  grid.doLayout();
  ASSERT_FALSE(grid.needsLayout());
  auto m4 = mediaWithKey(4);
  // Giving the item other media marks the grid for layout again, though nothing else changed.
  item->setOrraMedia(m4);
  EXPECT_TRUE(grid.needsLayout());
  // Cleared so that later tests start with no view maker.
  CollectionViewItem::setViewMaker(nullptr);
}
