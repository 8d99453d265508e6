// The information panel: a clip's fields against ffprobe's and mediainfo's records, the selection notification, and in-place edits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTest>
#include <map>

#include "../window/WindowTestSupport.h"
#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/base/NumberStuff.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/import/MediaManager.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/store/StoredRecord.h"
#include "src/project/src/window/infopanel/InfoViewController.h"
#include "src/project/src/window/main/MainWindowController.h"
#include "src/project/src/window/shared/OrraNSTextField.h"
#include "support/ImportTestSupport.h"
#include "support/TestMedia.h"

namespace {

// "key=value" lines of an ffprobe record, quotes removed.
std::map<std::string, std::string> ffprobeRecord(const std::string& file) {
  // Each line is split at its first '=' and lines without one are skipped. A later duplicate key
  // overwrites an earlier one. For example, `streams.stream.0.width=1920` maps
  // "streams.stream.0.width" to "1920".
  std::map<std::string, std::string> values;
  for (const QString& line : QString::fromStdString(testmedia::readText(testmedia::path(file))).split('\n')) {
    qsizetype eq = line.indexOf('=');
    if (eq < 0) continue;
    QString value = line.mid(eq + 1);
    // Only a value that starts with a quote and is at least two characters long loses its first
    // and last character, so `field_order="tt"` gives tt while a lone `"` stays as it is.
    if (value.size() >= 2 && value.startsWith('"')) value = value.mid(1, value.size() - 2);
    values[line.left(eq).toStdString()] = value.toStdString();
  }
  return values;
}

// "Label : value" of mediainfo's General section.
QString mediainfoGeneral(const std::string& file, const QString& label) {
  // Reading stops at the first empty line, so only the record's opening section is searched. The
  // label is the trimmed text before the first ':', and the value is everything after it, so a
  // value that itself holds colons comes back whole. A label not found before that blank line
  // gives a null QString.
  for (const QString& line : QString::fromStdString(testmedia::readText(testmedia::path(file))).split('\n')) {
    if (line.isEmpty()) break;
    if (line.section(':', 0, 0).trimmed() == label) return line.section(':', 1).trimmed();
  }
  return QString();
}

// Splits at the first '/' and divides the two sides read by std::stod: "25/1" gives 25 and
// "60000/1001" gives about 59.94.
double rate(const std::string& fraction) {
  auto slash = fraction.find('/');
  return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

class InfoPanelTest : public importtest::ImportTest {
 protected:
  // The library is opened before the panel is built; a failed open aborts the test before any
  // panel exists.
  void SetUp() override {
    ImportTest::SetUp();
    ASSERT_TRUE(openLibrary());
    panel_ = std::make_unique<InfoViewController>();
    panel_->resize(320, 300);
    panel_->show();
  }
  void TearDown() override {
    // The panel is destroyed before the base fixture's teardown runs.
    panel_.reset();
    ImportTest::TearDown();
  }
  QString text(const char* name) const { return panel_->fieldText(QString::fromLatin1(name)); }
  bool hidden(const char* name) const { return panel_->field(QString::fromLatin1(name))->isHidden(); }
  // Index of the panel's main tab view; the tests below expect 4 once a single clip is shown.
  int page() const { return panel_->mainInfoTabView()->currentIndex(); }
  // Waits for the panel's own loaders, then spins the event loop so their queued results reach the
  // fields before anything is read.
  void settle() {
    panel_->waitForLoaders();
    windowtest::spin(20);
  }

  std::unique_ptr<InfoViewController> panel_;
};

TEST_F(InfoPanelTest, AClipShowsWhatFfprobeAndMediainfoRecordedOfIt) {
  const char* clips[] = {"ts/avchd/avchd-1080i25-ac3-2ch", "ts/avchd/avchd-1080p25-lpcm-2ch",
                         "ts/avchd/avchd-720p5994-lpcm-6ch"};
  for (const char* clip : clips) {
    SCOPED_TRACE(clip);
    const std::string name(clip);
    const QString file = QString::fromStdString(testmedia::path(name + ".m2ts"));
    ASSERT_TRUE(QFileInfo::exists(file));
    std::shared_ptr<OrraMedia> m = MediaManager::sharedMediaManager().initMediaFile(file, nullptr);
    ASSERT_TRUE(m);
    panel_->setSelectedMedia({m});
    settle();
    EXPECT_EQ(page(), 4);

    auto probe = ffprobeRecord(name + ".ffprobe.txt");
    // operator[] gives an empty string for a missing key, so a record without field_order counts
    // as progressive.
    const std::string fieldOrder = probe["streams.stream.0.field_order"];
    const bool interlaced = fieldOrder == "tt" || fieldOrder == "bb" || fieldOrder == "tb" || fieldOrder == "bt";
    // Built as width, " x ", height and a scan letter: width 1920, height 1080 and order tt give
    // "1920 x 1080i".
    EXPECT_EQ(text("mediaResolutionField").toStdString(),
              probe["streams.stream.0.width"] + " x " + probe["streams.stream.0.height"] + (interlaced ? "i" : "p"));
    // Two decimals, so "60000/1001" must show as "59.94" and "25/1" as "25.00".
    EXPECT_EQ(text("mediaFPSField"), QString::asprintf("%.2lf", rate(probe["streams.stream.0.r_frame_rate"])));
    // ffprobe's seconds are turned into milliseconds and truncated, e.g. 12.3456 s becomes 12345
    // before formatting.
    EXPECT_EQ(text("mediaDurationField"),
              NumberStuff::stringForTime(qint64(std::stod(probe["format.duration"]) * 1000)));
    EXPECT_EQ(text("mediaTypeField"), "AVCHD");
    EXPECT_EQ(text("mediaNameField"), QFileInfo(file).fileName());
    EXPECT_EQ(panel_->field("mediaNameField")->toolTip(), file);
    // mediainfo's "30.0 KiB" is the panel's "30 KB".
    QString kib = mediainfoGeneral(name + ".mediainfo.txt", "File size");
    ASSERT_TRUE(kib.endsWith(" KiB")) << kib;
    // chopped(4) drops " KiB" and %.0f rounds, so "30.6 KiB" would have to read "31 KB".
    EXPECT_EQ(text("mediaSizeField"), QString::asprintf("%.0f KB", kib.chopped(4).toDouble()));
    // Availability is checked through the widget's dynamic "imageName" property rather than its
    // pixels.
    EXPECT_EQ(panel_->field("mediaAvailable")->property("imageName").toString(), "online.png");
    for (const char* shown : {"mediaResolutionField", "mediaDurationField", "mediaFPSField"})
      EXPECT_FALSE(hidden(shown)) << shown;
  }
}

TEST_F(InfoPanelTest, TheSelectionNotificationChoosesThePage) {
  auto clip = librarytest::unsavedMedia("a.MTS", 1, 3);
  // mediaItems carries base-class record pointers, so the clip is upcast to StoredRecord before it
  // is wrapped.
  QVariantList one{QVariant::fromValue(std::static_pointer_cast<StoredRecord>(clip))};
  // A click in the filmstrip grid: the clip in mediaItems, no selection indexes.
  NotificationCenter::defaultCenter().post(
      KestraniImageBrowserSelectedNotification, QVariant(),
      {{kInFilmstripModeKey, 1}, {kNumberOfItemsInBrowserKey, 1}, {kMediaItemsKey, one}});
  // The posted notification is delivered first, and only then are the loaders its handling started
  // waited for.
  windowtest::spin(20);
  settle();
  EXPECT_EQ(page(), 4);
  EXPECT_EQ(text("mediaNameField"), "a.MTS");
}

TEST_F(InfoPanelTest, AnEditPostsOnceAndAnEmptiedDateComesBack) {
  auto clip = librarytest::unsavedMedia("a.MTS", 1, 3);
  panel_->setSelectedMedia({clip});
  settle();
  std::vector<QVariantMap> posted;
  // The observer captures the local `posted` by reference, which is why it is removed before the
  // checks, while that vector is still alive.
  auto token = NotificationCenter::defaultCenter().addObserver(
      OrraObjectUpdateNotification, [&](const Notification& n) { posted.push_back(n.userInfo); });
  auto* title = static_cast<OrraNSTextField*>(panel_->field("mediaNameField"));
  auto* date = static_cast<OrraNSTextField*>(panel_->field("mediaDateFilesystemField"));
  const QString formerDate = date->text();
  // While the main window imports, a double click starts nothing.
  OrraNSTextField::setImportModeQuery([] { return true; });
  QTest::mouseDClick(title, Qt::LeftButton);
  EXPECT_FALSE(title->isEditing());
  OrraNSTextField::setImportModeQuery(nullptr);

  QTest::mouseDClick(title, Qt::LeftButton);
  EXPECT_TRUE(title->isEditing());
  title->setText("Sunset");
  // Return commits the new title: the only commit of the three that should post.
  QTest::keyClick(title, Qt::Key_Return);
  // Unchanged: nothing.
  QTest::mouseDClick(title, Qt::LeftButton);
  QTest::keyClick(title, Qt::Key_Return);
  // Emptied file date: the former date, nothing posted.
  QTest::mouseDClick(date, Qt::LeftButton);
  date->clear();
  // Clearing the date and committing restores the former text instead of posting an empty date.
  QTest::keyClick(date, Qt::Key_Return);
  NotificationCenter::defaultCenter().removeObserver(token);

  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].value(kTheTextKey).toString(), "Sunset");
  EXPECT_EQ(posted[0].value(kActionTypeKey).toInt(), 5);
  // shared_ptr equality compares addresses, so the posted record must be the very object selected,
  // not a copy.
  EXPECT_EQ(posted[0].value(kTheOrraObjectKey).value<std::shared_ptr<StoredRecord>>(), clip);
  EXPECT_EQ(date->text(), formerDate);
  EXPECT_FALSE(date->isEditing());
}

}  // namespace
