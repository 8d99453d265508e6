#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

class OrraMedia;

// A search filter over media, as the browser applies it: a text search in
// the title and description (ignoring case and diacritics), or a date search
// on the media's file day between two bounds (both included); either may be
// limited to one event.
class MediaPredicate {
 public:
  enum class Kind { Text, Date };
  // The forms of the search field's categories; they differ only in the text
  // written by predicateFormat().
  enum class TextForm { Text, All };

  static MediaPredicate text(const QString& text, qint64 eventId, TextForm form);
  // The dates are the range's bounds, start first; a range with fewer than
  // two matches nothing.
  static MediaPredicate dates(const QList<QDateTime>& bounds, qint64 eventId);

  bool matches(const OrraMedia& media) const;

  Kind kind() const { return kind_; }
  QString searchText() const { return text_; }
  QList<QDateTime> bounds() const { return bounds_; }
  // 0 when not limited to an event.
  qint64 eventId() const { return eventId_; }
  // The predicate's format, with %@ where its arguments go.
  QString predicateFormat() const;
  // Text folded for the comparison: case folded, diacritics removed.
  static QString fold(const QString& text);

 private:
  Kind kind_ = Kind::Text;
  TextForm form_ = TextForm::Text;
  QString text_;
  QString foldedText_;
  QList<QDateTime> bounds_;
  qint64 eventId_ = 0;
};
