// The source list's nodes as read from a library: which events and projects, in what order, with what state.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "src/project/src/managers/EventProjectManager.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/store/StoredRecord.h"
#include "src/project/src/models/SourceListContents.h"
#include "support/LibraryTestSupport.h"

namespace {

QStringList nodeNames(const QList<TreeAdditionObj>& nodes) {
  QStringList out;
  for (const auto& node : nodes) out << node.nodeName();
  return out;
}

}  // namespace

class SourceListContentsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(openLibrary());
  }

  std::shared_ptr<OrraEvent> eventWithFiles(const QString& title, int day, const QStringList& files = {}) {
    return librarytest::internalEvent(title, day, files);
  }
};

TEST_F(SourceListContentsTest, EventsReadFromDiskShowTheirFoldersOnlineStateWithoutTheirMedia) {
  auto external = eventWithFiles("External", 3);
  auto kept = eventWithFiles("Kept", 1, {"a.mts", "b.mts"});
  auto gone = eventWithFiles("Gone", 2, {"c.mts"});
  QDir(gone->baseLocation()).removeRecursively();
  QDir outside(base() + "/outside");
  ASSERT_TRUE(outside.mkpath("."));
  external->setInternal(false);
  external->setExternalBaseLocation(outside.path());
  ASSERT_TRUE(external->save());
  // Without a title, no node.
  auto untitled = OrraEvent::create();
  untitled->setDateFrom(QDateTime(QDate(2009, 1, 1), QTime(0, 0)));
  ASSERT_TRUE(untitled->save());
  auto project = OrraProject::create();
  project->setTitle("Reel");
  project->setDateCreated(QDateTime(QDate(2009, 5, 1), QTime(0, 0)));
  ASSERT_TRUE(project->save());
  // A library opened afresh: nothing of it in memory, every row read from the file.
  for (const auto& e : {kept, gone, external}) {
    for (const auto& m : e->medialist().value_or(OrraEvent::MediaList())) StoredRecord::unregisterObject(m.get());
    StoredRecord::unregisterObject(e.get());
  }

  const SourceListContents::Lists lists = SourceListContents::read();
  // By date, whatever the titles or the order they were made in.
  ASSERT_EQ(nodeNames(lists.events), QStringList({"Kept", "Gone", "External"}));
  EXPECT_TRUE(lists.events[0].isNodeOnline());
  EXPECT_FALSE(lists.events[1].isNodeOnline());
  EXPECT_TRUE(lists.events[2].isNodeOnline());
  EXPECT_EQ(lists.events[2].nodeURL(), outside.path());
  EXPECT_EQ(lists.events[1].orraId().toInt(), gone->pk());
  for (const auto& node : lists.events) EXPECT_TRUE(node.isEventNode() && !node.isProjectNode());
  ASSERT_EQ(nodeNames(lists.projects), QStringList({"Reel"}));
  EXPECT_EQ(lists.projects[0].nodeURL(), QString::number(project->orraProjectId().toInt()));
  EXPECT_TRUE(lists.projects[0].isProjectNode());
  // The media stay in the library, for when an event is selected.
  auto reread = OrraEvent::findByPK(kept->pk());
  ASSERT_TRUE(reread && reread->medialist());
  EXPECT_EQ(reread->medialist()->size(), 2);

  EXPECT_TRUE(SourceListContents::eventOnline(kept->pk()));
  EXPECT_FALSE(SourceListContents::eventOnline(gone->pk()));
  EXPECT_FALSE(SourceListContents::eventOnline(9999));
}
