// Tests opening, revealing, setting as poster and deleting library media.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/cocoa/Bundle.h"
#include "src/project/src/base/Alerts.h"
#include "src/project/src/base/ErrorPanel.h"
#include "src/project/src/managers/EventProjectManager.h"
#include "src/project/src/store/LibraryPaths.h"
#include "src/project/src/export/MediaLauncher.h"
#include "src/project/src/import/MediaManager.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraProject.h"
#include "support/LibraryTestSupport.h"
#include "support/RecordingAlertPresenter.h"

namespace {

class RecordingLauncher : public MediaLauncher {
 public:
  // Installed as the launcher for as long as the fixture lives, it records every path it is asked
  // to open or reveal and reports success.
  RecordingLauncher() { MediaLauncher::install(this); }
  ~RecordingLauncher() override { MediaLauncher::install(nullptr); }
  bool openFile(const QString& path) override {
    opened << path;
    return true;
  }
  bool revealFile(const QString& path) override {
    revealed << path;
    return true;
  }
  QStringList opened, revealed;
};

// Creates the parent folders first. It returns true only if the file opens and all bytes are
// written.
bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

// An event whose files were copied into the library, each media with its
// poster in the thumbnail cache, and a project holding the same media.
class MediaOperationsTest : public LibraryTest {
 protected:
  // Asks as the window does, then deletes when the answer is OK.
  bool askAndDelete(const MediaManager::MediaList& media, const SourceListSelection::Node& node) {
    std::optional<AlertRequest> question = MediaManager::deleteMediaQuestion(media, node);
    // No question means there is nothing to delete. Only button 0 goes on to delete; any other
    // answer returns false untouched.
    if (!question || AlertPresenter::present(*question).buttonIndex != 0) return false;
    return manager_.deleteMedia(media, node);
  }
  void SetUp() override {
    LibraryTest::SetUp();
    event_ = OrraEvent::create();
    event_->setTitle("Day");
    event_->setInternal(true);
    ASSERT_TRUE(event_->save());
    for (const char* name : {"a.mov", "b.jpg", "c.mov"}) {
      auto m = OrraMedia::create();
      m->setTitle(name);
      m->setFileName(name);
      m->setMediaType(1);
      m->setEventId(event_->pk());
      // Each media is saved once to get its pk, which names its poster ("/<pk>/<pk>.jpg"). It is
      // saved again with that thumbnail. Its file holds its own name and the poster holds "poster
      // <pk>".
      ASSERT_TRUE(m->save());
      ASSERT_TRUE(writeFile(LibraryPaths::addLibraryBaseArea(name, event_->pk()), name));
      const QString id = QString::number(m->pk());
      auto t = OrraThumbnail::create();
      t->setThumbnailLocation("/" + id + "/" + id + ".jpg");
      ASSERT_TRUE(writeFile(t->thumbnailPath(), "poster " + id.toUtf8()));
      m->setOrraThumbnail(t);
      ASSERT_TRUE(m->save());
      media_ << m;
    }
    event_->addMedia(media_);
    ASSERT_TRUE(event_->save());
    project_ = OrraProject::create();
    project_->setTitle("Best");
    project_->addMedia(media_);
    ASSERT_TRUE(project_->save());
    ErrorPanel::install([this](int code) { panels_ << code; });
  }
  void TearDown() override {
    ErrorPanel::install(nullptr);
    LibraryTest::TearDown();
  }
  // A node is a kind string plus the record's pk as a qint64 variant.
  SourceListSelection::Node eventNode() const { return {"Event", QVariant(qint64(event_->pk()))}; }
  SourceListSelection::Node projectNode() const { return {"Project", QVariant(qint64(project_->pk()))}; }

  // The manager is the shared singleton, so its state is the same across tests.
  MediaManager& manager_ = MediaManager::sharedMediaManager();
  std::shared_ptr<OrraEvent> event_;
  std::shared_ptr<OrraProject> project_;
  MediaManager::MediaList media_;
  QList<int> panels_;
  RecordingLauncher launcher_;
  RecordingAlertPresenter alerts_;
};

TEST_F(MediaOperationsTest, OpenAndRevealSkipOrRefuseOfflineMedia) {
  const QString a = LibraryPaths::addLibraryBaseArea("a.mov", event_->pk());
  const QString c = LibraryPaths::addLibraryBaseArea("c.mov", event_->pk());
  // Shown as the window shows it, on the main thread once the work answers.
  Alerts::present(manager_.revealInFinder({media_[0], media_[2]}));
  // Given a and c, only c's path is revealed.
  EXPECT_EQ(launcher_.revealed, QStringList{c});

  QFile::remove(LibraryPaths::addLibraryBaseArea("b.jpg", event_->pk()));
  manager_.openSelectedURLs(media_);
  // With b's file gone, opening skips b and opens a and c in order.
  EXPECT_EQ(launcher_.opened, (QStringList{a, c}));
  // Any offline media empties the whole URL list. Otherwise the paths come back in the order
  // given.
  EXPECT_TRUE(manager_.selectedURLs(media_).isEmpty());
  EXPECT_EQ(manager_.selectedURLs({media_[2], media_[0]}), (QStringList{c, a}));
  Alerts::present(manager_.revealInFinder(media_));
  // Revealing with an offline media raises one panel and reveals nothing more.
  EXPECT_EQ(panels_, QList<int>{65});
  EXPECT_EQ(launcher_.revealed.size(), 1);
}

TEST_F(MediaOperationsTest, SetAsPosterStoresTheLastMediasPoster) {
  const QString thumbC = QString::number(media_[2]->orraThumbnail()->pk());
  manager_.setAsPoster({media_[1], media_[2]}, eventNode());
  reopen();
  // Of two media, the last one's thumbnail becomes the poster. After reopen() it is still stored,
  // and the summary uses it.
  EXPECT_EQ(cli("SELECT CAST(poster_thumbnail_id AS INTEGER) FROM orra_event WHERE pk = " + QString::number(event_->pk())), thumbC);
  auto items = EventProjectManager::buildSummaryEventMedia();
  ASSERT_EQ(items.size(), 1);
  ASSERT_TRUE(items[0]->orraThumbnail());
  EXPECT_EQ(items[0]->orraThumbnail()->thumbnailPath(), media_[2]->orraThumbnail()->thumbnailPath());

  const QString thumbB = QString::number(media_[1]->orraThumbnail()->pk());
  manager_.setAsPoster({media_[1]}, projectNode());
  // Under a project node, the project's poster is set.
  EXPECT_EQ(cli("SELECT CAST(poster_thumbnail_id AS INTEGER) FROM orra_project"), thumbB);
  // A device node or a node without a key changes nothing.
  manager_.setAsPoster({media_[0]}, {"Device", QVariant()});
  manager_.setAsPoster({media_[0]}, {"Event", QVariant()});
  EXPECT_EQ(cli("SELECT CAST(poster_thumbnail_id AS INTEGER) FROM orra_event"), thumbC);
}

TEST_F(MediaOperationsTest, DeleteAsksWithTheCountThenRemovesFilesRowsAndPosters) {
  const QStringList files{LibraryPaths::addLibraryBaseArea("a.mov", event_->pk()),
                          LibraryPaths::addLibraryBaseArea("b.jpg", event_->pk())};
  const QString posterA = media_[0]->orraThumbnail()->thumbnailPath();
  // Answer 1 cancels. One question is asked and nothing is removed.
  alerts_.answer(1);  // Cancel
  EXPECT_FALSE(askAndDelete({media_[0], media_[1]}, eventNode()));
  ASSERT_EQ(alerts_.alerts().size(), 1u);
  const AlertRequest ask = alerts_.alerts().front();
  EXPECT_EQ(ask.message, Bundle::localizedString("actionDeleteMedia"));
  // The count is put into the localized text in place of %d. The question has two buttons.
  EXPECT_EQ(ask.informativeText, Bundle::localizedString("actionDeleteMediaCount").replace("%d", "2"));
  EXPECT_EQ(ask.buttons.size(), 2);
  EXPECT_EQ(cli("SELECT count(*) FROM orra_media"), "3");
  for (const QString& f : files) EXPECT_TRUE(QFileInfo::exists(f));

  // Confirming removes the files, a's poster file, the media rows and their entries in both the
  // event and the project lists. c is untouched.
  EXPECT_TRUE(askAndDelete({media_[0], media_[1]}, eventNode()));
  for (const QString& f : files) EXPECT_FALSE(QFileInfo::exists(f)) << f;
  EXPECT_TRUE(QFileInfo::exists(LibraryPaths::addLibraryBaseArea("c.mov", event_->pk())));
  EXPECT_FALSE(QFileInfo::exists(posterA));
  EXPECT_EQ(cli("SELECT group_concat(title) FROM orra_media"), "c.mov");
  EXPECT_EQ(cli("SELECT count(*) FROM orra_event_medialist"), "1");
  EXPECT_EQ(cli("SELECT count(*) FROM orra_project_medialist"), "1");
}

TEST_F(MediaOperationsTest, DeleteUnderAProjectLeavesEventsAndFiles) {
  EXPECT_TRUE(askAndDelete({media_[2]}, projectNode()));
  // Deleting under a project removes only the project list entry. The media row, the event list
  // entry and the file all stay.
  EXPECT_EQ(cli("SELECT count(*) FROM orra_project_medialist"), "2");
  EXPECT_EQ(cli("SELECT count(*) FROM orra_event_medialist"), "3");
  EXPECT_EQ(cli("SELECT count(*) FROM orra_media"), "3");
  EXPECT_TRUE(QFileInfo::exists(LibraryPaths::addLibraryBaseArea("c.mov", event_->pk())));
  // A device node deletes nothing and asks nothing.
  const size_t asked = alerts_.alerts().size();
  EXPECT_FALSE(askAndDelete(media_, {"Device", QVariant()}));
  EXPECT_EQ(alerts_.alerts().size(), asked);
}
