// Text and date filters over media for the browser's search field.
#include "src/project/src/search/MediaPredicate.h"

#include "src/project/src/records/OrraMedia.h"

MediaPredicate MediaPredicate::text(const QString& text, qint64 eventId, TextForm form) {
  MediaPredicate p;
  p.kind_ = Kind::Text;
  p.form_ = form;
  p.text_ = text;
  p.foldedText_ = fold(text);
  // An eventId of zero or below means no event limit, which is why matches and predicateFormat
  // test only eventId_ > 0.
  p.eventId_ = eventId > 0 ? eventId : 0;
  return p;
}

MediaPredicate MediaPredicate::dates(const QList<QDateTime>& bounds, qint64 eventId) {
  MediaPredicate p;
  p.kind_ = Kind::Date;
  p.bounds_ = bounds;
  p.eventId_ = eventId > 0 ? eventId : 0;
  return p;
}

QString MediaPredicate::fold(const QString& text) {
  // Decomposition splits each accented letter into a base letter and combining marks, and the
  // marks are then dropped: "Évé" becomes "Eve", then "eve".
  QString decomposed = text.normalized(QString::NormalizationForm_D);
  QString out;
  out.reserve(decomposed.size());
  for (QChar c : decomposed) {
    if (c.category() != QChar::Mark_NonSpacing) out.append(c);
  }
  return out.toCaseFolded();
}

bool MediaPredicate::matches(const OrraMedia& media) const {
  if (eventId_ > 0) {
    QVariant id = media.eventId();
    // A media with no event, or a null one, fails any filter limited to an event.
    if (!id.isValid() || id.isNull() || id.toLongLong() != eventId_) return false;
  }
  if (kind_ == Kind::Text) {
    // An empty text is found nowhere, as a string search answers.
    if (foldedText_.isEmpty()) return false;
    QString title = media.title(), description = media.description();
    return (!title.isEmpty() && fold(title).contains(foldedText_)) ||
           (!description.isEmpty() && fold(description).contains(foldedText_));
  }
  if (bounds_.size() < 2) return false;
  QDateTime day = media.simpleDateFilesystem();
  // simpleDateFilesystem is the day at 00:00. A one-day range [00:00, 23:59] of that day therefore
  // includes it, and so does a range that ends at that day's 00:00.
  return day.isValid() && bounds_[0] <= day && day <= bounds_[1];
}

QString MediaPredicate::predicateFormat() const {
  if (kind_ == Kind::Date) {
    return eventId_ > 0 ? QStringLiteral("eventId = %@ AND (simpleDateFilesystem BETWEEN %@)")
                        : QStringLiteral("simpleDateFilesystem BETWEEN %@ ");
  }
  // With an event limit the form is ignored; the forms without a limit differ only in the outer
  // parentheses and the trailing space.
  if (eventId_ > 0) return QStringLiteral("eventId = %@ AND ((title contains[cd] %@) OR (description contains[cd] %@))");
  return form_ == TextForm::All ? QStringLiteral("((title contains[cd] %@) OR (description contains[cd] %@)) ")
                                : QStringLiteral("(title contains[cd] %@) OR (description contains[cd] %@)");
}
