#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/base/BackgroundLoader.h"
#include "src/project/src/models/SourceListNode.h"
#include "src/project/src/window/browser/BrowserContentsHost.h"
#include "src/project/src/window/shared/SelectedNodeQuery.h"

class ImageBrowserController;
class OrraEvent;
class OrraMedia;
class QAction;
class QLineEdit;
class FilmstripPage;
class QMenu;

// What the main window's media area shows for the selected source-list node
// (event or project posters, one event's or project's media, a device's
// candidates), the search field over all media of the library, the media
// the user acts on and the media actions. Owned by the main window, which it
// reaches only as its host; it reads the selected node from the source list; main thread. Every read of the store or the disk runs on a worker thread, and a
// result that a newer selection or search made obsolete is dropped.
class BrowserContents : public QObject {
  Q_OBJECT
 public:
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  // The search field's categories: the menu items' tags.
  static constexpr int kSearchCategoryAll = 3001;
  static constexpr int kSearchCategoryText = 3002;
  static constexpr int kSearchCategoryDate = 3003;

  // The host and the browser the contents fill outlive the contents (the
  // host is usually their parent).
  BrowserContents(BrowserContentsHost& host, ImageBrowserController& browser, QObject* parent);
  ~BrowserContents() override;
  // Where the selected source-list node is read (it outlives the contents); none set means no node.
  void setSelection(const SelectedNodeQuery* selection) { selection_ = selection; }
  // The filmstrip page whose clips are acted on in the filmstrip view (it outlives the contents).
  void setFilmstrips(const FilmstripPage* page) { filmstrips_ = page; }

  void updateViewContents(const SourceListNode& node);

  // ---- Search
  void setupSearchField(QLineEdit* field);
  void setSearchCategoryFrom(int tag);
  void updateFilter();
  void search();
  int searchCategory() const { return searchCategory_; }
  QMenu* searchMenu() const { return searchMenu_; }
  // Reloads the search corpus (all stored media) off the main thread.
  void mediaCacheUpdate();
  const MediaList& allMedia() const { return allMedia_; }

  // ---- The media the user acts on: in poster view, the first selected
  // poster's media (read when it was selected; none until then); in the
  // filmstrip view, the grid's; otherwise the user's selection in the
  // browser, or everything shown when nothing is selected.
  std::optional<MediaList> mediaItems() const;
  void posterSelectionChanged();

  // ---- Media actions (menus, tool bar). Each takes the media and node at
  // once and does its work on a worker thread.
  // By the window's menu action name ("deleteMedia:"); false for none of
  // these (setting the poster is the application's).
  bool performMediaAction(const QString& action);
  void openSelectedURLs();
  void revealInFinder();
  void setAsPoster();
  void deleteMedia();
  void sendToEditor();
  void sendToIMovie();
  void sendToQuintara();
  void sendToSolvane();

  // ---- Task indicator (TaskActivityNotification).
  void taskUpdate(const Notification& notification);

  // Runs on the worker at the start of every node load (tests make one slow).
  void setLoadHook(std::function<void(const SourceListNode&)> hook) { loadHook_ = std::move(hook); }
  // Send-to targets run here instead of the export manager (tests).
  using SendHook = std::function<void(const QString& action, const QString& title, const MediaList& media)>;
  void setSendHook(SendHook hook) { sendHook_ = std::move(hook); }
  void waitForLoaders();

 private:
  struct Loaded;
  void showLoaded(Loaded loaded);
  // What the node shows (BrowserContentsModel), read on the loader.
  void loadNode(const SourceListNode& node);
  // Marks the shown media whose files are missing, off the main thread.
  void checkOffline(quint64 ticket, const MediaList& media, std::shared_ptr<OrraEvent> event);
  void runSend(const QString& action, const QString& title);
  // The selected node as the managers take it.
  std::optional<SourceListNode> eventOrProjectNode() const;

  std::optional<SourceListNode> selectedBaseNode() const;

  BrowserContentsHost& host_;
  ImageBrowserController& browser_;
  const SelectedNodeQuery* selection_ = nullptr;
  const FilmstripPage* filmstrips_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QMenu* searchMenu_ = nullptr;
  QList<QAction*> categoryItems_;
  int searchCategory_ = kSearchCategoryAll;
  MediaList allMedia_;
  quint64 corpusTicket_ = 0;
  // The media of the first selected poster, by the poster's identity.
  const OrraMedia* posterMediaFor_ = nullptr;
  std::optional<MediaList> posterMedia_;
  std::function<void(const SourceListNode&)> loadHook_;
  SendHook sendHook_;
  BackgroundLoader loader_;
};
