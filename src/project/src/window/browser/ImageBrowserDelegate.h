#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

class PosterCache;

// Draws one browser cell: the poster (never larger than the image itself),
// the title and subtitle below it, and badges: a film mark on movies, a
// count on event and project posters' subtitles, an offline mark on media
// whose file is missing. The cell size follows the zoom. Main thread.
class ImageBrowserDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // The attribute keys of the cell texts.
  static inline const QString kTitleKey = QStringLiteral("title");
  static inline const QString kHighlightedTitleKey = QStringLiteral("highlightedTitle");
  static inline const QString kSubtitleKey = QStringLiteral("subtitle");

  struct TextAttributes {
    QFont font;
    QColor colour;
  };

  ImageBrowserDelegate(PosterCache* posters, QObject* parent = nullptr);

  // Zoom from 0 to 1: the width of a poster goes from 70 to 420 points.
  void setZoom(double zoom);
  double zoom() const { return zoom_; }
  QSize cellSize() const;
  QSize imageArea() const;
  void setTextAttributes(const QString& key, const TextAttributes& attributes) { attributes_[key] = attributes; }
  TextAttributes textAttributes(const QString& key) const { return attributes_.value(key); }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  PosterCache* posters_;
  double zoom_ = 0.3;
  QHash<QString, TextAttributes> attributes_;
};
