// What the media area shows without a window: each node kind's contents and the search field's results.
#include <gtest/gtest.h>

#include "src/project/src/search/MediaSearch.h"
#include "src/project/src/models/BrowserContentsModel.h"
#include "src/project/src/models/ImageBrowserModel.h"
#include "support/BrowserLibraryTest.h"

namespace {

QStringList itemTitles(const QList<ImageBrowserItem>& items) {
  QStringList out;
  for (const auto& item : items) out << item.title;
  return out;
}

SourceListNode sectionNode(const char* kind, const char* name) {
  return SourceListNode{kind, QVariant(), name, name, QDateTime(), false};
}

SourceListNode keyNode(const char* kind, int key) {
  return SourceListNode{kind, key, QString::number(key), QString(), QDateTime(), true};
}

}  // namespace

class BrowserContentsModelTest : public BrowserLibraryTest {};

TEST_F(BrowserContentsModelTest, EachNodeKindHasItsContents) {
  // A library section: one poster per event, by first date, and the totals.
  BrowserContentsModel::NodeContents events = BrowserContentsModel::forNode(sectionNode("Event", "EVENTS LIBRARY"));
  EXPECT_TRUE(events.posters);
  EXPECT_EQ(itemTitles(events.items), QStringList({"Beach", "Hills"}));
  ASSERT_TRUE(events.summary);
  EXPECT_EQ(events.summary->totalMediaItems, 4);
  EXPECT_EQ(events.summary->totalSizeForEvents, 4000u);

  // An event: its media by file date; the files are looked for later, through the event kept.
  BrowserContentsModel::NodeContents beach = BrowserContentsModel::forNode(keyNode("Event", beach_));
  EXPECT_FALSE(beach.posters);
  EXPECT_EQ(itemTitles(beach.items), QStringList({"Dune walk", "Café crowd", "Sunset beach"}));
  ASSERT_TRUE(beach.list);
  EXPECT_EQ(beach.list->size(), 3);
  EXPECT_TRUE(beach.anyMovie);
  ASSERT_TRUE(beach.event);
  EXPECT_EQ(beach.event->pk(), beach_);
  for (const auto& item : beach.items) EXPECT_FALSE(item.offline) << item.title;
  EXPECT_EQ(ImageBrowserModel::offlineMedia(*beach.list).size(), 3);
  EXPECT_FALSE(BrowserContentsModel::forNode(keyNode("Event", hills_)).anyMovie);  // pictures only

  BrowserContentsModel::NodeContents projects =
      BrowserContentsModel::forNode(sectionNode("Project", "PROJECTS LIBRARY"));
  EXPECT_TRUE(projects.posters);
  EXPECT_EQ(itemTitles(projects.items), QStringList({"Best of"}));
  EXPECT_FALSE(projects.summary);
  BrowserContentsModel::NodeContents project = BrowserContentsModel::forNode(keyNode("Project", projectId_));
  EXPECT_EQ(itemTitles(project.items), QStringList({"Sunset beach", "Hill top"}));
  EXPECT_FALSE(project.event);

  // Devices, a node without a key, an event that is gone: nothing.
  for (const SourceListNode& node : {sectionNode("Device", "DEVICES"), SourceListNode{}, keyNode("Event", 0),
                                     keyNode("Event", 9999)}) {
    SCOPED_TRACE(node.urlString);
    BrowserContentsModel::NodeContents nothing = BrowserContentsModel::forNode(node);
    EXPECT_TRUE(nothing.items.isEmpty());
    EXPECT_FALSE(nothing.list);
    EXPECT_FALSE(nothing.posters);
  }
}

TEST_F(BrowserContentsModelTest, SearchFiltersAsThePredicatesSay) {
  // Two letters change nothing; one empties the browser, none gives the node back.
  using Step = BrowserContentsModel::SearchStep;
  const std::pair<const char*, Step> steps[] = {{"", Step::Cleared}, {"h", Step::Empty}, {"hi", Step::Keep},
                                                {"hil", Step::Search}};
  for (const auto& [text, step] : steps) EXPECT_EQ(BrowserContentsModel::searchStep(text), step) << text;

  struct Case {
    SourceListNode node;  // the selected node
    int category;
    const char* text;
    QStringList expected;
  };
  const int all = MediaSearch::SearchCategoryAll, text = MediaSearch::SearchCategoryText,
            date = MediaSearch::SearchCategoryDate;
  const SourceListNode library = sectionNode("Event", "EVENTS LIBRARY");
  const SourceListNode beach = keyNode("Event", beach_), hills = keyNode("Event", hills_);
  const Case cases[] = {
      {library, text, "sunset", {"Dune walk", "Sunset beach"}},      // title or description
      {library, text, "CAFE", {"Café crowd"}},                       // case and diacritics
      {library, text, "top", {"Hill top"}},                          // every event
      {beach, text, "top", {}},                                      // only Beach's
      {beach, text, "sunset", {"Dune walk", "Sunset beach"}},
      {library, date, "2009-03-02", {"Café crowd"}},                 // one day
      {library, date, "2009-03-01 to 2009-03-02", {"Dune walk", "Café crowd"}},  // a range, both days in
      {hills, date, "2009-03-01 to 2009-04-30", {"Hill top"}},       // the range within Hills
      {library, all, "2009-04-10", {"Hill top"}},                    // reads as a date
      {library, all, "windy", {"Hill top"}},                         // otherwise as text
      {keyNode("Project", projectId_), text, "sunset", {"Sunset beach"}},  // only the project's media
  };
  const BrowserContentsModel::MediaList corpus = OrraMedia::allObjects();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " under " + c.node.nodeType.toStdString() + " " + c.node.urlString.toStdString());
    std::optional<BrowserContentsModel::Search> search =
        BrowserContentsModel::search(c.category, c.node, QString::fromUtf8(c.text));
    ASSERT_TRUE(search);
    const BrowserContentsModel::MediaList found = BrowserContentsModel::found(*search, corpus);
    EXPECT_EQ(itemTitles(ImageBrowserModel::prepareItems(found, false, false)), c.expected);
  }
  EXPECT_FALSE(BrowserContentsModel::search(4711, library, "sunset"));
}
