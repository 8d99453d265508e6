// Tests classification, library layout, copies, scripts and alerts of the utilities.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/base/Alerts.h"
#include "src/project/src/files/FileKinds.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/base/NumberStuff.h"
#include "src/project/src/files/ScriptRunner.h"
#include "src/project/src/managers/Utilities.h"
#include "support/LibraryTestSupport.h"
#include "support/RecordingAlertPresenter.h"
#include "support/TestMedia.h"

namespace {

// Parent folders are made first because QFile does not create them. The ASSERTs return only from
// this helper, not from the calling test.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal to empty
// content.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(UtilitiesClassification, ExtensionsTable) {
  // The table shows that matching ignores case and looks only at the last extension, even with a
  // dotted folder such as "/a.b". A name with no dot, such as "mts", is not taken as an extension.
  // Some containers have a name but no movie type, for example mpeg, TOD and MOD.
  struct Case {
    const char* name;
    const char* type;
    const char* container;  // nullptr: not recognised
    bool avchd, quicktime, picture, audio;
  };
  const Case cases[] = {
      {"CLIP.MTS", "MOVIE", "AVCHD", true, false, false, false},
      {"/a.b/00001.m2ts", "MOVIE", "AVCHD", true, false, false, false},
      {"x.MoV", "MOVIE", "Quicktime", false, true, false, false},
      {"x.m4v", "MOVIE", "Quicktime", false, true, false, false},
      {"x.mp4", "MOVIE", "MPEG-4", false, true, false, false},
      {"x.wmv", "MOVIE", "Windows Media", false, true, false, false},
      {"x.avi", "MOVIE", "AVI", false, true, false, false},
      {"x.dv", "MOVIE", "DV", false, true, false, false},
      {"x.mpg", "MOVIE", "MPEG", false, true, false, false},
      {"x.mpeg", "UNKNOWN", "MPEG", false, false, false, false},
      {"MOV001.TOD", "UNKNOWN", "TOD", false, false, false, false},
      {"x.mod", "UNKNOWN", "MOD", false, false, false, false},
      {"x.mkv", "UNKNOWN", nullptr, false, false, false, false},
      {"IMG_1.JPG", "PICTURE", nullptr, false, false, true, false},
      {"a.gif", "PICTURE", nullptr, false, false, true, false},
      {"a.tiff", "PICTURE", nullptr, false, false, true, false},
      {"a.jpeg", "UNKNOWN", nullptr, false, false, false, false},
      {"song.MP3", "AUDIO", nullptr, false, false, false, true},
      {"song.m4a", "AUDIO", nullptr, false, false, false, true},
      {"mts", "UNKNOWN", nullptr, false, false, false, false},
      {"", "UNKNOWN", nullptr, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileKinds::fileType(c.name), c.type);
    // An unrecognised name gives a null QString, not just an empty one; the next check keeps that
    // distinction.
    EXPECT_EQ(FileKinds::containerName(c.name), c.container ? QString(c.container) : QString());
    EXPECT_EQ(FileKinds::containerName(c.name).isNull(), c.container == nullptr);
    EXPECT_EQ(FileKinds::isAVCHD(c.name), c.avchd);
    EXPECT_EQ(FileKinds::isQuicktime(c.name), c.quicktime);
    EXPECT_EQ(FileKinds::isPicture(c.name), c.picture);
    EXPECT_EQ(FileKinds::isAudio(c.name), c.audio);
  }
  // Takes the extension itself, not a file name.
  for (const char* ext : {"MTS", "m2ts", "mov", "mp4", "m4v", "mpg", "dv", "wmv", "avi", "jpg", "gif", "png", "tiff",
                          "mp3", "m4a"}) {
    // The bare extension is matched without regard to case, so both "MTS" and "m2ts" pass.
    EXPECT_TRUE(FileKinds::isKestraniSupported(ext)) << ext;
  }
  // No extension is cut from a full name, so "clip.mts" fails. Containers that containerName
  // knows, such as MPEG and TOD, are still unsupported here.
  for (const char* ext : {"clip.mts", "mpeg", "tod", "", "jpeg"}) EXPECT_FALSE(FileKinds::isKestraniSupported(ext)) << ext;
}

TEST(UtilitiesTime, MinutesAndSeconds) {
  const std::pair<qint64, const char*> cases[] = {
      {0, "00:00"}, {999, "00:00"}, {61500, "01:01"}, {95000, "01:35"}, {3600000, "60:00"}, {4510000, "75:10"}};
  // Milliseconds are cut down to whole seconds, so 999 gives 00:00. Minutes never carry into
  // hours: 4510000 ms is 4510 s, which is 75 min 10 s.
  for (auto [ms, text] : cases) EXPECT_EQ(NumberStuff::stringForTime(ms), text) << ms;
  // 57599 units at 600 per second is 95.998 s, which is cut down to 95 s and shown as 01:35.
  EXPECT_EQ(NumberStuff::stringForQTTime(95 * 600 + 599, 600), "01:35");  // truncated, not rounded
  EXPECT_EQ(NumberStuff::stringForQTTime(4510, 1), "75:10");
  // A time scale of zero gives 00:00 instead of dividing by it.
  EXPECT_EQ(NumberStuff::stringForQTTime(5, 0), "00:00");
}

using UtilitiesLayout = LibraryTest;

TEST_F(UtilitiesLayout, PathsBelowTheBaseFolder) {
  QString thumbs = base() + "/Cache/Thumbnails";
  // A null part gives the thumbnail folder itself. Stripping that folder from a path keeps the
  // leading slash of what remains.
  EXPECT_EQ(LibraryPaths::addThumbnailBaseArea(QString()), thumbs);
  EXPECT_EQ(LibraryPaths::stripThumbnailBaseArea(thumbs + "/7/7.jpg"), "/7/7.jpg");
  EXPECT_EQ(LibraryPaths::addThumbnailBaseArea("/7/7.jpg"), thumbs + "/7/7.jpg");
  EXPECT_TRUE(LibraryPaths::stripThumbnailBaseArea(QString()).isNull());
  // The number becomes a folder under Library, and a file name goes inside that folder.
  EXPECT_EQ(LibraryPaths::addLibraryBaseArea(QString(), 12), base() + "/Library/12");
  EXPECT_EQ(LibraryPaths::addLibraryBaseArea("CLIP.MTS", 12), base() + "/Library/12/CLIP.MTS");

  // Asking for the filmstrip area also creates the folder, as the isDir check shows.
  QString film = LibraryPaths::filmstripAreaForMedia(qlonglong(5));
  EXPECT_EQ(film, base() + "/Cache/Filmstrip/5");
  EXPECT_TRUE(QFileInfo(film).isDir());

  // The key's folder is made but the poster file is not, so callers can write it there.
  QString poster = LibraryPaths::determineThumbnailName(thumbs, 42);
  EXPECT_EQ(poster, thumbs + "/42/42.jpg");
  EXPECT_TRUE(QFileInfo(thumbs + "/42").isDir());
  EXPECT_FALSE(QFileInfo::exists(poster));

  // The parent folder's name is returned. A name with no slash, or only the root slash, comes back
  // unchanged.
  EXPECT_EQ(LibraryPaths::extractFolderName("/Volumes/CARD/DCIM/100CANON/IMG_1.JPG"), "100CANON");
  EXPECT_EQ(LibraryPaths::extractFolderName("IMG_1.JPG"), "IMG_1.JPG");
  EXPECT_EQ(LibraryPaths::extractFolderName("/IMG_1.JPG"), "/IMG_1.JPG");

  // With both flags true the first one decides, giving "Project".
  EXPECT_EQ(Utilities::nodeType(true, true), "Project");
  EXPECT_EQ(Utilities::nodeType(false, true), "Event");
  EXPECT_EQ(Utilities::nodeType(false, false), "Device");
}

TEST_F(UtilitiesLayout, CopiesAndSizes) {
  QString src = base() + "/src.bin", dst = base() + "/out/dst.bin";
  writeFile(src, QByteArray(1000, 'a'));
  // The destination folder exists before the first copy.
  QDir().mkpath(base() + "/out");
  EXPECT_TRUE(Utilities::forceCopy(src, dst));
  // A file in the way is replaced.
  writeFile(src, QByteArray(300, 'b'));
  // The destination is fully replaced: 300 bytes of 'b' with no tail left from the earlier 1000
  // bytes.
  EXPECT_TRUE(Utilities::forceCopy(src, dst));
  EXPECT_EQ(readAll(dst), QByteArray(300, 'b'));
  // A missing source copies nothing and leaves the destination.
  EXPECT_FALSE(Utilities::forceCopy(base() + "/missing", dst));
  EXPECT_EQ(readAll(dst), QByteArray(300, 'b'));
  EXPECT_FALSE(Utilities::forceCopy(base() + "/missing", base() + "/out/none"));

  QString tree = base() + "/tree";
  writeFile(tree + "/a", QByteArray(10, 'x'));
  writeFile(tree + "/d/e/b", QByteArray(2000, 'x'));
  writeFile(tree + "/d/.hidden", QByteArray(5, 'x'));
  // The total is 10 + 2000 + 5 = 2015, so nested folders and hidden files both count.
  EXPECT_EQ(Utilities::calculateDirectorySize(tree), 2015u);
  // A folder that does not exist measures 0.
  EXPECT_EQ(Utilities::calculateDirectorySize(base() + "/nothing"), 0u);

  // Any repeated name makes the list a duplicate, and an empty list has none.
  EXPECT_FALSE(Utilities::duplicateDevices({"CARD", "CAM", "DISK"}));
  EXPECT_TRUE(Utilities::duplicateDevices({"CARD", "CAM", "CARD"}));
  EXPECT_FALSE(Utilities::duplicateDevices({}));
}

TEST_F(UtilitiesLayout, ScriptsRunWithArgumentsAndStatus) {
  QString resources = base() + "/resources";
  // The script writes into its working directory, so finding args.txt under work shows that
  // runScript runs with work as that directory.
  writeFile(resources + "/ok.sh", "printf '%s|' \"$@\" > args.txt\n");
  writeFile(resources + "/fails.sh", "exit 3\n");
  // Scripts are looked up by name in this resources folder.
  Bundle::setResourcesDirectory(resources);
  QString work = base() + "/work";
  QDir().mkpath(work);
  // Each argument arrives as one word with no shell expansion. "a b" stays whole, "$HOME" stays
  // literal and ";rm" runs nothing.
  EXPECT_TRUE(ScriptRunner::runScript("ok.sh", work, {"a b", "$HOME", ";rm"}));
  EXPECT_EQ(readAll(work + "/args.txt"), "a b|$HOME|;rm|");
  // A non-zero exit status counts as failure.
  EXPECT_FALSE(ScriptRunner::runScript("fails.sh", work));
  EXPECT_FALSE(ScriptRunner::runScript("missing.sh", work));
  // A name that climbs out of the resources folder with ".." is refused, even though the file
  // exists.
  EXPECT_FALSE(ScriptRunner::runScript("../resources/ok.sh", work));
}

class UtilitiesAlerts : public LibraryTest {
 protected:
  // UserDefaults::standard() is shared by every test. A suppression flag left stored would hide
  // alerts in later tests, so both keys are cleared before and after each test.
  void SetUp() override {
    LibraryTest::SetUp();
    for (const char* key : {"fooSuppress", "barSuppress"}) UserDefaults::standard().removeObject(key);
  }
  void TearDown() override {
    for (const char* key : {"fooSuppress", "barSuppress"}) UserDefaults::standard().removeObject(key);
    LibraryTest::TearDown();
  }
  // It records each alert request in order, and answer() sets the button index and box state
  // returned for an alert.
  RecordingAlertPresenter presenter;
};

TEST_F(UtilitiesAlerts, ButtonsAnswersAndSuppression) {
  // Two buttons: localized titles in order, true only for the second; never a box.
  presenter.answer(1, true);
  // The (true, false) flags give OK and Cancel, and button 1 returns true. The ticked box is
  // ignored because this form shows none.
  EXPECT_TRUE(Alerts::showAlert("fooSuppress", "actionUpgradingLibrary", true, false));
  presenter.answer(0);
  // The (false, true) flags give Quit and Don't Quit, and button 0 returns false.
  EXPECT_FALSE(Alerts::showAlert("fooSuppress", "someKey", false, true));
  auto alerts = presenter.alerts();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].buttons, QStringList({"OK", "Cancel"}));
  EXPECT_EQ(alerts[0].message.left(10), "Your libra");
  EXPECT_FALSE(alerts[0].showsSuppressionButton);
  EXPECT_EQ(alerts[1].buttons, QStringList({"Quit", "Don't Quit"}));
  EXPECT_EQ(alerts[1].message, "someKey");  // absent text: the key itself
  EXPECT_FALSE(UserDefaults::standard().boolForKey("fooSuppress"));

  // One button: answers false, no box. An empty key is never suppressed.
  presenter.answer(0, true);
  // With a single button the result is false even for button 0.
  EXPECT_FALSE(Alerts::showAlert(QString(), "k", QStringList{"labelContinue"}));
  presenter.answer(0, true);
  // The plain form with an empty key shows no buttons and no box.
  Alerts::showAlert(QString(), "k");
  alerts = presenter.alerts();
  ASSERT_EQ(alerts.size(), 4u);
  EXPECT_EQ(alerts[2].buttons, QStringList({"Continue"}));
  EXPECT_FALSE(alerts[2].showsSuppressionButton);
  EXPECT_TRUE(alerts[3].buttons.isEmpty());
  EXPECT_FALSE(alerts[3].showsSuppressionButton);

  // The plain form offers the box; unticked it stores nothing, ticked it
  // stores true and the alert is not shown again.
  Alerts::showAlert("barSuppress", "k");
  // No fresh answer was set, so the box comes back unticked and nothing is stored.
  EXPECT_FALSE(UserDefaults::standard().boolForKey("barSuppress"));
  presenter.answer(0, true);
  Alerts::showAlert("barSuppress", "k");
  EXPECT_TRUE(UserDefaults::standard().boolForKey("barSuppress"));
  // The suppressed alert returns false without being shown. That leaves six records: four from
  // before plus the two plain "barSuppress" alerts.
  EXPECT_FALSE(Alerts::showAlert("barSuppress", "k", true, false));
  alerts = presenter.alerts();
  ASSERT_EQ(alerts.size(), 6u);
  EXPECT_TRUE(alerts[4].showsSuppressionButton);
  EXPECT_TRUE(alerts[4].buttons.isEmpty());

  // A key set by something else suppresses the two-button form too.
  UserDefaults::standard().setBool("fooSuppress", true);
  presenter.answer(1);
  // Button 1 would have returned true. The false result and the unchanged count of six show the
  // alert never reached the presenter.
  EXPECT_FALSE(Alerts::showAlert("fooSuppress", "k", true, false));
  EXPECT_EQ(presenter.alerts().size(), 6u);
}

TEST(AlertPresenterTest, HeadlessAnswerIsTheFirstButton) {
  // No presenter may be left installed by earlier tests; otherwise the headless default would not
  // apply.
  ASSERT_EQ(AlertPresenter::installed(), nullptr);
  AlertRequest request;
  request.buttons = {"A", "B"};
  AlertResponse response = AlertPresenter::present(request);
  EXPECT_EQ(response.buttonIndex, 0);
  EXPECT_FALSE(response.suppressionChecked);
}
