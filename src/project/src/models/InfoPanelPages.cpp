// The information panel's pages, worked out from the selection, the records and the library.
#include "src/project/src/models/InfoPanelPages.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>

#include "platform/cocoa/Bundle.h"
#include "src/project/src/files/FileKinds.h"
#include "src/project/src/base/NumberStuff.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/posters/OrraMediaPoster.h"
#include "src/project/src/base/OrraObjectActionType.h"
#include "src/project/src/records/OrraProject.h"

namespace {


// The availability images an event or media page names; summary pages set an empty image name
// instead.
const QString kOnline = QStringLiteral("online.png");
const QString kOffline = QStringLiteral("offline.png");

// The event or project a page is about: a poster's, or the node's.
std::optional<int> pageKey(const std::optional<SourceListNode>& node, const QList<std::shared_ptr<OrraMedia>>& items,
                           bool poster, bool* summary) {
  *summary = false;
  // With a poster display, the first item decides. If it is not a poster, or its forId is invalid,
  // there is no key and summary stays false, so the caller returns an empty page.
  if (poster && !items.isEmpty()) {
    auto p = std::dynamic_pointer_cast<OrraMediaPoster>(items.first());
    if (!p || !p->forId.isValid()) return std::nullopt;
    return p->forId.toInt();
  }
  // Reached without posters, or with posters but an empty list. A missing node, or one without a
  // valid id, asks the caller for the summary page.
  if (!node || !node->orraId.isValid()) {
    *summary = true;
    return std::nullopt;
  }
  return node->orraId.toInt();
}

}  // namespace

// An invalid date gives an empty string, which clears the field; otherwise the current locale's
// short date-and-time form is used.
QString InfoPanelPages::dateText(const QDateTime& date) {
  return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString();
}

// Only the date part is shown, in the locale's short form, so the time of day is dropped.
QString InfoPanelPages::dayText(const QDateTime& date) {
  return date.isValid() ? QLocale().toString(date.date(), QLocale::ShortFormat) : QString();
}

// Each non-zero count gives its own line ending in a newline, so all zeros give an empty string.
// Example: 2, 0, 1 gives "2 " plus loc("textMovies"), a newline, then "1 " plus loc("textAudio")
// and a newline.
QString InfoPanelPages::countsText(int movies, int pictures, int audio) {
  QString text;
  if (movies > 0) text += QString::asprintf("%d ", movies) + loc("textMovies") + '\n';
  if (pictures > 0) text += QString::asprintf("%d ", pictures) + loc("textImages") + '\n';
  if (audio > 0) text += QString::asprintf("%d ", audio) + loc("textAudio") + '\n';
  return text;
}

// Built the same way as countsText, one line per non-zero count.
QString InfoPanelPages::librarySummaryText(int events, int projects, int media) {
  QString text;
  if (events > 0) text += QString::asprintf("%d ", events) + loc("textEvents") + '\n';
  if (projects > 0) text += QString::asprintf("%d ", projects) + loc("textProjects") + '\n';
  if (media > 0) text += QString::asprintf("%d ", media) + loc("textMediaItems") + '\n';
  return text;
}

// The order of the checks decides the page. Without user info, only the two library sections,
// matched by urlString, give a page; anything else returns page -1.
InfoPage InfoPanelPages::forSelection(const InfoSelection& s) {
  if (!s.hasUserInfo) {
    if (s.node && s.node->urlString == "EVENTS LIBRARY") {
      InfoPage page = eventSummaryPage({});
      page.page = 1;
      return page;
    }
    if (s.node && s.node->urlString == "PROJECTS LIBRARY") {
      InfoPage page = projectSummaryPage({});
      page.page = 2;
      return page;
    }
    return {};
  }
  // An absent selection count counts as 0 here.
  const int n = s.selectionCount.value_or(0);
  // One selected media item, or a count of 0 or 1 with a non-empty selection, shows that item's
  // own page. The count must be present.
  if (!s.poster && s.selectionCount && n <= 1 && !s.selected.isEmpty()) {
    InfoPage page = mediaItemPage(s.selected.first());
    page.page = 4;
    return page;
  }
  // A filmstrip click without a usable single selection shows the first of all items.
  if (!s.poster && s.filmstrip && !s.all.isEmpty()) {
    InfoPage page = mediaItemPage(s.all.first());
    page.page = 4;
    return page;
  }
  // Several selected: a copy is sorted by file date, so the first and last give the earliest and
  // latest dates.
  if (!s.poster && n >= 2) {
    QList<std::shared_ptr<OrraMedia>> selected = s.selected;
    std::stable_sort(selected.begin(), selected.end(),
                     [](const auto& a, const auto& b) { return a->dateFilesystem() < b->dateFilesystem(); });
    // Slot 0 is unused, so media types 1 to 3 index the array directly. Example: types 1, 1, 3
    // give counts[1] = 2 and counts[3] = 1. Any other type is added only to the size.
    int counts[4] = {0, 0, 0, 0};
    quint64 size = 0;
    for (const auto& m : selected) {
      int type = m->mediaType().toInt();
      if (type >= 1 && type <= 3) ++counts[type];
      // A non-numeric file size converts to 0 and adds nothing.
      size += m->fileSize().toULongLong();
    }
    // Guards against a selection count of 2 or more arriving with an empty selected list.
    QDateTime from = selected.isEmpty() ? QDateTime() : selected.first()->dateFilesystem();
    QDateTime to = selected.isEmpty() ? QDateTime() : selected.last()->dateFilesystem();
    InfoPage page = mediaSummaryPage(counts[1], counts[2], counts[3], size, from, to);
    page.page = 3;
    return page;
  }
  // Otherwise the node's type picks the page. A node of another type, or no node, gives page -1.
  QString kind = s.node ? s.node->nodeType : QString();
  InfoPage page;
  if (kind == "Event") {
    page = eventPage(s.node, s.selected, s.poster);
    // An empty page from eventPage has no texts, so page stays -1 and the panel keeps what it
    // shows.
    if (!page.texts.isEmpty()) page.page = 1;
  } else if (kind == "Project") {
    page = projectPage(s.node, s.selected, s.poster);
    if (!page.texts.isEmpty()) page.page = 2;
  }
  return page;
}

InfoPage InfoPanelPages::eventPage(const std::optional<SourceListNode>& node,
                                   const QList<std::shared_ptr<OrraMedia>>& items, bool poster) {
  bool summary = false;
  // pageKey sets summary only when no poster key applies and the node has no valid id.
  std::optional<int> key = pageKey(node, items, poster, &summary);
  if (summary) return eventSummaryPage(items);
  // A missing key, or one that is zero or negative, gives an empty page.
  if (!key || *key <= 0) return {};
  std::shared_ptr<OrraEvent> event = OrraEvent::findByPK(*key);
  if (!event) return {};
  // The media list is reloaded when it is absent, before the counts and the online state below are
  // read.
  if (!event->medialist()) event->reloadMedia();
  InfoPage page;
  page.texts["eventNameField"] = event->title();
  // The title and description bindings give the field's edits this event and an update kind.
  page.bindings["eventNameField"] = {event, INFO_ORRA_EVENT_TITLE_UPDATE};
  page.texts["eventFromField"] = dateText(event->dateFrom());
  page.texts["eventToField"] = dateText(event->dateTo());
  page.texts["eventDescriptionField"] = event->description();
  // Set visible again because eventSummaryPage hides the description field and its label.
  page.visible["eventDescriptionField"] = true;
  page.bindings["eventDescriptionField"] = {event, INFO_ORRA_EVENT_DESCRIPTION_UPDATE};
  page.texts["eventItemsSummaryField"] =
      countsText(event->numberOfMovieItems(), event->numberOfImageItems(), event->numberOfAudioItems());
  page.images["eventAvailable"] = event->isOnline() ? kOnline : kOffline;
  // eventSummaryPage hides this label, so a detail page must show it again.
  page.visible["labelInfoAvailable"] = true;
  return page;
}

// The dates come from the first and last items only if they are posters. A non-poster item leaves
// its date invalid, so its field is empty.
InfoPage InfoPanelPages::eventSummaryPage(const QList<std::shared_ptr<OrraMedia>>& items) {
  InfoPage page;
  QDateTime from, to;
  if (!items.isEmpty()) {
    if (auto first = std::dynamic_pointer_cast<OrraMediaPoster>(items.first())) from = first->dateFrom;
    if (auto last = std::dynamic_pointer_cast<OrraMediaPoster>(items.last())) to = last->dateTo;
  }
  // The name field shows the number of items, not a title, followed by a trailing space.
  page.texts["eventNameField"] = QString::asprintf("%d ", int(items.size())) + loc("labelInfoEvents") + ' ';
  // A count is no event's title: the field edits nothing.
  page.bindings["eventNameField"] = {nullptr, 0};
  // A null record with kind 0 unbinds the field, so edits to it change nothing.
  page.bindings["eventDescriptionField"] = {nullptr, 0};
  page.texts["eventToField"] = dateText(to);
  page.texts["eventFromField"] = dateText(from);
  // Counts every media row of each type through the ?1 parameter, one query per type, over the
  // whole table rather than the given items.
  const QString byType = QStringLiteral(" where media_type = ?1");
  page.texts["eventItemsSummaryField"] = countsText(
      OrraMedia::countByCriteria(byType, {1}), OrraMedia::countByCriteria(byType, {2}),
      OrraMedia::countByCriteria(byType, {3}));
  // Hides the availability label and the description, and clears the availability image, which a
  // detail page may have set.
  page.visible["labelInfoAvailable"] = false;
  page.visible["eventDescriptionField"] = false;
  page.visible["labelEventDescription"] = false;
  page.images["eventAvailable"] = QString();
  return page;
}

// Unlike eventPage, no media list is reloaded before the counts are read.
InfoPage InfoPanelPages::projectPage(const std::optional<SourceListNode>& node,
                                     const QList<std::shared_ptr<OrraMedia>>& items, bool poster) {
  bool summary = false;
  std::optional<int> key = pageKey(node, items, poster, &summary);
  if (summary) return projectSummaryPage(items);
  if (!key || *key <= 0) return {};
  std::shared_ptr<OrraProject> project = OrraProject::findByPK(*key);
  if (!project) return {};
  InfoPage page;
  page.texts["projectNameField"] = project->title();
  page.bindings["projectNameField"] = {project, INFO_ORRA_PROJECT_TITLE_UPDATE};
  page.texts["projectDescriptionField"] = project->description();
  page.visible["projectDescriptionField"] = true;
  page.bindings["projectDescriptionField"] = {project, INFO_ORRA_PROJECT_DESCRIPTION_UPDATE};
  // projectSummaryPage hides these, so they are shown again here.
  page.visible["projectCreatedField"] = true;
  page.visible["labelInfoCreated"] = true;
  page.texts["projectCreatedField"] = dateText(project->dateCreated());
  page.texts["projectItemsSummaryField"] =
      countsText(project->numberOfMovieItems(), project->numberOfImageItems(), project->numberOfAudioItems());
  return page;
}

// Projects that are null, have an invalid id or have a null title add nothing. The media counts
// are summed over the remaining projects.
InfoPage InfoPanelPages::projectSummaryPage(const QList<std::shared_ptr<OrraMedia>>& items) {
  int count = int(items.size()), movies = 0, pictures = 0, audio = 0;
  for (const auto& project : OrraProject::allObjects()) {
    if (!project || !project->orraProjectId().isValid() || project->title().isNull()) continue;
    ++count;
    movies += project->numberOfMovieItems();
    pictures += project->numberOfImageItems();
    audio += project->numberOfAudioItems();
  }
  InfoPage page;
  page.visible["projectCreatedField"] = false;
  page.visible["labelInfoCreated"] = false;
  page.visible["projectDescriptionField"] = false;
  page.visible["labelProjectDescription"] = false;
  // A count of 0 leaves the name field empty.
  page.texts["projectNameField"] =
      count >= 1 ? QString::asprintf("%d ", count) + loc("labelInfoProjects") + ' ' : QString();
  page.bindings["projectNameField"] = {nullptr, 0};
  page.bindings["projectDescriptionField"] = {nullptr, 0};
  page.texts["projectItemsSummaryField"] = countsText(movies, pictures, audio);
  return page;
}

// A null media gives an empty page, with page -1 and no texts.
InfoPage InfoPanelPages::mediaItemPage(const std::shared_ptr<OrraMedia>& media) {
  InfoPage page;
  if (!media) return page;
  // The title is taken as a path, and only its last component is shown.
  page.texts["mediaNameField"] = QFileInfo(media->title()).fileName();
  // A candidate not yet imported has no library path: its own path is shown.
  QString fullPath = media->fullFileName();
  page.toolTips["mediaNameField"] = fullPath.isEmpty() ? media->fileName() : fullPath;
  page.bindings["mediaNameField"] = {media, INFO_ORRA_MEDIA_TITLE_UPDATE};
  page.texts["mediaDescriptionField"] = media->description();
  page.bindings["mediaDescriptionField"] = {media, INFO_ORRA_MEDIA_DESCRIPTION_UPDATE};
  page.texts["mediaDateAddedField"] = dateText(media->dateAdded());
  // The file date is shown without its time, through dayText.
  page.texts["mediaDateFilesystemField"] = dayText(media->dateFilesystem());
  page.bindings["mediaDateFilesystemField"] = {media, INFO_ORRA_MEDIA_DATE_UPDATE};
  // A non-numeric file size is shown as the text for 0.
  page.texts["mediaSizeField"] = NumberStuff::sizeText(media->fileSize().toULongLong());
  // The resolution field too: an audio item before may have hidden it.
  for (const char* name : {"mediaFPSField", "mediaDurationField", "labelInfoResolution", "mediaResolutionField",
                           "labelInfoFPS", "labelInfoDuration", "labelMediaAvailable"})
    page.visible[QString::fromLatin1(name)] = true;
  // Every field is made visible first; the type cases below hide what does not apply.
  page.images["mediaAvailable"] = media->isOnline() ? kOnline : kOffline;
  // The record's resolution is used for pictures and as the movie default.
  const int x = media->resolutionX().toInt(), y = media->resolutionY().toInt();
  // 1 is a movie, 2 a picture, 3 audio, matching the argument order of countsText.
  switch (media->mediaType().toInt()) {
    case 1: {
      // The type field shows the container name derived from the file name.
      page.texts["mediaTypeField"] = FileKinds::containerName(media->fileName());
      int width = x, height = y, interlaced = media->interlaced().toInt();
      qint64 duration = media->duration().toLongLong();
      double fps = media->fps().toDouble();
      // The record keeps whole frames per second; the stream information
      // read with the clip (when it is at hand) has the exact rate.
      const VDVideoInfo* info = media->getVideoInfo();
      // The stream information replaces the record's values only when its first codec has a
      // positive width.
      if (info && info->codecs[0].width > 0) {
        const VDCodecInfo& video = info->codecs[0];
        width = video.width;
        height = video.height;
        interlaced = video.intelaced ? 1 : 0;
        duration = info->duration;
        fps = video.fps;
      }
      // Example: 1920, 1080 and interlaced 1 give "1920 x 1080i"; any other interlaced value gives
      // "p".
      page.texts["mediaResolutionField"] = QString::asprintf("%d x %d%s", width, height, interlaced == 1 ? "i" : "p");
      page.texts["mediaDurationField"] = NumberStuff::stringForTime(duration);
      // Two decimals: 25 frames per second shows "25.00".
      page.texts["mediaFPSField"] = QString::asprintf("%.2lf", fps);
      break;
    }
    // Pictures have no frame rate or duration, so those fields and labels are hidden.
    case 2:
      page.texts["mediaResolutionField"] = QString::asprintf("%d x %d", x, y);
      page.texts["mediaTypeField"] = media->imageType();
      for (const char* name : {"labelInfoFPS", "mediaFPSField", "labelInfoDuration", "mediaDurationField"})
        page.visible[QString::fromLatin1(name)] = false;
      break;
    // Audio hides duration, resolution and frame rate, and shows only its audio type.
    case 3:
      page.texts["mediaTypeField"] = media->audioType();
      for (const char* name : {"labelInfoDuration", "mediaDurationField", "labelInfoResolution",
                               "mediaResolutionField", "labelInfoFPS", "mediaFPSField"})
        page.visible[QString::fromLatin1(name)] = false;
      break;
    // Any other type keeps every field visible and sets no type text.
    default:
      break;
  }
  return page;
}

// page stays -1 here; forSelection sets 3.
InfoPage InfoPanelPages::mediaSummaryPage(int movies, int pictures, int audio, quint64 totalSize,
                                          const QDateTime& from, const QDateTime& to) {
  InfoPage page;
  page.texts["mediaSummaryFromField"] = dateText(from);
  page.texts["mediaSummaryToField"] = dateText(to);
  page.texts["mediaSummarySizeField"] = NumberStuff::sizeText(totalSize);
  page.texts["mediaSummaryItemsField"] = countsText(movies, pictures, audio);
  return page;
}
