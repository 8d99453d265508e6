// The main window's media area: contents per source-list node, search, the media acted on, media actions.
#include "src/project/src/window/browser/BrowserContents.h"

#include <QAction>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSet>
#include <QStyle>
#include <mutex>

#include "platform/cocoa/AlertPresenter.h"
#include "platform/cocoa/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "src/project/src/filmstrip/FilmstripPage.h"
#include "src/project/src/base/Alerts.h"
#include "src/project/src/export/ExportManager.h"
#include "src/project/src/import/GlobalValues.h"
#include "src/project/src/import/MediaManager.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/posters/OrraMediaPoster.h"
#include "src/project/src/records/OrraProject.h"
#include "src/project/src/records/SourceListSelection.h"
#include "src/project/src/models/BrowserContentsModel.h"
#include "src/project/src/models/ImageBrowserModel.h"
#include "src/project/src/window/browser/ImageBrowserController.h"
#include "src/project/src/window/shared/MainWindowPages.h"
#include "src/project/src/window/taskwindow/TaskActivityController.h"

namespace {


// Send-to targets copy files: one at a time, off the main thread.
std::mutex gSendLock;

// Converts the optional source-list node into the node the managers take. With no node, the
// default-constructed Node is returned, with kind and orraId left at their defaults.
SourceListSelection::Node managerNode(const std::optional<SourceListNode>& node) {
  SourceListSelection::Node out;
  if (node) {
    out.kind = node->nodeType;
    out.orraId = node->orraId;
  }
  return out;
}

}  // namespace

// Carries a load from the worker to the main thread. It holds the ticket the load was started
// under, whether the worker found that ticket obsolete before reading anything, and the contents
// it read.
struct BrowserContents::Loaded {
  quint64 ticket = 0;
  bool dropped = false;
  BrowserContentsModel::NodeContents contents;
};

BrowserContents::BrowserContents(BrowserContentsHost& host, ImageBrowserController& browser, QObject* parent)
    : QObject(parent), host_(host), browser_(browser) {}

// Joins the loader first, because the loader's completions capture this and use members that are
// destroyed after the body.
BrowserContents::~BrowserContents() { loader_.joinAll(); }

// With no selection query set, there is no node.
std::optional<SourceListNode> BrowserContents::selectedBaseNode() const {
  return selection_ ? selection_->selectedBaseNode() : std::nullopt;
}

void BrowserContents::waitForLoaders() { loader_.joinAll(); }

// ---- Contents of the selected node

void BrowserContents::updateViewContents(const SourceListNode& node) {
  ImageBrowserController* browser = &browser_;
  // In filmstrip mode with posters shown, the window goes back to the browser segment and the
  // view-mode control is disabled. Otherwise the control is enabled only for a node whose orraId
  // is valid.
  if (host_.inFilmstripMode() && browser->posterDisplayMode()) {
    host_.checkBrowserSegment();
    host_.setViewModeControlEnabled(false);
  } else {
    host_.setViewModeControlEnabled(node.orraId.isValid());
  }
  const QString& kind = node.nodeType;
  if (kind == "Event") {
    // The events library node is loaded and then sent to the browse page. Unlike the projects
    // library, no selected notification is posted here.
    if (node.urlString == "EVENTS LIBRARY") {
      browser->empty();
      loadNode(node);
      host_.switchToTabWithIdentifier(MainWindowPages::kBrowsePage);
      return;
    }
    // An event id of 0 or below returns before the browser is emptied, so the previous node's
    // contents stay shown and nothing is loaded.
    if (node.orraId.toInt() <= 0) return;
    // Emptied at once: media actions never act on what the last node showed.
    browser->empty();
    loadNode(node);
  } else if (kind == "Project") {
    // Projects are emptied before the id check, unlike events, so a project with an id of 0 or
    // below leaves the browser empty.
    browser->empty();
    if (node.urlString == "PROJECTS LIBRARY") {
      systemLog("updateViewContents For PROJECTS_FOLDER\n");
      loadNode(node);
      NotificationCenter::defaultCenter().post(KestraniImageBrowserSelectedNotification);
      host_.switchToTabWithIdentifier(MainWindowPages::kBrowsePage);
      return;
    }
    if (node.orraId.toInt() <= 0) return;
    loadNode(node);
  } else {
    // Any other kind, such as a device or import node, only empties the browser here; nothing is
    // loaded.
    browser->empty();
    systemLog("updateViewContents For Devices/Importing %s  %s\n", qPrintable(node.urlString), qPrintable(node.title));
    // A device or import node shows its import candidates
    // (updateViewContentsForDevice of the device import).
  }
}

// Each load takes a fresh ticket from the browser, and any earlier ticket stops being current. The
// ticket is checked twice: on the worker before the store is read, and again in showLoaded.
void BrowserContents::loadNode(const SourceListNode& node) {
  ImageBrowserController* browser = &browser_;
  const quint64 ticket = browser->beginLoad();
  // The hook is copied so the worker never reads the member, which setLoadHook may reassign on the
  // main thread.
  auto hook = loadHook_;
  loader_.run<Loaded>(
      this,
      [browser, ticket, node, hook] {
        if (hook) hook(node);
        Loaded loaded;
        loaded.ticket = ticket;
        // A load that a newer selection made obsolete before it started skips the store read and
        // comes back marked dropped.
        if (!browser->isCurrent(ticket)) {
          loaded.dropped = true;
          return loaded;
        }
        loaded.contents = BrowserContentsModel::forNode(node);
        return loaded;
      },
      [this](Loaded loaded) { showLoaded(std::move(loaded)); });
}

// The worker returns an empty set for an obsolete ticket. markOffline checks the ticket again on
// the main thread before marking anything.
void BrowserContents::checkOffline(quint64 ticket, const MediaList& media, std::shared_ptr<OrraEvent> event) {
  ImageBrowserController* browser = &browser_;
  loader_.run<QSet<const OrraMedia*>>(
      this,
      [browser, ticket, media, event] {
        if (!browser->isCurrent(ticket)) return QSet<const OrraMedia*>();
        return ImageBrowserModel::offlineMedia(media);
      },
      [browser, ticket](QSet<const OrraMedia*> offline) { browser->markOffline(ticket, offline); });
}

void BrowserContents::showLoaded(Loaded loaded) {
  ImageBrowserController* browser = &browser_;
  // Stale loads are dropped here whether the worker saw it first (dropped) or the selection
  // changed while it read.
  if (loaded.dropped || !browser->isCurrent(loaded.ticket)) {
    systemLog("updateViewContents: a load made obsolete by a newer selection is dropped\n");
    return;
  }
  BrowserContentsModel::NodeContents& contents = loaded.contents;
  // Poster contents fill the browser in poster display. They switch no tab and start no offline
  // check. With no items, the browser stays as empty() left it.
  if (contents.posters) {
    if (contents.summary) host_.setCachedSummary(*contents.summary);
    if (!contents.items.isEmpty()) browser->updateDatasource(loaded.ticket, std::move(contents.items), true);
    return;
  }
  const bool filmstrip = host_.inFilmstripMode();
  // In filmstrip mode, the node's media go to the host for the filmstrip page. If a movie is among
  // them, the filmstrip page is shown, and the browser is filled only if the view has since left
  // filmstrip mode.
  if (filmstrip && contents.list) {
    host_.setMediaItems(*contents.list);
    if (contents.anyMovie) {
      host_.switchToTabWithIdentifier(MainWindowPages::kFilmstripPage);
      // Filmstrips still being made, or failed: the sheet says so, and the
      // media are shown in the browser behind it.
      if (host_.inFilmstripMode()) return;
    }
  }
  // filmstrip was read before the tab switch above. This branch applies when filmstrip mode was
  // on, no movie was found, and posters are not shown.
  if (filmstrip && !contents.anyMovie && !browser->posterDisplayMode()) {
    // Back to the browser before the alert: a load that comes in under the
    // alert's own event loop (the same node selected again) finds the
    // browser mode and asks nothing more.
    host_.checkBrowserSegment();
    AlertRequest request;
    request.style = AlertRequest::Style::Informational;
    request.message = loc("filmstripModeNotAvailable");
    request.informativeText = loc("filmstripModeNotAvailable");
    AlertPresenter::present(request);
  }
  // The alert's own event loop may have let a newer selection in.
  if (!browser->isCurrent(loaded.ticket)) return;
  // Media contents always fill the browser in non-poster display and switch to the browse page.
  // The offline check runs over the node's list, or over an empty list when the contents have
  // none.
  browser->updateDatasource(loaded.ticket, std::move(contents.items), false);
  host_.switchToTabWithIdentifier(MainWindowPages::kBrowsePage);
  checkOffline(loaded.ticket, contents.list.value_or(MediaList()), contents.event);
}

// ---- Search

void BrowserContents::setupSearchField(QLineEdit* field) {
  searchField_ = field;
  // The menu is parented to the field, so it is deleted with the field.
  searchMenu_ = new QMenu(field);
  searchMenu_->setObjectName(QStringLiteral("Search Menu"));
  struct Category {
    int tag;
    const char* titleKey;
    QStyle::StandardPixmap image;
  };
  const Category categories[] = {{kSearchCategoryAll, "labelSearchAll", QStyle::SP_FileDialogContentsView},
                                 {kSearchCategoryText, "labelSearchText", QStyle::SP_FileDialogDetailedView},
                                 {kSearchCategoryDate, "labelSearchDate", QStyle::SP_FileDialogInfoView}};
  for (const Category& c : categories) {
    QAction* item = searchMenu_->addAction(field->style()->standardIcon(c.image), loc(c.titleKey));
    item->setCheckable(true);
    // Only the All category starts checked, matching searchCategory_ set below.
    item->setChecked(c.tag == kSearchCategoryAll);
    // The tag stored in the action's data is how setSearchCategoryFrom finds the item and sets the
    // check marks.
    item->setData(c.tag);
    connect(item, &QAction::triggered, this, [this, tag = c.tag] { setSearchCategoryFrom(tag); });
    categoryItems_.append(item);
  }
  QAction* menuButton = field->addAction(field->style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                         QLineEdit::LeadingPosition);
  menuButton->setObjectName(QStringLiteral("searchCategoryButton"));
  // The leading button pops the category menu at the field's bottom-left corner, in global
  // coordinates.
  connect(menuButton, &QAction::triggered, this,
          [this] { searchMenu_->popup(searchField_->mapToGlobal(QPoint(0, searchField_->height()))); });
  searchCategory_ = kSearchCategoryAll;
  field->setPlaceholderText(loc("labelSearch"));
  field->setToolTip(loc("labelSearchTooltip"));
  // Every text change runs updateFilter, which decides from the text whether anything needs to
  // happen.
  connect(field, &QLineEdit::textChanged, this, [this] { updateFilter(); });
}

void BrowserContents::setSearchCategoryFrom(int tag) {
  const int previous = searchCategory_;
  searchCategory_ = tag;
  QAction* chosen = nullptr;
  for (QAction* item : categoryItems_) {
    // With duplicate tags the last matching item wins. An unknown tag leaves chosen null and the
    // placeholder unchanged.
    if (item->data().toInt() == tag) chosen = item;
  }
  if (chosen && searchField_) searchField_->setPlaceholderText(chosen->text());
  // Check marks move only for the three known tags. An unknown tag still becomes searchCategory_
  // but leaves the previous mark shown.
  if (tag == kSearchCategoryAll || tag == kSearchCategoryText || tag == kSearchCategoryDate) {
    for (QAction* item : categoryItems_) item->setChecked(item->data().toInt() == tag);
  }
  if (searchField_) {
    if (tag == kSearchCategoryText) searchField_->setPlaceholderText(loc("labelSearchText"));
    // Only the Date category sets this tooltip. Choosing another category later does not touch the
    // tooltip.
    if (tag == kSearchCategoryDate)
      searchField_->setToolTip(QStringLiteral("Date Search : e.g. 3/04/2009 or 1st Jan 08 to 23rd Aug 09"));
  }
  // Choosing the current category again does not rerun the filter.
  if (searchCategory_ != previous) updateFilter();
}

void BrowserContents::search() {
  if (searchField_) searchField_->setFocus(Qt::ShortcutFocusReason);
}

// Does nothing until setupSearchField has given it a field.
void BrowserContents::updateFilter() {
  if (!searchField_) return;
  ImageBrowserController* browser = &browser_;
  const QString text = searchField_->text();
  const BrowserContentsModel::SearchStep step = BrowserContentsModel::searchStep(text);
  switch (step) {
    // BrowserContentsModel::searchStep classifies the text. Keep means nothing changes in the
    // browser.
    case BrowserContentsModel::SearchStep::Keep:
      return;
    case BrowserContentsModel::SearchStep::Cleared:
    case BrowserContentsModel::SearchStep::Empty:
      // The Date category keeps its own placeholder when the text empties.
      if (searchCategory_ == kSearchCategoryAll || searchCategory_ == kSearchCategoryText)
        searchField_->setPlaceholderText(loc("labelSearch"));
      // A cleared search gives back what the selected node shows, as
      // selecting it again would: an empty browser would say the node is empty.
      if (step == BrowserContentsModel::SearchStep::Cleared && selectedBaseNode()) {
        host_.changeItemView();
        return;
      }
      // Without a selected node, or when the step is Empty rather than Cleared, the browser is
      // given an empty list in non-poster display.
      browser->addMedia(MediaList(), false);
      return;
    case BrowserContentsModel::SearchStep::Search:
      break;
  }
  std::optional<BrowserContentsModel::Search> search =
      BrowserContentsModel::search(searchCategory_, selectedBaseNode(), text);
  systemLog(" searchString %s category %d predicate <%s> \n", qPrintable(text), searchCategory_,
            search ? qPrintable(search->predicate.predicateFormat()) : "");
  // Text that builds no search leaves the browser as it is. The ticket is only taken after this,
  // so current loads stay valid.
  if (!search) return;
  const quint64 ticket = browser->beginLoad();
  // A snapshot of the corpus is taken, so a mediaCacheUpdate finishing mid-search does not change
  // what this search runs over.
  const MediaList corpus = allMedia_;
  loader_.run<Loaded>(
      this,
      [browser, ticket, corpus, search = *search] {
        Loaded loaded;
        loaded.ticket = ticket;
        if (!browser->isCurrent(ticket)) {
          loaded.dropped = true;
          return loaded;
        }
        // The found media are kept in list so the completion can run the offline check over
        // exactly what is shown.
        loaded.contents.list = BrowserContentsModel::found(search, corpus);
        loaded.contents.items = ImageBrowserModel::prepareItems(*loaded.contents.list, false, false);
        return loaded;
      },
      [this](Loaded loaded) {
        ImageBrowserController* browser = &browser_;
        if (loaded.dropped || !browser->isCurrent(loaded.ticket)) return;
        browser->updateDatasource(loaded.ticket, std::move(loaded.contents.items), false);
        // Search results go through no event, so the offline check is given nullptr.
        checkOffline(loaded.ticket, loaded.contents.list.value_or(MediaList()), nullptr);
      });
}

void BrowserContents::mediaCacheUpdate() {
  // Each reload takes a new ticket, and only the latest reload's result is kept. For example, if
  // reload 1 finishes after reload 2, corpusTicket_ is already 2, so reload 1's list is discarded.
  const quint64 ticket = ++corpusTicket_;
  loader_.run<MediaList>(
      this, [] { return OrraMedia::allObjects(); },
      [this, ticket](MediaList all) {
        if (ticket == corpusTicket_) allMedia_ = std::move(all);
      });
}

// ---- The media the user acts on

std::optional<BrowserContents::MediaList> BrowserContents::mediaItems() const {
  ImageBrowserController* browser = &browser_;
  // In poster view, the media are those posterSelectionChanged loaded. They are returned only if
  // the first selected item is the poster they were loaded for. While that load runs, posterMedia_
  // is reset, so nullopt is returned.
  if (browser->posterDisplayMode()) {
    std::optional<MediaList> selected = browser->itemsSelectedInImageBrowser();
    if (!selected || selected->isEmpty()) return std::nullopt;
    if (posterMediaFor_ != selected->first().get()) return std::nullopt;
    return posterMedia_;
  }
  // In filmstrip mode without a page, the result is an empty list rather than nullopt. The actions
  // return early on either.
  if (host_.inFilmstripMode()) return filmstrips_ ? filmstrips_->chosenItems() : MediaList();
  // The user's own selection, read from the browser itself: no later
  // report (a load, an import, the filmstrip) can stand in for it.
  QList<int> rows;
  for (const QModelIndex& index : browser->view()->selectionModel()->selectedIndexes()) rows.append(index.row());
  // With no rows selected, the result is every item shown.
  if (rows.isEmpty()) return browser->allItemsInImageBrowser();
  return browser->selectedOrraMediaItems(rows);
}

void BrowserContents::posterSelectionChanged() {
  ImageBrowserController* browser = &browser_;
  // Only poster display tracks a poster's media. The same poster selected again starts no new
  // load.
  if (!browser->posterDisplayMode()) return;
  std::optional<MediaList> selected = browser->itemsSelectedInImageBrowser();
  if (!selected || selected->isEmpty()) return;
  auto poster = std::dynamic_pointer_cast<OrraMediaPoster>(selected->first());
  if (!poster || poster.get() == posterMediaFor_) return;
  posterMediaFor_ = poster.get();
  // This is cleared at once, so mediaItems answers nothing rather than the previous poster's media
  // while the new ones load.
  posterMedia_.reset();
  loader_.run<std::optional<MediaList>>(
      this,
      [poster]() -> std::optional<MediaList> {
        // forEvent picks which store forId is looked up in. A missing record gives nullopt.
        const int key = poster->forId.toInt();
        if (poster->forEvent) {
          if (auto event = OrraEvent::findByPK(key)) return event->medialist();
        } else if (auto project = OrraProject::findByPK(key)) {
          return project->medialist();
        }
        return std::nullopt;
      },
      [this, poster](std::optional<MediaList> list) {
        // The completion holds the poster's shared_ptr, so its address cannot be reused by another
        // object before this identity check. A result for a poster no longer first selected is
        // discarded.
        if (posterMediaFor_ == poster.get()) posterMedia_ = std::move(list);
      });
}

// ---- Media actions

bool BrowserContents::performMediaAction(const QString& action) {
  // Action names map to member functions. The first name equal to action runs and gives true. For
  // example, "deleteMedia:" runs deleteMedia, while "setAsPoster:" is not listed and gives false.
  static const QList<std::pair<QString, void (BrowserContents::*)()>> actions = {
      {QStringLiteral("openSelectedURLs:"), &BrowserContents::openSelectedURLs},
      {QStringLiteral("revealInFinder:"), &BrowserContents::revealInFinder},
      {QStringLiteral("deleteMedia:"), &BrowserContents::deleteMedia},
      {QStringLiteral("sendToSolvane:"), &BrowserContents::sendToSolvane},
      {QStringLiteral("sendToQuintara:"), &BrowserContents::sendToQuintara},
      {QStringLiteral("sendToIMovie:"), &BrowserContents::sendToIMovie},
      {QStringLiteral("sendToEditor:"), &BrowserContents::sendToEditor},
  };
  for (const auto& [name, run] : actions) {
    if (name != action) continue;
    (this->*run)();
    return true;
  }
  return false;
}

std::optional<SourceListNode> BrowserContents::eventOrProjectNode() const {
  std::optional<SourceListNode> node = selectedBaseNode();
  // Only event and project nodes qualify. Send-to editor and iMovie do nothing for any other node.
  if (node && (node->nodeType == "Event" || node->nodeType == "Project")) return node;
  return std::nullopt;
}

void BrowserContents::openSelectedURLs() {
  std::optional<MediaList> media = mediaItems();
  // The media are read now, on the main thread. The worker gets a copy, and its int result only
  // fits the loader's result type.
  if (!media || media->isEmpty()) return;
  loader_.run<int>(
      this, [media] { MediaManager::sharedMediaManager().openSelectedURLs(*media); return 0; }, [](int) {});
}

void BrowserContents::revealInFinder() {
  std::optional<MediaList> media = mediaItems();
  // An absent or empty media list starts no work.
  if (!media || media->isEmpty()) return;
  // An offline media's panel is shown here, on the main thread.
  loader_.run<ServiceOutcome>(
      this, [media] { return MediaManager::sharedMediaManager().revealInFinder(*media); },
      [](ServiceOutcome outcome) { Alerts::present(outcome); });
}

void BrowserContents::setAsPoster() {
  std::optional<MediaList> media = mediaItems();
  if (!media || media->isEmpty()) return;
  // The node is read at the moment of the action, so a later change of selection does not change
  // the target.
  SourceListSelection::Node node = managerNode(selectedBaseNode());
  loader_.run<int>(
      this, [media, node] { MediaManager::sharedMediaManager().setAsPoster(*media, node); return 0; }, [](int) {});
}

void BrowserContents::deleteMedia() {
  std::optional<MediaList> media = mediaItems();
  if (!media || media->isEmpty()) return;
  SourceListSelection::Node node = managerNode(selectedBaseNode());
  // Asked here, on the main thread, before any work starts.
  std::optional<AlertRequest> question = MediaManager::deleteMediaQuestion(*media, node);
  // No question, or any answer but the first button, cancels before any worker starts.
  if (!question || AlertPresenter::present(*question).buttonIndex != 0) return;
  loader_.run<bool>(
      this, [media, node] { return MediaManager::sharedMediaManager().deleteMedia(*media, node); },
      [this](bool deleted) {
        // Only a successful delete reloads the view.
        if (deleted) host_.changeItemView();
      });
}

void BrowserContents::runSend(const QString& action, const QString& title) {
  std::optional<MediaList> media = mediaItems();
  if (!media || media->isEmpty()) return;
  // The hook is copied on the main thread, as in loadNode.
  SendHook hook = sendHook_;
  // The work answers what to tell; the user is told here, on the main thread.
  loader_.run<ServiceOutcome>(
      this,
      [action, title, media = *media, hook] {
        // Holding gSendLock makes concurrent sends run one after another.
        std::lock_guard guard(gSendLock);
        if (hook) {
          hook(action, title, media);
          return ServiceOutcome::nothing();
        }
        ExportManager& exports = ExportManager::sharedExportManager();
        if (action == "sendToEditor:") return exports.sendToEditor(title, media);
        if (action == "sendToIMovie:") return exports.sendToIMovie(title, media);
        if (action == "sendToQuintara:") return exports.sendToQuintara(media);
        if (action == "sendToSolvane:") return exports.sendToSolvane(media);
        // An action name none of these branches knows sends nothing.
        return ServiceOutcome::nothing();
      },
      [](ServiceOutcome outcome) { Alerts::present(outcome); });
}

void BrowserContents::sendToEditor() {
  // The node's title is passed as the title for the editor export.
  if (auto node = eventOrProjectNode()) runSend("sendToEditor:", node->title);
}

void BrowserContents::sendToIMovie() {
  if (auto node = eventOrProjectNode()) runSend("sendToIMovie:", node->title);
}

// Quintara and Solvane take no title, so an empty string is passed and no node is required.
void BrowserContents::sendToQuintara() { runSend("sendToQuintara:", QString()); }

void BrowserContents::sendToSolvane() { runSend("sendToSolvane:", QString()); }

// ---- Task indicator

void BrowserContents::taskUpdate(const Notification& notification) {
  const QVariantMap& info = notification.userInfo;
  const int type = info.value(kTaskTypeKey).toInt();
  // Only filmstrip and batch-import updates that carry an update key move the indicator.
  if ((type != TaskActivityTypeFilmstrip && type != TaskActivityTypeBatchImport) || !info.contains(kTaskUpdateKey))
    return;
  TaskActivityController& tasks = TaskActivityController::sharedTaskActivityController();
  // The end of one row is not the end of the others: the indicator clears
  // when no row runs any more (the list has dropped or marked ended rows
  // before this, queued, handler runs).
  const bool stillRunning =
      tasks.isTaskRunning(TaskActivityTypeFilmstrip) || tasks.isTaskRunning(TaskActivityTypeBatchImport);
  switch (info.value(kTaskUpdateKey).toInt()) {
    case TaskUpdateCompleted:
    case TaskUpdateFailed:
      // A failed row stays listed, its error text behind its button.
      host_.showTaskActivity(stillRunning, stillRunning || !tasks.tasks().isEmpty() ||
                                               info.value(kTaskUpdateKey).toInt() == TaskUpdateFailed);
      break;
    case TaskUpdateRunning:
      host_.showTaskActivity(true, true);
      // A running task started at startup also puts up the progress sheet. Other update values
      // change nothing.
      if (info.value(kForStartupKey).toBool()) host_.showProgressSheet(loc("filmstripModeStartupGenerating"));
      break;
    default:
      break;
  }
}
