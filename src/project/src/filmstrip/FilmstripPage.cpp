// The main window's filmstrip page: the grid of filmstrip views in a scroll area.
#include "src/project/src/filmstrip/FilmstripPage.h"

#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/store/StoredRecord.h"
#include "src/project/src/filmstrip/OrraFilmstripView.h"
#include "src/project/src/widgets/CollectionView.h"
#include "src/project/src/widgets/CollectionViewItem.h"

FilmstripPage::FilmstripPage(std::function<float()> scale, FilmstripHost host, QWidget* parent)
    : QScrollArea(parent), grid_(new CollectionView()) {
  setObjectName(QStringLiteral("mainFilmstripView"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidget(grid_);
  CollectionViewItem::setViewMaker([scale, host = std::move(host)] {
    auto* view = new OrraFilmstripView(scale ? scale() : 0.3f);
    view->setHost(host);
    // A view that changes its own height has its grid lay the rows out again.
    view->setSizeChangedHandler([view] {
      if (auto* grid = qobject_cast<GridView*>(view->parentWidget())) grid->noteSizeForItemsChanged();
    });
    return view;
  });
}

void FilmstripPage::setItems(const QList<std::shared_ptr<OrraMedia>>& items) {
  items_ = items;
  QVariantList content;
  content.reserve(items.size());
  for (const auto& media : items) content.append(QVariant::fromValue(media));
  grid_->setContent(content);
  const QColor grey = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);
  grid_->setBackgroundColors({grey});
  grid_->setSelectedRowColor(grey);
  grid_->setDrawsBackground(true);
  grid_->update();
  // What a click at the window's corner did: no selection, the grid first responder.
  grid_->deselectAll();
  grid_->setFocus(Qt::MouseFocusReason);
}

QList<std::shared_ptr<OrraMedia>> FilmstripPage::chosenItems() const {
  QList<std::shared_ptr<OrraMedia>> chosen;
  for (int row : grid_->selectionIndexes()) {
    if (row >= 0 && row < items_.size()) chosen.append(items_[row]);
  }
  return chosen.isEmpty() ? items_ : chosen;
}
