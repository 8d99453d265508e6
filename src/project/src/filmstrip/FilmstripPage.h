#pragma once

#include <QList>
#include <QScrollArea>
#include <functional>
#include <memory>

#include "src/project/src/filmstrip/FilmstripHost.h"

class CollectionView;
class OrraMedia;

// The filmstrip page of the main window: a scrolling grid with one filmstrip
// view per clip. Its views start at the zoom the scale function answers and
// then follow the slider's notifications; each is given the host. Main thread.
class FilmstripPage : public QScrollArea {
  Q_OBJECT
 public:
  FilmstripPage(std::function<float()> scale, FilmstripHost host, QWidget* parent = nullptr);

  CollectionView* grid() const { return grid_; }
  // The clips as the grid's content (items kept for clips that stay), one
  // background colour, no selection, the grid focused.
  void setItems(const QList<std::shared_ptr<OrraMedia>>& items);
  const QList<std::shared_ptr<OrraMedia>>& items() const { return items_; }
  // The clips the user acts on: those selected in the grid, else all.
  QList<std::shared_ptr<OrraMedia>> chosenItems() const;

 private:
  CollectionView* grid_;
  QList<std::shared_ptr<OrraMedia>> items_;
};
