// Tests sending media to the editors, the converter and the second companion: copies, folder names, failures.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include "platform/cocoa/Bundle.h"
#include "platform/cocoa/UserDefaults.h"
#include "src/project/src/base/Alerts.h"
#include "src/project/src/base/ErrorPanel.h"
#include "src/project/src/export/ExportManager.h"
#include "src/project/src/records/OrraEvent.h"
#include "support/LibraryTestSupport.h"
#include "support/RecordingAlertPresenter.h"
#include "support/TestMedia.h"

namespace {

// The converter's scripting role, recorded; answers `answer` to every add.
class RecordingConverter : public SolvaneApplication {
 public:
  void setOutputLocation(const QString& folder) override { output = folder; }
  void setSoundAlert(bool on) override { sound = on; }
  void setPopupAlert(bool on) override { popup = on; }
  QString add(const QString& path) override {
    added << path;
    return answer;
  }
  void convert() override { ++converts; }

  // "Success" lets the manager go on to convert. The busy test sets another answer to make it
  // refuse.
  QString answer = QStringLiteral("Success");
  QString output;
  bool sound = false, popup = false;
  QStringList added;
  int converts = 0;
};

// Alerts are compared against the bundle's localized strings, so the tests do not depend on any
// one translation.
QString localized(const char* key) { return Bundle::localizedString(QString::fromLatin1(key)); }

}  // namespace

// Each test gets an external event whose base location is sources_, holding three real media files
// copied from the test media. There is one media row per file.
class ExportTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    sources_ = base() + "/Card";
    QDir().mkpath(sources_);
    copyIn("movies/mov_320x240_pcm_s16be_twos.mov", "clip.mov");
    copyIn("card/picture-a.jpg", "photo.jpg");
    copyIn("ts/m2ts_320x240_short_ac3.m2ts", "00001.MTS");
    event_ = OrraEvent::create();
    event_->setTitle("Card");
    event_->setInternal(false);
    event_->setExternalBaseLocation(sources_);
    ASSERT_TRUE(event_->save());
    for (const char* name : {"clip.mov", "photo.jpg", "00001.MTS"}) media_[name] = mediaFor(name);

    // The videos folder the desktop names (XDG user dirs), inside the test's folder.
    videos_ = base() + "/Videos";
    // Writing the XDG user-dirs file points MoviesLocation at videos_. The assertion stops the
    // test before any copy could land in a real videos folder.
    QFile dirs(qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write(("XDG_VIDEOS_DIR=\"" + videos_ + "\"\n").toUtf8());
    dirs.close();
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation), videos_);

    // The manager talks to the recording converter instead of a real one. Error panels are
    // recorded by code rather than shown.
    manager_.setSolvaneApplication(converter_);
    ErrorPanel::install([this](int code) { panels_ << code; });
  }
  void TearDown() override {
    // The panel hook, the user-dirs file and every defaults key these tests set are removed, so
    // none of them reach a later test.
    ErrorPanel::install(nullptr);
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs");
    for (const char* key : {"AssetsBaseDirectory", "SolvaneExportDirectory", "QuintaraApplicationPath"})
      UserDefaults::standard().removeObject(key);
    LibraryTest::TearDown();
  }

  void copyIn(const char* media, const QString& name) {
    ASSERT_TRUE(QFile::copy(QString::fromStdString(testmedia::path(media)), sources_ + '/' + name));
  }
  std::shared_ptr<OrraMedia> mediaFor(const QString& name) {
    auto m = OrraMedia::create();
    m->setTitle(name);
    m->setFileName(name);
    m->setEventId(event_->pk());
    EXPECT_TRUE(m->save());
    return m;
  }
  // Builds the media list in the order the names are given.
  ExportManager::MediaList list(std::initializer_list<const char*> names) {
    ExportManager::MediaList l;
    for (const char* n : names) l << media_[n];
    return l;
  }
  // Keeps only the message text of each recorded alert, in the order shown.
  QStringList messages() const {
    QStringList m;
    for (const AlertRequest& a : alerts_.alerts()) m << a.message;
    return m;
  }

  QString sources_, videos_;
  std::shared_ptr<OrraEvent> event_;
  std::map<QString, std::shared_ptr<OrraMedia>> media_;
  std::shared_ptr<RecordingConverter> converter_ = std::make_shared<RecordingConverter>();
  ExportManager manager_;
  RecordingAlertPresenter alerts_;
  QList<int> panels_;
};

TEST_F(ExportTest, ConsumerEditorGetsByteIdenticalCopiesInAFreshFolder) {
  Alerts::present(manager_.sendToIMovie("Holiday", list({"clip.mov", "photo.jpg"})));
  const QString dest = videos_ + "/Holiday";
  EXPECT_EQ(manager_.lastDestination(), dest);
  // The copies must match the sources byte for byte.
  EXPECT_TRUE(librarytest::sameBytes(dest + "/clip.mov", sources_ + "/clip.mov"));
  EXPECT_TRUE(librarytest::sameBytes(dest + "/photo.jpg", sources_ + "/photo.jpg"));
  // Counting hidden files too shows nothing but the two copies was left in the folder.
  EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::Hidden).size(), 2);
  EXPECT_EQ(messages(), QStringList{localized("actionExportiMovieHDPrepDone")});
  EXPECT_TRUE(converter_->added.isEmpty());

  // The same title again never adopts the folder that holds the first copies.
  Alerts::present(manager_.sendToIMovie("Holiday", list({"photo.jpg"})));
  // A second export under the same title gets the "_2" folder, and the first folder still holds
  // only its two files.
  EXPECT_EQ(manager_.lastDestination(), videos_ + "/Holiday_2");
  EXPECT_TRUE(librarytest::sameBytes(videos_ + "/Holiday_2/photo.jpg", sources_ + "/photo.jpg"));
  EXPECT_EQ(QDir(dest).entryList(QDir::Files).size(), 2);

  // A suppressed alert stays away.
  UserDefaults::standard().setBool("iMovieHDPrepDoneAlertSuppress", true);
  Alerts::present(manager_.sendToIMovie("Again", list({"photo.jpg"})));
  UserDefaults::standard().removeObject("iMovieHDPrepDoneAlertSuppress");
  // With the suppress default set, no third alert was shown.
  EXPECT_EQ(alerts_.alerts().size(), 2u);
}

TEST_F(ExportTest, TitlesBecomeSafeFolderNames) {
  // Three hundred é characters, each two bytes in UTF-8, make 600 bytes.
  const QString longTitle(300, QChar(0xE9));
  const struct {
    QString title, folder;
  } cases[] = {
      {"Holiday", "Holiday"},        {"../../escape", ".._.._escape"}, {"a/b", "a_b"},
      {".", "Untitled"},             {"..", "Untitled"},               {"", "Untitled"},
      {"-rf", "_rf"},                {" -x ", "_x"},                   {"tab\there", "tab_here"},
      {"...", "..."},
  };
  // Slashes and tabs become underscores, and ".", ".." and "" become Untitled. Surrounding spaces
  // are trimmed and a leading dash is replaced, so " -x " gives "_x". "..." is kept.
  for (const auto& c : cases) EXPECT_EQ(ExportManager::safeFolderName(c.title), c.folder) << c.title;
  const QString cut = ExportManager::safeFolderName(longTitle);
  EXPECT_LE(cut.toUtf8().size(), ExportManager::kMaxFolderNameBytes);
  // The cut keeps kMaxFolderNameBytes / 2 whole é characters; for example, a limit of 200 keeps
  // 100 of them, 200 bytes.
  EXPECT_EQ(cut, QString(ExportManager::kMaxFolderNameBytes / 2, QChar(0xE9)));

  // A title that tries to leave the videos folder lands inside it.
  Alerts::present(manager_.sendToIMovie("../../escape", list({"photo.jpg"})));
  EXPECT_EQ(manager_.lastDestination(), videos_ + "/.._.._escape");
  EXPECT_TRUE(QFileInfo(videos_ + "/.._.._escape/photo.jpg").isFile());
  Alerts::present(manager_.sendToIMovie("..", list({"photo.jpg"})));
  EXPECT_EQ(manager_.lastDestination(), videos_ + "/Untitled");
}

TEST_F(ExportTest, EditorCopiesTheRestAndHandsClipsToTheConverter) {
  Alerts::present(manager_.sendToEditor("Trip", list({"00001.MTS", "photo.jpg"})));
  // With no assets directory set, nothing is copied and no destination is recorded.
  EXPECT_EQ(messages(), QStringList{localized("actionExportEditorNotFound")});
  EXPECT_TRUE(manager_.lastDestination().isEmpty());

  const QString assets = base() + "/Assets";
  QDir().mkpath(assets);
  UserDefaults::standard().setString("AssetsBaseDirectory", assets);
  Alerts::present(manager_.sendToEditor("Trip", list({"00001.MTS", "photo.jpg"})));
  EXPECT_TRUE(librarytest::sameBytes(assets + "/Trip/photo.jpg", sources_ + "/photo.jpg"));
  // The .MTS clip is not copied. It goes to the converter by its source path, with the output set
  // to the editor's Trip folder, both alerts on and one convert.
  EXPECT_FALSE(QFileInfo::exists(assets + "/Trip/00001.MTS"));
  EXPECT_EQ(converter_->output, assets + "/Trip");
  EXPECT_EQ(converter_->added, QStringList{sources_ + "/00001.MTS"});
  EXPECT_TRUE(converter_->sound && converter_->popup);
  EXPECT_EQ(converter_->converts, 1);
  EXPECT_EQ(messages().last(), localized("actionExportEditorWithSolvanePrepDone"));

  // A converter that refuses: the Busy alert and no conversion.
  converter_->answer = "Busy";
  Alerts::present(manager_.sendToEditor("Trip", list({"00001.MTS"})));
  // An answer other than "Success" keeps the count at one: no new conversion.
  EXPECT_EQ(converter_->converts, 1);
  EXPECT_EQ(messages().last(), localized("actionExportSolvaneBusy"));

  // The editor's folder is not made with parents.
  UserDefaults::standard().setString("AssetsBaseDirectory", base() + "/Missing/Assets");
  Alerts::present(manager_.sendToEditor("Trip", list({"photo.jpg"})));
  // The missing parent is not created, and the editor's prep error is shown instead.
  EXPECT_FALSE(QFileInfo::exists(base() + "/Missing"));
  EXPECT_EQ(messages().last(), localized("actionExportEditorPrepError"));
}

TEST_F(ExportTest, AFailedCopyIsReportedByNameNeverAsDone) {
  // A source the copier cannot read as a file (a folder with a movie's name).
  QDir().mkpath(sources_ + "/broken.mov");
  media_["broken.mov"] = mediaFor("broken.mov");
  // A folder named broken.mov cannot be copied as a file.
  Alerts::present(manager_.sendToIMovie("Mixed", list({"clip.mov", "broken.mov", "photo.jpg", "00001.MTS"})));
  ASSERT_EQ(alerts_.alerts().size(), 1u);
  const AlertRequest alert = alerts_.alerts().front();
  EXPECT_EQ(alert.message, localized("actionExportiMovieHDPrepError"));
  // The single alert is the prep error, with the failing media's name as its informative text.
  EXPECT_EQ(alert.informativeText, "broken.mov");
  // The files that could be copied are whole; nothing went to the converter.
  EXPECT_TRUE(librarytest::sameBytes(videos_ + "/Mixed/clip.mov", sources_ + "/clip.mov"));
  EXPECT_FALSE(QFileInfo::exists(videos_ + "/Mixed/broken.mov"));
  // No conversion ran, even though an .MTS was in the list.
  EXPECT_EQ(converter_->converts, 0);
}

TEST_F(ExportTest, OfflineMediaRaiseTheTargetsPanelAndHandNothingOver) {
  QFile::remove(sources_ + "/photo.jpg");
  const auto offline = list({"clip.mov", "photo.jpg"});
  Alerts::present(manager_.sendToIMovie("Off", offline));
  UserDefaults::standard().setString("AssetsBaseDirectory", base());
  Alerts::present(manager_.sendToEditor("Off", offline));
  UserDefaults::standard().setString("SolvaneExportDirectory", base() + "/Converted");
  Alerts::present(manager_.sendToSolvane(offline));
  // Any existing executable serves as the companion, so here only the offline media can stop the
  // send.
  manager_.setQuintaraAppLocation("/bin/true");
  Alerts::present(manager_.sendToQuintara(offline));
  // Each of the four sends raised one panel, in call order. No folder, converter add or alert
  // followed.
  EXPECT_EQ(panels_, (QList<int>{63, 64, 61, 62}));
  EXPECT_FALSE(QFileInfo::exists(videos_ + "/Off"));
  EXPECT_FALSE(QFileInfo::exists(base() + "/Off"));
  EXPECT_TRUE(converter_->added.isEmpty());
  EXPECT_TRUE(alerts_.alerts().empty());
}

TEST_F(ExportTest, ConverterTargetTakesMoviesIntoItsFolder) {
  Alerts::present(manager_.sendToSolvane(list({"clip.mov"})));
  EXPECT_EQ(messages(), QStringList{localized("actionExportSolvaneLocationNotFound")});

  UserDefaults::standard().setString("SolvaneExportDirectory", base() + "/Converted");
  Alerts::present(manager_.sendToSolvane(list({"photo.jpg"})));
  EXPECT_EQ(messages().last(), localized("actionExportSolvaneInvalid"));

  Alerts::present(manager_.sendToSolvane(list({"clip.mov", "photo.jpg", "00001.MTS"})));
  EXPECT_EQ(converter_->output, base() + "/Converted");
  EXPECT_EQ(converter_->added, (QStringList{sources_ + "/clip.mov", sources_ + "/00001.MTS"}));
  EXPECT_EQ(converter_->converts, 1);
  EXPECT_EQ(messages().last(), localized("actionExportSolvanePrepDone"));

  manager_.setSolvaneApplication(nullptr);
  Alerts::present(manager_.sendToSolvane(list({"clip.mov"})));
  EXPECT_EQ(messages().last(), localized("actionExportSolvaneNotFound"));
}

TEST_F(ExportTest, SecondCompanionIsLaunchedWithTheMoviePaths) {
  // A stand-in companion that writes its arguments, one a line.
  const QString record = base() + "/arguments.txt";
  const QString program = base() + "/bin/quintara-fake";
  QDir().mkpath(base() + "/bin");
  QFile script(program);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The script writes its arguments to a .part file and then renames it. The poll below therefore
  // never reads a half-written record.
  script.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + ".part'\nmv '" + record +
                ".part' '" + record + "'\n")
                   .toUtf8());
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  UserDefaults::standard().setString("QuintaraApplicationPath", program);
  // A defaults path naming an existing executable is returned as the application path.
  EXPECT_EQ(ExportManager::getApplicationPath("Quintara"), program);
  // The new manager picks up the companion's location from the defaults.
  ExportManager manager;
  ASSERT_EQ(manager.quintaraAppLocation(), program);

  // A name with a space and a quote stays one argument: no shell reads it.
  copyIn("movies/mov_320x240_pcm_s16be_twos.mov", "it's a clip.mov");
  media_["it's a clip.mov"] = mediaFor("it's a clip.mov");
  Alerts::present(manager.sendToQuintara(list({"00001.MTS", "photo.jpg", "it's a clip.mov"})));
  EXPECT_EQ(messages(), QStringList{localized("actionExportQuintaraPrepDone")});
  // Polls up to 500 × 10 ms, five seconds, for the record, since the send does not wait for the
  // companion to finish.
  for (int i = 0; i < 500 && !QFileInfo::exists(record); ++i) QThread::msleep(10);
  QFile recorded(record);
  ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
  // Only the two movies are passed, in list order; the photo is left out. The quoted name arrives
  // as one argument.
  EXPECT_EQ(QString::fromUtf8(recorded.readAll()), sources_ + "/00001.MTS\n" + sources_ + "/it's a clip.mov\n");

  Alerts::present(manager.sendToQuintara(list({"photo.jpg"})));
  // A list with no movie gives the Invalid alert.
  EXPECT_EQ(messages().last(), localized("actionExportQuintaraInvalid"));

  // Not installed: the default names nothing usable and PATH has none.
  UserDefaults::standard().setString("QuintaraApplicationPath", base() + "/bin/missing");
  // A path that does not exist gives an empty application path. A manager built then reports the
  // companion not found.
  EXPECT_TRUE(ExportManager::getApplicationPath("Quintara").isEmpty());
  ExportManager without;
  Alerts::present(without.sendToQuintara(list({"clip.mov"})));
  EXPECT_EQ(messages().last(), localized("actionExportQuintaraNotFound"));
}
