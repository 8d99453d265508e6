// Draws a thumbnail-browser cell: poster, title, subtitle and badges.
#include "src/project/src/window/browser/ImageBrowserDelegate.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "src/project/src/models/ImageBrowserModel.h"
#include "src/project/src/models/PosterCache.h"

namespace {
// The image area is 70 points wide at zoom 0 and 420 at zoom 1. kMargin pads the cell above the
// image, between the image and the texts, below the texts, and on the left and right.
constexpr int kMinWidth = 70;
constexpr int kMaxWidth = 420;
constexpr int kMargin = 6;
}  // namespace

// The defaults are a bold 12-pixel title, used for both the plain and the highlighted key, and an
// italic 12-pixel subtitle, all in white. setTextAttributes can replace any of them later.
ImageBrowserDelegate::ImageBrowserDelegate(PosterCache* posters, QObject* parent)
    : QStyledItemDelegate(parent), posters_(posters) {
  QFont bold(QStringLiteral("Arial"));
  bold.setPixelSize(12);
  bold.setBold(true);
  QFont plain(QStringLiteral("Arial"));
  plain.setPixelSize(12);
  plain.setItalic(true);
  attributes_[kTitleKey] = {bold, Qt::white};
  attributes_[kHighlightedTitleKey] = {bold, Qt::white};
  attributes_[kSubtitleKey] = {plain, Qt::white};
}

// Clamping keeps imageArea inside 70 to 420 points wide, whatever the slider sends.
void ImageBrowserDelegate::setZoom(double zoom) { zoom_ = std::clamp(zoom, 0.0, 1.0); }

QSize ImageBrowserDelegate::imageArea() const {
  // Example: zoom 0.3 gives 70 + int(105 + 0.5) = 175 wide, and 175 * 9 / 16 = 98 high in integer
  // division. Zoom 1 gives 420 by 236.
  int w = kMinWidth + static_cast<int>(zoom_ * (kMaxWidth - kMinWidth) + 0.5);
  return QSize(w, w * 9 / 16);
}

QSize ImageBrowserDelegate::cellSize() const {
  QSize image = imageArea();
  // The height holds the image, one title line, one subtitle line and three margins, matching the
  // layout that paint uses.
  int text = QFontMetrics(attributes_.value(kTitleKey).font).height() +
             QFontMetrics(attributes_.value(kSubtitleKey).font).height();
  return QSize(image.width() + 2 * kMargin, image.height() + text + 3 * kMargin);
}

// Every index gets the same size, which suits the view's uniform item sizes.
QSize ImageBrowserDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return cellSize(); }

void ImageBrowserDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  // save and restore bracket every pen, brush, font and render-hint change, so the next cell
  // starts from the same painter state.
  painter->save();
  const QRect cell = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  const QSize area = imageArea();
  // The image box is centred across the cell and sits one margin below the cell's top.
  const QRect imageBox(cell.x() + (cell.width() - area.width()) / 2, cell.y() + kMargin, area.width(), area.height());

  // A selected cell gets a translucent white rounded rectangle, inset by 1 pixel, behind
  // everything else.
  if (selected) {
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(cell).adjusted(1, 1, -1, -1), 6, 6);
    painter->fillPath(path, QColor(255, 255, 255, 50));
    painter->setRenderHint(QPainter::Antialiasing, false);
  }

  // While the poster is decoded the cell shows a plain frame; a file that
  // cannot be read comes back as the offline image.
  const QImage image = posters_->poster(index.data(ImageBrowserModel::PosterPathRole).toString(), area);
  // The rectangle defaults to the whole box, so the badges still have an anchor when no image came
  // back.
  QRect drawn = imageBox;
  if (!image.isNull()) {
    // A poster smaller than the area is centred inside the box.
    const QSize size = image.size();
    drawn = QRect(QPoint(imageBox.x() + (area.width() - size.width()) / 2,
                         imageBox.y() + (area.height() - size.height()) / 2),
                  size);
    // A shadow along two edges and a thin outline: opaque strips, no blending of whole areas.
    const QColor shadow(20, 20, 20);
    // Both shadow strips lie just outside the image (QRect right() and bottom() are the last pixel
    // inside), offset 3 pixels, so they never cover it.
    painter->fillRect(QRect(drawn.right() + 1, drawn.top() + 3, 3, drawn.height()), shadow);
    painter->fillRect(QRect(drawn.left() + 3, drawn.bottom() + 1, drawn.width(), 3), shadow);
    painter->drawImage(drawn.topLeft(), image);
    const QColor outline(150, 150, 150);
    // The outline is drawn after the image, so its 1-pixel strips lie on top of the image's edge
    // pixels.
    painter->fillRect(QRect(drawn.left(), drawn.top(), drawn.width(), 1), outline);
    painter->fillRect(QRect(drawn.left(), drawn.bottom(), drawn.width(), 1), outline);
    painter->fillRect(QRect(drawn.left(), drawn.top(), 1, drawn.height()), outline);
    painter->fillRect(QRect(drawn.right(), drawn.top(), 1, drawn.height()), outline);
  } else {
    // With no image there is only a dark grey box, and no shadow or outline.
    painter->fillRect(imageBox, QColor(70, 70, 70));
  }

  // Badges.
  const int badge = std::max(12, area.height() / 7);
  if (index.data(ImageBrowserModel::MovieRole).toBool()) {
    // The film mark sits at the drawn image's lower-left corner and is one and a half badges wide.
    QRect mark(drawn.left() + 3, drawn.bottom() - badge - 2, badge * 3 / 2, badge);
    painter->fillRect(mark, QColor(0, 0, 0, 160));
    painter->setPen(Qt::white);
    // Pairs of 2-by-2 white dots, 4 pixels apart, run down both sides of the mark like sprocket
    // holes, stopping before the mark's bottom edge.
    for (int y = mark.top() + 2; y + 2 < mark.bottom(); y += 4) {
      painter->fillRect(QRect(mark.left() + 2, y, 2, 2), Qt::white);
      painter->fillRect(QRect(mark.right() - 3, y, 2, 2), Qt::white);
    }
  }
  if (index.data(ImageBrowserModel::OfflineRole).toBool()) {
    // The offline mark is a red disc at the top-right corner, crossed by a white diagonal inset by
    // a quarter of a badge.
    QRect mark(drawn.right() - badge - 2, drawn.top() + 3, badge, badge);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(QColor(200, 40, 40));
    painter->setPen(Qt::NoPen);
    painter->drawEllipse(mark);
    painter->setPen(QPen(Qt::white, 2));
    painter->drawLine(mark.topLeft() + QPoint(badge / 4, badge / 4), mark.bottomRight() - QPoint(badge / 4, badge / 4));
    painter->setRenderHint(QPainter::Antialiasing, false);
  }

  // Texts.
  const TextAttributes title = attributes_.value(selected ? kHighlightedTitleKey : kTitleKey);
  const TextAttributes subtitle = attributes_.value(kSubtitleKey);
  // The text lines span the whole cell, less 2 pixels on each side, not just the image width.
  QRect textBox(cell.x() + 2, imageBox.bottom() + kMargin, cell.width() - 4, QFontMetrics(title.font).height());
  painter->setFont(title.font);
  painter->setPen(title.colour);
  // The title is elided in the middle, so its start and end both stay visible. The subtitle below
  // is cut at its end.
  painter->drawText(textBox, Qt::AlignHCenter | Qt::AlignTop,
                    QFontMetrics(title.font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                                        textBox.width()));
  // The subtitle line starts one pixel under the title line.
  QRect subBox(textBox.x(), textBox.bottom() + 1, textBox.width(), QFontMetrics(subtitle.font).height());
  painter->setFont(subtitle.font);
  painter->setPen(subtitle.colour);
  painter->drawText(subBox, Qt::AlignHCenter | Qt::AlignTop,
                    QFontMetrics(subtitle.font).elidedText(index.data(ImageBrowserModel::SubtitleRole).toString(),
                                                           Qt::ElideRight, subBox.width()));
  painter->restore();
}
