// Builds the search field's filters and reads the dates typed into it.
#include "src/project/src/search/MediaSearch.h"

#include <QDate>
#include <QStringList>
#include <algorithm>
#include <climits>

namespace {

// The leading integer of a text, as a C string reader takes it: blanks, a
// sign, digits; 0 without digits; clamped to the int range.
int leadingInt(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  qint64 value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i].unicode() - '0');
    // Capping at INT_MAX + 1 keeps the product in range for any number of digits and lets
    // "-2147483648" reach INT_MIN; larger values are clamped. Example: " -12ab" gives -12 and
    // "mar" gives 0.
    if (value > qint64(INT_MAX) + 1) value = qint64(INT_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

QDateTime startOfDay(const QDateTime& d) { return QDateTime(d.date(), QTime(0, 0)); }
QDateTime endOfDay(const QDateTime& d) { return QDateTime(d.date(), QTime(23, 59)); }

}  // namespace

std::optional<MediaPredicate> MediaSearch::buildSearchPredicate(int category, qint64 eventId, const QString& text) {
  switch (category) {
    case SearchCategoryText:
      return MediaPredicate::text(text, eventId, MediaPredicate::TextForm::Text);
    case SearchCategoryDate:
      return dateSearch(text, eventId, true);
    case SearchCategoryAll:
      // The All category first reads the text as a single day, and falls back to a text search
      // only when no date is found.
      if (std::optional<QDateTime> d = splitDateUp(text)) return MediaPredicate::dates({startOfDay(*d), endOfDay(*d)}, eventId);
      return MediaPredicate::text(text, eventId, MediaPredicate::TextForm::All);
    default:
      return std::nullopt;
  }
}

MediaPredicate MediaSearch::dateSearch(const QString& text, qint64 eventId, bool useAdvanced) {
  std::optional<QDateTime> start, end;
  // "to " must come after the first character, and only a split into exactly two parts makes a
  // range: "1/3/09 to 5/3/09" gives 2009-03-01 00:00 to 2009-03-05 00:00.
  if (useAdvanced && text.indexOf(QLatin1String("to "), 0, Qt::CaseInsensitive) > 0) {
    QStringList parts = text.split(QLatin1String("to "));
    if (parts.size() == 2) {
      if (auto a = splitDateUp(parts[0])) start = startOfDay(*a);
      // The end day's own start: BETWEEN compares days at 00:00.
      if (auto b = splitDateUp(parts[1])) end = startOfDay(*b);
    }
  }
  // When either side cannot be read, the whole text is read as one day: "1/3/09 to x" becomes the
  // single day 2009-03-01.
  if (!start || !end) {
    if (auto d = splitDateUp(text)) {
      start = startOfDay(*d);
      end = endOfDay(*d);
    }
  }
  QList<QDateTime> bounds;
  // With no start the list stays empty, and the predicate then matches nothing.
  if (start) {
    bounds << *start;
    if (end) bounds << *end;
  }
  return MediaPredicate::dates(bounds, eventId);
}

std::optional<QDateTime> MediaSearch::splitDateUp(const QString& text) {
  // Separators are tried in order and the first one giving two or more parts wins, so "2009-04-03"
  // is never split on spaces.
  QStringList parts = text.split('-');
  if (parts.size() < 2) parts = text.split('/');
  if (parts.size() < 2) parts = text.split('\\');
  if (parts.size() < 2) parts = text.split(' ');

  int day = 0, month = 0, year = 0;
  // A first number under 32 is read as day-month-year; a larger one as year-month-day.
  if (leadingInt(parts[0]) < 32) {
    day = leadingInt(parts[0]);
    month = parts.size() >= 2 ? leadingInt(parts[1]) : 0;
    year = parts.size() >= 3 ? leadingInt(parts[2]) : 0;
    // Years 1–79 become 2000s and 91–98 become 1900s; 80–90 and 99 stay as typed.
    if (year >= 1 && year <= 79) {
      year += 2000;
    } else if (year >= 91 && year <= 98) {
      year += 1900;
    }
  } else {
    year = leadingInt(parts[0]);
    month = parts.size() >= 2 ? leadingInt(parts[1]) : 0;
    day = parts.size() >= 3 ? leadingInt(parts[2]) : 0;
  }
  // A word month is matched on its first three letters, and anything unlisted, JAN included,
  // becomes 1: "5 mar" gives March 5 and "1st Jan 08" gives 2008-01-01.
  if (month == 0 && parts.size() >= 2) {
    static const char* const kMonths[] = {"FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    QString word = parts[1].size() >= 3 ? parts[1].left(3).toUpper() : QString();
    month = 1;
    for (int m = 0; m < 11; ++m) {
      if (word == QLatin1String(kMonths[m])) month = m + 2;
    }
  }
  // A text with no number and no second part, such as "abc", gives none.
  if (day == 0 && month == 0 && year == 0) return std::nullopt;
  if (year == 0) year = QDate::currentDate().year();

  // Days and months outside their range roll over, as a lenient calendar
  // does (day 0 is the last day of the month before).
  qint64 months = qint64(month) - 1;
  // Uses floor division of the zero-based month: month 13 becomes January of the next year, and
  // month 0 becomes December of the year before.
  qint64 y = year + (months >= 0 ? months / 12 : -((-months + 11) / 12));
  qint64 m = months - (y - year) * 12 + 1;
  if (y < INT_MIN || y > INT_MAX) return std::nullopt;
  QDate first(static_cast<int>(y), static_cast<int>(m), 1);
  if (!first.isValid()) return std::nullopt;
  // An overflowing day rolls forward too: "31/02/09" gives 2009-03-03.
  QDate date = first.addDays(qint64(day) - 1);
  if (!date.isValid()) return std::nullopt;
  QDateTime result(date, QTime(12, 0));
  if (!result.isValid()) return std::nullopt;
  return result;
}
