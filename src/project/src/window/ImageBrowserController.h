#pragma once

#include <QList>
#include <QListWidget>
#include <QObject>
#include <memory>
#include <optional>

class OrraMedia;

// PLACE-HOLDER for the thumbnail browser that a later change brings: a plain
// icon list of titles, poster mode, zoom, and the selection notification the
// status line reads. Its items are media, or whole events or projects
// (poster mode).
class ImageBrowserController : public QObject {
  Q_OBJECT
 public:
  struct Item {
    QString title;
    std::shared_ptr<OrraMedia> media;  // null for a poster item
  };

  explicit ImageBrowserController(QObject* parent = nullptr);
  ~ImageBrowserController() override;

  QListWidget* view() const { return view_; }
  bool posterDisplayMode() const { return posterDisplayMode_; }
  void setItems(const QList<Item>& items, bool posterMode);
  const QList<Item>& items() const { return items_; }
  // The selection, or none when the browser keeps no selection array (it
  // has none before the first item was shown).
  std::optional<QList<Item>> selectedItems() const;

  void zoomSliderMaximum(double value);
  void zoomSliderMinimum(double value);
  void zoomSliderDidChange(double value);
  void selectAllItems();

 private:
  void selectionChanged();
  void applyZoom(double value);

  QListWidget* view_;
  QList<Item> items_;
  bool posterDisplayMode_ = false;
  bool shown_ = false;
};
