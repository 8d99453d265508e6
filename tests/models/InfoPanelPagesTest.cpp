// The information panel's pages without the panel: each kind's fields, the event, project, library and several-items pages.
#include <gtest/gtest.h>

#include <vector>

#include "platform/cocoa/Bundle.h"
#include "src/project/src/base/NumberStuff.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/posters/OrraMediaPoster.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/models/InfoPanelPages.h"
#include "support/LibraryTestSupport.h"

namespace {

// Expected texts are built from the bundle's strings, so the tests hold whatever language the
// bundle gives.
QString infoText(const char* key) { return Bundle::localizedString(QString::fromLatin1(key)); }

// What the panel's setSelectedMedia, setSelectedEvent and setSelectedProject hand over.
InfoSelection mediaSelection(const QList<std::shared_ptr<OrraMedia>>& media) {
  InfoSelection selection;
  selection.selected = media;
  // The count follows the list's size.
  selection.selectionCount = int(media.size());
  return selection;
}

InfoSelection nodeSelection(const char* kind, int key) {
  InfoSelection selection;
  // The last field marks the node as one with a key.
  selection.node = SourceListNode{kind, key, QString(), QString(), QDateTime(), true};
  return selection;
}

}  // namespace

class InfoPanelPagesTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(openLibrary());
  }
};

TEST_F(InfoPanelPagesTest, EachKindShowsItsOwnFields) {
  // The cases show type 1 with duration and frame rate, type 2 hiding both, and type 3 also hiding
  // the resolution. Interlaced 1 adds "i", 2 adds "p", and 0 adds "p" for type 1 but nothing for a
  // picture.
  const struct {
    const char* name;
    int type;
    QVariant interlaced;
    const char* resolution;
    const char* typeText;
    std::vector<const char*> hiddenFields;
  } cases[] = {
      {"a.MTS", 1, 1, "1920 x 1080i", "AVCHD", {}},
      {"b.MTS", 1, 2, "1920 x 1080p", "AVCHD", {}},
      {"c.JPG", 2, 0, "1920 x 1080", "JPG", {"mediaFPSField", "mediaDurationField", "labelInfoFPS"}},
      {"d.wav", 3, 0, nullptr, "WAV",
       {"mediaFPSField", "mediaDurationField", "mediaResolutionField", "labelInfoResolution"}},
      {"e.mov", 1, 0, "1920 x 1080p", "Quicktime", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = librarytest::unsavedMedia(c.name, c.type, 1);
    m->setResolutionX(1920);
    m->setResolutionY(1080);
    m->setInterlaced(c.interlaced);
    m->setDuration(125000);
    m->setFps(29.97);
    // Each media gets both an image and an audio type, so the type text shows which one a kind
    // reads: JPG for type 2, WAV for type 3, and the container name for type 1.
    m->setImageType("JPG");
    m->setAudioType("WAV");
    // 125000 ms is 125 s, which shows as "02:05".
    const InfoPage page = InfoPanelPages::forSelection(mediaSelection({m}));
    // Page 4 is the one shown for a single media item.
    EXPECT_EQ(page.page, 4);
    EXPECT_EQ(page.texts.value("mediaTypeField"), c.typeText);
    if (c.resolution) {
      EXPECT_EQ(page.texts.value("mediaResolutionField"), c.resolution);
      // Shown again after a sound had hidden it.
      EXPECT_TRUE(page.visible.value("mediaResolutionField"));
    }
    if (c.type == 1) {
      EXPECT_EQ(page.texts.value("mediaDurationField"), "02:05");
      EXPECT_EQ(page.texts.value("mediaFPSField"), "29.97");
    }
    // Using true as the default means a field missing from the map counts as shown, so only a
    // field hidden on purpose passes.
    for (const char* f : c.hiddenFields) EXPECT_FALSE(page.visible.value(f, true)) << f;
    // Not on the disc, never imported.
    EXPECT_EQ(page.images.value("mediaAvailable"), "offline.png");
  }
}

TEST_F(InfoPanelPagesTest, EventProjectLibraryAndSeveralItemsPages) {
  auto event = OrraEvent::create();
  event->setTitle("Beach");
  event->setDescription("Sand");
  event->setInternal(true);
  event->setDateFrom(QDateTime(QDate(2009, 3, 1), QTime(9, 0)));
  event->setDateTo(QDateTime(QDate(2009, 3, 3), QTime(18, 0)));
  // Two type-1 items and one type-2 item give the "2 movies, 1 image" counts. The summary's first
  // date comes from c.mov and its last from a.MTS.
  QList<std::shared_ptr<OrraMedia>> items = {librarytest::unsavedMedia("a.MTS", 1, 3, 1024 * 1024),
                                             librarytest::unsavedMedia("b.JPG", 2, 2, 2048),
                                             librarytest::unsavedMedia("c.mov", 1, 1, 4096)};
  for (const auto& m : items) {
    // Each media is saved before the event takes it, so it has a key.
    ASSERT_TRUE(m->save());
    event->addMediaItem(m, false);
  }
  ASSERT_TRUE(event->save());
  auto project = OrraProject::create();
  project->setTitle("Best of");
  project->setDateCreated(QDateTime(QDate(2009, 4, 1), QTime(10, 0)));
  ASSERT_TRUE(project->save());
  // Only a.MTS and b.JPG go into the project, giving one movie and one image.
  ASSERT_TRUE(project->addMedia({items[0], items[1]}));
  // Saved without a title, this project is left out of the projects library's count.
  auto untitled = OrraProject::create();
  ASSERT_TRUE(untitled->save());
  // Each count is followed by its localized label and a newline, movies first.
  const QString counts = "2 " + infoText("textMovies") + "\n1 " + infoText("textImages") + "\n";

  InfoPage page = InfoPanelPages::forSelection(nodeSelection("Event", event->pk()));
  // Page 1 is the event page.
  EXPECT_EQ(page.page, 1);
  EXPECT_EQ(page.texts.value("eventNameField"), "Beach");
  EXPECT_EQ(page.texts.value("eventDescriptionField"), "Sand");
  EXPECT_EQ(page.texts.value("eventFromField"), InfoPanelPages::dateText(event->dateFrom()));
  EXPECT_EQ(page.texts.value("eventItemsSummaryField"), counts);
  EXPECT_EQ(page.bindings.value("eventNameField").second, 1);

  // The events library in poster display, nothing selected: the whole library's counts.
  InfoSelection library;
  library.node = SourceListNode{"Event", QVariant(), "EVENTS LIBRARY", "EVENTS LIBRARY", QDateTime(), false};
  library.poster = true;
  page = InfoPanelPages::forSelection(library);
  EXPECT_EQ(page.page, 1);
  EXPECT_EQ(page.texts.value("eventNameField"), "0 " + infoText("labelInfoEvents") + " ");
  EXPECT_EQ(page.texts.value("eventItemsSummaryField"), counts);
  // Here the default of true makes an absent entry fail, so the description must be hidden on
  // purpose.
  EXPECT_FALSE(page.visible.value("eventDescriptionField", true));
  ASSERT_TRUE(page.bindings.contains("eventNameField"));
  EXPECT_FALSE(page.bindings.value("eventNameField").first);  // a count edits nothing

  // A poster selected stands for its event.
  auto poster = std::make_shared<OrraMediaPoster>();
  // The poster's id and event flag make the page show that event's own title.
  poster->forId = event->pk();
  poster->forEvent = true;
  library.selected = {poster};
  EXPECT_EQ(InfoPanelPages::forSelection(library).texts.value("eventNameField"), "Beach");

  page = InfoPanelPages::forSelection(nodeSelection("Project", project->pk()));
  // Page 2 is the project page.
  EXPECT_EQ(page.page, 2);
  EXPECT_EQ(page.texts.value("projectNameField"), "Best of");
  EXPECT_EQ(page.texts.value("projectItemsSummaryField"),
            "1 " + infoText("textMovies") + "\n1 " + infoText("textImages") + "\n");
  EXPECT_TRUE(page.visible.value("projectCreatedField"));

  // The projects library: projects with a key and a title, and their counts.
  InfoSelection projects;
  projects.node = SourceListNode{"Project", QVariant(), "PROJECTS LIBRARY", "PROJECTS LIBRARY", QDateTime(), false};
  projects.poster = true;
  page = InfoPanelPages::forSelection(projects);
  EXPECT_EQ(page.texts.value("projectNameField"), "1 " + infoText("labelInfoProjects") + " ");
  EXPECT_EQ(page.texts.value("projectItemsSummaryField"),
            "1 " + infoText("textMovies") + "\n1 " + infoText("textImages") + "\n");
  EXPECT_FALSE(page.visible.value("projectCreatedField", true));

  // Two or more media: counts, total size and the first and last file dates.
  page = InfoPanelPages::forSelection(mediaSelection(items));
  // Page 3 is the summary for several media.
  EXPECT_EQ(page.page, 3);
  EXPECT_EQ(page.texts.value("mediaSummaryItemsField"), counts);
  // The expected size is 1048576 + 2048 + 4096 = 1054720 bytes.
  EXPECT_EQ(page.texts.value("mediaSummarySizeField"), NumberStuff::sizeText(1024 * 1024 + 2048 + 4096));
  EXPECT_EQ(page.texts.value("mediaSummaryFromField"), InfoPanelPages::dateText(items[2]->dateFilesystem()));
  EXPECT_EQ(page.texts.value("mediaSummaryToField"), InfoPanelPages::dateText(items[0]->dateFilesystem()));

  // The library page, from the source list's counts.
  EXPECT_EQ(InfoPanelPages::librarySummaryText(3, 0, 12),
            "3 " + infoText("textEvents") + "\n12 " + infoText("textMediaItems") + "\n");
}
