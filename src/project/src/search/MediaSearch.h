#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "src/project/src/search/MediaPredicate.h"

// The filters of the search field's categories, and the dates typed into it.
class MediaSearch {
 public:
  static constexpr int SearchCategoryAll = 3001;
  static constexpr int SearchCategoryText = 3002;
  static constexpr int SearchCategoryDate = 3003;
  // The filter of a category over all media (eventId <= 0) or one event's;
  // none for another category.
  static std::optional<MediaPredicate> buildSearchPredicate(int category, qint64 eventId, const QString& text);
  // A day, or with useAdvanced a range "<date> to <date>" (both days
  // included). A text without a readable date gives a filter matching nothing.
  static MediaPredicate dateSearch(const QString& text, qint64 eventId, bool useAdvanced);
  // A free-form date ("3/04/2009", "2009-04-03", "1st Jan 08", "5 mar") at
  // 12:00 local time, or none.
  static std::optional<QDateTime> splitDateUp(const QString& text);
};
