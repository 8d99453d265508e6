// Tests free-form date reading and the search predicates over media.
#include <gtest/gtest.h>

#include <QDate>
#include <climits>

#include "src/project/src/search/MediaSearch.h"
#include "src/project/src/records/OrraMedia.h"
#include "support/LibraryTestSupport.h"

namespace {

// Builds an unsaved media record, and a null title or description leaves that field unset. The
// matching cases later tell a null description apart from an empty one.
std::shared_ptr<OrraMedia> media(const char* title, const char* description, QDateTime date, qint64 eventId) {
  auto m = std::make_shared<OrraMedia>();
  if (title) m->setTitle(QString::fromUtf8(title));
  if (description) m->setDescription(QString::fromUtf8(description));
  m->setDateFilesystem(date);
  m->setEventId(eventId);
  return m;
}

// The hour defaults to noon and the minute to zero. The result is a local-time QDateTime.
QDateTime at(int y, int mo, int d, int h = 12, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

// Titles of the media the predicate matches, in order.
QStringList matching(const std::optional<MediaPredicate>& p, const QList<std::shared_ptr<OrraMedia>>& set) {
  QStringList out;
  // An absent predicate matches nothing, so the table rows that expect no predicate compare
  // against an empty list.
  if (!p) return out;
  for (const auto& m : set) {
    // Titles are appended in the order of the set, so the expected lists in the tables follow the
    // order of the fixture.
    if (p->matches(*m)) out << m->title();
  }
  return out;
}

}  // namespace

// Runs in the library test environment (TZ=Europe/Paris).
class SearchPredicateTest : public LibraryTest {
 protected:
  // The fixture mixes event ids 1 and 2 and accented text. It also has a null description, an
  // empty one and a record with no date. The times are at the edges of a day: midnight, 23:59 and
  // 00:30 on the following day.
  void SetUp() override {
    LibraryTest::SetUp();
    set = {
        media("Beach", "Sunset at the pier", at(2008, 1, 1, 0, 0), 1),
        media("Café crème", nullptr, at(2008, 6, 15), 1),
        media("Mountain", "Été en famille", at(2009, 8, 23, 23, 59), 2),
        media("Night", nullptr, at(2009, 8, 24, 0, 30), 2),
        media("April", "", at(2009, 4, 3), 2),
        media("Undated", "beach", QDateTime(), 1),
    };
  }
  QList<std::shared_ptr<OrraMedia>> set;
};

TEST_F(SearchPredicateTest, ReadsFreeFormDates) {
  // Cases that give no year expect the current year. It is read at run time so the table stays
  // right in any year.
  int thisYear = QDate::currentDate().year();
  struct Case {
    const char* text;
    QDate date;  // invalid: no date
  };
  // Each case pairs a text with the date it should read as, and an invalid QDate means no date is
  // expected. Several rows expect roll-over rather than rejection: 31/04 becomes 1 May, and month
  // 13 of 2009 becomes January 2010.
  const Case cases[] = {
      {"3/04/2009", QDate(2009, 4, 3)},
      {"2009-04-03", QDate(2009, 4, 3)},
      {"3-4-2009", QDate(2009, 4, 3)},
      {"3\\4\\09", QDate(2009, 4, 3)},
      {"1st Jan 08", QDate(2008, 1, 1)},
      {"23rd Aug 09", QDate(2009, 8, 23)},
      {"23rd aug 09 ", QDate(2009, 8, 23)},
      {"5 mar", QDate(thisYear, 3, 5)},
      {"1/1/95", QDate(1995, 1, 1)},
      {"1/1/05", QDate(2005, 1, 1)},
      {"1/1/85", QDate(85, 1, 1)},
      {"1/1/99", QDate(99, 1, 1)},
      {"1 Dec 79", QDate(2079, 12, 1)},
      {"10 Sept 2010", QDate(2010, 9, 10)},
      {"10 Ja 2010", QDate(2010, 1, 10)},  // too short a word: January
      {"beach walk", QDate(thisYear, 1, 1).addDays(-1)},  // day 0 of January rolls back
      {"31/04/2009", QDate(2009, 5, 1)},  // rolls over
      {"1/13/2009", QDate(2010, 1, 1)},
      {"beach", QDate()},
      {"", QDate()},
      {"0/0/0", QDate(thisYear, 1, 1).addDays(-1)},  // "0" is no month word: January
      {"99999999999/1/1", QDate(2147483647, 1, 1)},  // clamps, then too far for a date
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<QDateTime> d = MediaSearch::splitDateUp(QString::fromUtf8(c.text));
    // An invalid expected date stands for text that must not yield a value.
    if (!c.date.isValid()) {
      EXPECT_FALSE(d.has_value());
      continue;
    }
    // Some expected dates cannot form a valid local noon QDateTime, such as year 2147483647 after
    // the clamped input. In that case splitDateUp must also return nothing.
    if (!QDateTime(c.date, QTime(12, 0)).isValid()) {
      EXPECT_FALSE(d.has_value());
      continue;
    }
    // Every value read is normalised to noon local time, whatever the text held.
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->date(), c.date);
    EXPECT_EQ(d->time(), QTime(12, 0));
    EXPECT_EQ(d->timeSpec(), Qt::LocalTime);
  }
}

TEST_F(SearchPredicateTest, CategoriesAgainstAMediaSet) {
  struct Case {
    int category;
    qint64 eventId;
    const char* text;
    const char* format;  // nullptr: no predicate
    QStringList titles;
  };
  // Each case gives the category, event id and text passed in. It also gives the exact predicate
  // format expected and the titles that should match in the fixture. The trailing spaces in some
  // formats are part of the expected text.
  const Case cases[] = {
      {3002, 0, "beach", "(title contains[cd] %@) OR (description contains[cd] %@)", {"Beach", "Undated"}},
      {3002, 0, "cafe", "(title contains[cd] %@) OR (description contains[cd] %@)", {"Café crème"}},
      {3002, 0, "ÉTÉ", "(title contains[cd] %@) OR (description contains[cd] %@)", {"Mountain"}},
      {3002, 0, "", "(title contains[cd] %@) OR (description contains[cd] %@)", {}},
      {3002, 1, "BEACH", "eventId = %@ AND ((title contains[cd] %@) OR (description contains[cd] %@))",
       {"Beach", "Undated"}},
      {3002, 2, "beach", "eventId = %@ AND ((title contains[cd] %@) OR (description contains[cd] %@))", {}},
      {3001, 0, "pier", "((title contains[cd] %@) OR (description contains[cd] %@)) ", {"Beach"}},
      {3001, 0, "3/04/2009", "simpleDateFilesystem BETWEEN %@ ", {"April"}},
      {3001, 0, "23rd Aug 09", "simpleDateFilesystem BETWEEN %@ ", {"Mountain"}},
      {3001, 1, "3/04/2009", "eventId = %@ AND (simpleDateFilesystem BETWEEN %@)", {}},
      // Two words: day 0 of January, a date search.
      {3001, 0, "sunset pier", "simpleDateFilesystem BETWEEN %@ ", {}},
      {3003, 0, "1st Jan 08 to 23rd Aug 09", "simpleDateFilesystem BETWEEN %@ ",
       {"Beach", "Café crème", "Mountain", "April"}},
      {3003, 2, "1st Jan 08 to 23rd Aug 09", "eventId = %@ AND (simpleDateFilesystem BETWEEN %@)",
       {"Mountain", "April"}},
      {3003, 0, "2009-08-23 to 2009-08-24", "simpleDateFilesystem BETWEEN %@ ", {"Mountain", "Night"}},
      // Upper-case TO is not split: the whole text reads as 1 Jan 2008.
      {3003, 0, "1st Jan 08 TO 23rd Aug 09", "simpleDateFilesystem BETWEEN %@ ", {"Beach"}},
      // "to " at the start is no range; nor is a text split in three.
      {3003, 0, "to 2009-04-03", "simpleDateFilesystem BETWEEN %@ ", {}},
      {3003, 0, "beach", "simpleDateFilesystem BETWEEN %@ ", {}},
      {3003, 0, "1/1/08 to beach", "simpleDateFilesystem BETWEEN %@ ", {"Beach"}},
      {4000, 0, "beach", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.category) + " " + c.text + " " + std::to_string(c.eventId));
    // The event id 0 cases expect formats without an eventId clause. A non-zero id adds the clause
    // and wraps the rest in parentheses.
    std::optional<MediaPredicate> p = MediaSearch::buildSearchPredicate(c.category, c.eventId, QString::fromUtf8(c.text));
    // In this table only category 4000 is expected to give no predicate.
    ASSERT_EQ(p.has_value(), c.format != nullptr);
    if (!p) continue;
    // The format is compared character for character, trailing spaces included.
    EXPECT_EQ(p->predicateFormat(), c.format);
    EXPECT_EQ(matching(p, set), c.titles);
  }
}

TEST_F(SearchPredicateTest, DateBoundsAndIncompleteRanges) {
  // A single-day search is expected to give two bounds, 00:00 and 23:59 of that day.
  MediaPredicate day = MediaSearch::dateSearch("3/04/2009", 0, false);
  ASSERT_EQ(day.bounds().size(), 2);
  EXPECT_EQ(day.bounds()[0], at(2009, 4, 3, 0, 0));
  EXPECT_EQ(day.bounds()[1], at(2009, 4, 3, 23, 59));
  // Without ranges the "to " text is read whole.
  MediaPredicate whole = MediaSearch::dateSearch("1st Jan 08 to 23rd Aug 09", 0, false);
  EXPECT_EQ(whole.bounds()[0], at(2008, 1, 1, 0, 0));
  MediaPredicate range = MediaSearch::dateSearch("1st Jan 08 to 23rd Aug 09", 0, true);
  // With ranges on, both ends come back as midnight of their day.
  EXPECT_EQ(range.bounds(), QList<QDateTime>({at(2008, 1, 1, 0, 0), at(2009, 8, 23, 0, 0)}));
  // Unreadable text still gives a predicate, with no bounds and the event id kept, and it matches
  // no media.
  MediaPredicate none = MediaSearch::dateSearch("beach", 5, true);
  EXPECT_TRUE(none.bounds().isEmpty());
  EXPECT_EQ(none.eventId(), 5);
  EXPECT_FALSE(none.matches(*set[0]));
}

TEST(MediaPredicateFold, IgnoresCaseAndDiacritics) {
  // Folding lowercases the text and drops diacritics, so accented and plain spellings compare
  // equal.
  EXPECT_EQ(MediaPredicate::fold("Été"), "ete");
  EXPECT_EQ(MediaPredicate::fold("Ångström"), "angstrom");
  EXPECT_EQ(MediaPredicate::fold(QString::fromUtf8("ÇA")), MediaPredicate::fold("ca"));
}
