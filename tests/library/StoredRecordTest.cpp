// Tests the persistence layer: naming, value forms, keys, round trips, finders.
#include <gtest/gtest.h>

#include <QDateTime>

#include "support/LibraryTestSupport.h"
#include "src/project/src/base/NumberStuff.h"
#include "src/project/src/records/OrraThumbnail.h"
#include "src/project/src/store/RecordColumnName.h"
#include "src/project/src/store/RecordFields.h"
#include "src/project/src/store/RecordStorage.h"
#include "src/project/src/store/StoredRecord.h"

namespace {

// Every column kind of the mapping.
class TestItem : public StoredRecord, public RecordFinders<TestItem> {
 public:
  using RecordFinders<TestItem>::findByPK;
  using RecordFinders<TestItem>::findByCriteria;
  using RecordFinders<TestItem>::countByCriteria;
  using RecordFinders<TestItem>::findBy;
  // Each record is made through make_shared, because the finders and the store pass records around
  // as shared_ptr.
  static std::shared_ptr<TestItem> create() { return std::make_shared<TestItem>(); }
  // The function-local static builds the mapping once, on first use. Each entry ties a property
  // name to a member, and the name can differ from the member: "count" maps to counter and
  // "whenTaken" maps to when. The column names used in the cli checks are derived from these
  // property names.
  static const RecordClass& staticClass() {
    // The superclass pointer links this mapping to the base record's class. The lambda is the
    // factory used when the store makes instances from rows.
    static const RecordClass cls("TestItem", &StoredRecord::staticClass(), [] { return create(); },
                                 {
                                     RecordFields::field("count", &TestItem::counter),
                                     RecordFields::field("bigSize", &TestItem::bigSize),
                                     RecordFields::field("flag", &TestItem::flag),
                                     RecordFields::field("letter", &TestItem::letter),
                                     RecordFields::field("ratio", &TestItem::ratio),
                                     RecordFields::field("name", &TestItem::name),
                                     RecordFields::field("number", &TestItem::number),
                                     RecordFields::field("whenTaken", &TestItem::when),
                                     RecordFields::field("blob", &TestItem::blob),
                                     RecordFields::field("thumb", &TestItem::thumb),
                                     RecordFields::field("values", &TestItem::values),
                                     RecordFields::field("labels", &TestItem::labels),
                                     RecordFields::setField("thumbSet", &TestItem::thumbSet),
                                     RecordFields::field("thumbList", &TestItem::thumbList),
                                 });
    return cls;
  }
  // Lets base-class code find the mapping from an instance, so a TestSubItem saves with its own
  // class.
  const RecordClass& recordClass() const override { return staticClass(); }
  TestItem() = default;

  qint64 counter = 0;
  quint64 bigSize = 0;
  bool flag = false;
  char letter = 0;
  double ratio = 0;
  QString name;
  QVariant number;
  QDateTime when;
  QByteArray blob;
  std::shared_ptr<OrraThumbnail> thumb;
  // The optional collections keep "no list" apart from an empty list. A save with the optional
  // reset leaves the stored child rows alone.
  std::optional<QList<QVariant>> values;
  std::optional<QMap<QString, QVariant>> labels;
  std::optional<QList<std::shared_ptr<OrraThumbnail>>> thumbSet;
  std::optional<QList<std::shared_ptr<OrraThumbnail>>> thumbList;
};

class TestSubItem : public TestItem {
 public:
  static std::shared_ptr<TestSubItem> create() { return std::make_shared<TestSubItem>(); }
  static const RecordClass& staticClass() {
    static const RecordClass cls("TestSubItem", &TestItem::staticClass(), [] { return create(); },
                                 {RecordFields::field("extraNote", &TestSubItem::extraNote)});
    return cls;
  }
  const RecordClass& recordClass() const override { return staticClass(); }
  QString extraNote;
};

// Returns an unsaved thumbnail, with a key of -1 until it is saved.
std::shared_ptr<OrraThumbnail> thumbnail(const QString& location) {
  auto t = OrraThumbnail::create();
  t->setThumbnailLocation(location);
  return t;
}

}  // namespace

TEST(RecordNamingTest, IdentifiersAndSqlNames) {
  struct Case {
    const char* identifier;
    const char* sql;
  };
  // An upper-case letter becomes an underscore plus its lower-case form, and a digit gets an
  // underscore in front. An existing underscore is doubled. For example "URLItem" becomes
  // "u_r_l_item".
  for (const Case& c : std::initializer_list<Case>{{"OrraEvent", "orra_event"},
                                                   {"Media2", "media_2"},
                                                   {"snake_case", "snake__case"},
                                                   {"URLItem", "u_r_l_item"},
                                                   {"dateMetaData", "date_meta_data"},
                                                   {"resolutionX", "resolution_x"},
                                                   {"medialist", "medialist"}}) {
    EXPECT_EQ(RecordColumnName::stringAsSQLColumnName(c.identifier), c.sql) << c.identifier;
  }
  // The reverse mapping turns each single underscore plus letter back into an upper-case letter.
  EXPECT_EQ(RecordColumnName::classNameForTableName("u_r_l_item"), "URLItem");
  EXPECT_EQ(RecordColumnName::classNameForTableName("orra_event"), "OrraEvent");
  EXPECT_EQ(RecordColumnName::stringAsPropertyString("date_meta_data"), "dateMetaData");
  // A doubled underscore before a letter is also read as one upper-case letter here.
  EXPECT_EQ(RecordColumnName::stringAsPropertyString("resolution__x"), "resolutionX");
}

TEST(RecordStorageTest, NumberRuleAndTexts) {
  // Integral text, even with a ".0" suffix, reads as qint64, and any other text reads as double.
  // Null text reads as 0.
  EXPECT_EQ(RecordStorage::numberFromColumnText("4294967296.0"), QVariant(qint64(4294967296LL)));
  EXPECT_EQ(RecordStorage::numberFromColumnText("2.5"), QVariant(2.5));
  EXPECT_EQ(RecordStorage::numberFromColumnText("3.0").typeId(), QMetaType::LongLong);
  EXPECT_EQ(RecordStorage::numberFromColumnText(nullptr), QVariant(qint64(0)));
  EXPECT_EQ(RecordStorage::numberFromColumnText("-7"), QVariant(qint64(-7)));
  EXPECT_EQ(RecordStorage::numberStringValue(QVariant(2.5)), "2.5");
  // Writing a whole double drops the fraction, and a full quint64 is written without loss.
  EXPECT_EQ(RecordStorage::numberStringValue(QVariant(3.0)), "3");
  EXPECT_EQ(RecordStorage::numberStringValue(QVariant(quint64(18446744073709551615ULL))), "18446744073709551615");

  // Surrounding spaces are accepted, but a sign and empty text are not.
  EXPECT_TRUE(NumberStuff::holdsIntegerValue(" 42 "));
  EXPECT_FALSE(NumberStuff::holdsIntegerValue("-42"));
  EXPECT_FALSE(NumberStuff::holdsIntegerValue(""));
  QLocale english(QLocale::English, QLocale::UnitedStates);
  QLocale german(QLocale::German, QLocale::Germany);
  // The locale decides the group and decimal separators, and a leading currency sign is accepted.
  // Text with no decimal part, or with two decimal points, is rejected.
  EXPECT_TRUE(NumberStuff::holdsFloatingPointValue("1,234.5", english));
  EXPECT_TRUE(NumberStuff::holdsFloatingPointValue("$ 3.25", english));
  EXPECT_FALSE(NumberStuff::holdsFloatingPointValue("3", english));
  EXPECT_FALSE(NumberStuff::holdsFloatingPointValue("1.2.3", english));
  EXPECT_TRUE(NumberStuff::holdsFloatingPointValue("1.234,5", german));
  EXPECT_EQ(NumberStuff::stringByUppercasingFirstLetter("dateFrom"), "DateFrom");
  EXPECT_EQ(NumberStuff::stringByLowercasingFirstLetter(""), "");
}

TEST(RecordStorageTest, DatesAreLocalTimeTexts) {
  // 2009-03-04 10:20:30.125 UTC is 11:20 in Paris (winter), 2009-07-01 12:00 UTC is 14:00 (summer).
  QDateTime winter = QDateTime::fromMSecsSinceEpoch(1236162030125LL);
  // Stored dates are local-time text with four fractional digits.
  EXPECT_EQ(RecordStorage::dateToColumnText(winter), "2009-03-04 11:20:30.1250");
  EXPECT_EQ(RecordStorage::dateFromColumnText("2009-03-04 11:20:30.1250"), winter);
  QDateTime summer = QDateTime::fromMSecsSinceEpoch(1246449600000LL);
  EXPECT_EQ(RecordStorage::dateToColumnText(summer), "2009-07-01 14:00:00.0000");
  EXPECT_EQ(RecordStorage::dateFromColumnText("2009-07-01 14:00:00.0000"), summer);
  EXPECT_FALSE(RecordStorage::dateFromColumnText("yesterday").isValid());
  EXPECT_FALSE(RecordStorage::dateFromColumnText("2009-13-01 00:00:00.0000").isValid());
  qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Empty text reads as the current time, so the check allows five seconds of slack.
  EXPECT_LE(std::llabs(RecordStorage::dateFromColumnText("").toMSecsSinceEpoch() - now), 5000);
}

class StoredRecordTest : public LibraryTest {};

TEST_F(StoredRecordTest, KeysFollowTheTableMaximum) {
  auto a = TestItem::create(), b = TestItem::create(), c = TestItem::create();
  // An unsaved record has key -1.
  EXPECT_EQ(a->pk(), -1);
  ASSERT_TRUE(a->save());
  ASSERT_TRUE(b->save());
  EXPECT_EQ(a->pk(), 1);
  EXPECT_EQ(b->pk(), 2);
  ASSERT_TRUE(b->deleteObject());
  ASSERT_TRUE(c->save());
  // A new key is the table maximum plus one. After b (key 2) is deleted, c reuses key 2.
  EXPECT_EQ(c->pk(), 2);
  // Saving again writes the same row.
  c->name = "again";
  ASSERT_TRUE(c->save());
  // cli joins the columns of a row with '|'.
  EXPECT_EQ(cli("SELECT COUNT(*), MAX(pk) FROM test_item"), "2|2");
  // A saved record is the one instance of its row, unsaved changes included.
  c->name = "unsaved change";
  // The finder returns the live in-memory instance rather than a fresh read, so the unsaved name
  // is seen.
  EXPECT_EQ(TestItem::findByPK(2).get(), c.get());
  EXPECT_EQ(TestItem::findByPK(2)->name, "unsaved change");
  EXPECT_EQ(TestItem::findByPK(7), nullptr);
}

TEST_F(StoredRecordTest, EveryKindRoundTrips) {
  auto item = TestSubItem::create();
  item->counter = -12;
  item->bigSize = 18000000000ULL;
  item->flag = true;
  item->letter = 'A';
  item->ratio = 0.1;
  item->name = "Caf\u00e9 \"quoted\" 'single' %_";
  item->number = QVariant(qint64(4294967296LL));
  item->when = QDateTime::fromMSecsSinceEpoch(1236162030125LL);
  item->blob = QByteArray("\0\1\2binary", 9);
  item->thumb = thumbnail("/3/3.jpg");
  item->values = QList<QVariant>{QVariant(2.5), QVariant("text"), QVariant(QByteArray("xy")),
                                 QVariant(QDateTime::fromMSecsSinceEpoch(1246449600000LL))};
  item->labels = QMap<QString, QVariant>{{"a", QVariant(qint64(1))}, {"b", QVariant("two")}};
  item->thumbSet = QList<std::shared_ptr<OrraThumbnail>>{thumbnail("/s1"), thumbnail("/s2")};
  item->thumbList = QList<std::shared_ptr<OrraThumbnail>>{thumbnail("/l1"), thumbnail("/l2"), thumbnail("/l3")};
  item->extraNote = "sub";
  ASSERT_TRUE(item->save());
  // Saving a record also saves the records its fields refer to, so the thumbnail has a key before
  // its reference is written.
  EXPECT_GT(item->thumb->pk(), 0);  // referenced records are saved first
  // The reference is stored as "ClassName-key" text. The integral QVariant is stored as real
  // "4294967296.0", the char as its code 65, and the qint64 as integer.
  EXPECT_EQ(cli("SELECT thumb, typeof(number), number, letter, typeof(count) FROM test_sub_item"),
            QString("OrraThumbnail-%1|real|4294967296.0|65|integer").arg(item->thumb->pk()));
  // List elements live in a child table named after the table and the property. Each row's
  // object_class tags the element's kind, listed in array_index order.
  EXPECT_EQ(cli("SELECT COUNT(*) FROM test_sub_item_values"), "4");
  EXPECT_EQ(cli("SELECT object_class FROM test_sub_item_values ORDER BY array_index"),
            "NSNumber\nNSString\nNSData\nNSDate");

  // Reopening drops the live instances, so the finder builds a new object from the rows, as the
  // next check confirms.
  reopen();
  auto found = std::dynamic_pointer_cast<TestSubItem>(StoredRecord::findByPK(TestSubItem::staticClass(), item->pk()));
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found.get(), item.get());
  EXPECT_EQ(found->counter, -12);
  EXPECT_EQ(found->bigSize, 18000000000ULL);
  EXPECT_TRUE(found->flag);
  EXPECT_EQ(found->letter, 'A');
  EXPECT_DOUBLE_EQ(found->ratio, 0.1);
  EXPECT_EQ(found->name, item->name);
  EXPECT_EQ(found->number, QVariant(qint64(4294967296LL)));
  EXPECT_EQ(found->when, item->when);
  EXPECT_EQ(found->blob, item->blob);
  ASSERT_NE(found->thumb, nullptr);
  EXPECT_EQ(found->thumb->thumbnailLocation(), "/3/3.jpg");
  ASSERT_TRUE(found->values.has_value());
  ASSERT_EQ(found->values->size(), 4);
  EXPECT_EQ(found->values->at(0), QVariant(2.5));
  EXPECT_EQ(found->values->at(1), QVariant("text"));
  EXPECT_EQ(found->values->at(2), QVariant(QByteArray("xy")));
  EXPECT_EQ(found->values->at(3).toDateTime(), QDateTime::fromMSecsSinceEpoch(1246449600000LL));
  EXPECT_EQ(found->labels->value("b"), QVariant("two"));
  EXPECT_EQ(found->labels->value("a"), QVariant(qint64(1)));
  EXPECT_EQ(found->thumbSet->size(), 2);
  ASSERT_EQ(found->thumbList->size(), 3);
  EXPECT_EQ(found->thumbList->at(2)->thumbnailLocation(), "/l3");
  EXPECT_EQ(found->extraNote, "sub");
  // The subclass's table holds its superclass's columns too.
  EXPECT_EQ(cli("SELECT COUNT(*) FROM pragma_table_info('test_sub_item') WHERE name IN ('count', 'extra_note')"), "2");
}

TEST_F(StoredRecordTest, NullColumnsAndMissingRows) {
  // count() makes the table, so the raw INSERT below has a table to write to.
  TestItem::count();  // makes the table
  auto kept = thumbnail("/gone");
  ASSERT_TRUE(kept->save());
  // Writes a row by hand whose three list entries are the kept thumbnail, an unsaved key of -1 and
  // a key with no row. Deleting the kept thumbnail then leaves no entry that resolves.
  cli(QString("INSERT INTO test_item (pk, thumb) VALUES (5, 'OrraThumbnail-%1'); "
              "INSERT INTO test_item_thumb_list (parent_pk, array_index, fk, fk_table_name) VALUES (5, 0, %1, "
              "'orra_thumbnail'), (5, 1, -1, 'orra_thumbnail'), (5, 2, 999, 'orra_thumbnail');")
          .arg(kept->pk()));
  ASSERT_TRUE(kept->deleteObject());
  reopen();
  auto found = TestItem::findByPK(5);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->thumb, nullptr);  // the referenced row is gone
  // NULL columns read as an empty but non-null string, a zero number and the current time.
  EXPECT_TRUE(found->name.isEmpty());
  EXPECT_FALSE(found->name.isNull());
  EXPECT_EQ(found->number, QVariant(qint64(0)));
  EXPECT_LE(std::llabs(found->when.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()), 5000);
  ASSERT_TRUE(found->thumbList.has_value());
  // Entries that cannot be resolved are dropped from the list, and the list is present but empty
  // rather than absent.
  EXPECT_TRUE(found->thumbList->isEmpty());  // unsaved and missing elements are left out
}

TEST_F(StoredRecordTest, NoListKeepsChildRowsAndFailuresRollBack) {
  auto item = TestItem::create();
  item->thumbList = QList<std::shared_ptr<OrraThumbnail>>{thumbnail("/a"), thumbnail("/b")};
  ASSERT_TRUE(item->save());
  // A reset optional means "no list", so the save keeps the existing child rows.
  item->thumbList.reset();
  item->name = "renamed";
  ASSERT_TRUE(item->save());
  EXPECT_EQ(cli("SELECT COUNT(*) FROM test_item_thumb_list"), "2");
  EXPECT_EQ(cli("SELECT name FROM test_item"), "renamed");

  // A statement that fails half-way through a save leaves the stored record,
  // its child rows and the new record's key as they were.
  cli("CREATE TRIGGER refuse BEFORE INSERT ON test_item_thumb_list WHEN NEW.array_index = 1 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  item->name = "half";
  item->thumbList = QList<std::shared_ptr<OrraThumbnail>>{thumbnail("/c"), thumbnail("/d")};
  // The failed save rolls back everything. The stored name, the old child rows, the newly saved
  // thumbnails and their in-memory keys all return to their earlier state.
  EXPECT_FALSE(item->save());
  EXPECT_EQ(cli("SELECT name FROM test_item"), "renamed");
  EXPECT_EQ(cli("SELECT group_concat(fk) FROM test_item_thumb_list"), "1,2");
  EXPECT_EQ(cli("SELECT COUNT(*) FROM orra_thumbnail"), "2");
  EXPECT_EQ(item->thumbList->at(0)->pk(), -1);  // its save was rolled back too
  auto fresh = TestItem::create();
  fresh->thumbList = QList<std::shared_ptr<OrraThumbnail>>{thumbnail("/e"), thumbnail("/f")};
  EXPECT_FALSE(fresh->save());
  // A new record whose save fails keeps key -1, and no row is added to the table.
  EXPECT_EQ(fresh->pk(), -1);
  EXPECT_EQ(TestItem::count(), 1);
}

TEST_F(StoredRecordTest, CountsFindersAndSortedValues) {
  for (const char* name : {"b", "a", "c"}) {
    auto item = TestItem::create();
    item->name = name;
    item->number = QVariant(qint64(7));
    item->blob = "x";
    ASSERT_TRUE(item->save());
  }
  EXPECT_EQ(TestItem::count(), 3);
  // Criteria text is appended to the query, with ?1 bound to the first argument.
  EXPECT_EQ(TestItem::countByCriteria("WHERE name > ?1", {"a"}), 2);
  bool ok = true;
  // Invalid SQL gives 0 and sets ok to false instead of throwing.
  EXPECT_EQ(TestItem::countByCriteria("WHERE not valid sql", {}, &ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(TestItem::findByCriteria("ORDER BY", {}, &ok).isEmpty());
  EXPECT_FALSE(ok);
  EXPECT_EQ(TestItem::findBy("name", "c")->size(), 1);
  // An int argument matches the stored qint64 values.
  EXPECT_EQ(TestItem::findBy("number", QVariant(7))->size(), 3);
  // A blob property gives no result at all, not an empty list. An unknown property gives the same.
  EXPECT_FALSE(TestItem::findBy("blob", QByteArray("x")).has_value());
  EXPECT_FALSE(TestItem::findBy("noSuchProperty", "x").has_value());
  // Maps each stored name to its record's key. "a" was saved second, so its key is 2.
  QMap<QString, int> sorted = StoredRecord::sortedFieldValuesWithKeysForProperty(TestItem::staticClass(), "name");
  EXPECT_EQ(sorted.value("a"), 2);
  EXPECT_EQ(sorted.value("c"), 3);
  // A property name that is not in the mapping gives an empty map.
  EXPECT_TRUE(StoredRecord::sortedFieldValuesWithKeysForProperty(TestItem::staticClass(), "1; DROP").isEmpty());
}

TEST_F(StoredRecordTest, TableCheckRunsOncePerConnection) {
  // The first call checks and creates the table and marks it checked for this connection.
  EXPECT_EQ(TestItem::count(), 0);
  cli("DROP TABLE test_item");
  // Checked already on this connection: no statement recreates the table.
  bool ok = true;
  // The table is already marked as checked, so nothing recreates it and the query fails.
  EXPECT_EQ(TestItem::countByCriteria("", {}, &ok), 0);
  EXPECT_FALSE(ok);
  reopen();
  // A new connection runs the check again and recreates the table, so the count succeeds.
  EXPECT_EQ(TestItem::countByCriteria("", {}, &ok), 0);
  EXPECT_TRUE(ok);
}
