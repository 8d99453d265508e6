#pragma once

#include <QHash>
#include <QToolBar>
#include <functional>

class MainToolbarHost;
class QAction;
class QMainWindow;
class QTimer;

// The main window's tool bar: one action per item, told apart by its tag,
// enabled by its host's tool-bar rules. The items whose actions later
// changes bring take their handlers through setHandler; until then they log.
class MainToolbar : public QToolBar {
  Q_OBJECT
 public:
  enum Tag {
    kFilmstripTag = 2003,     // filmstrip view of the node's movies
    kSendToEditorTag = 2004,  // the node's movies to the generic editor
    kRenameNodeTag = 2005,    // the selected event or project
    kRemoveNodeTag = 2006,
    kFilmstripsTag = 4001,    // generate the event's filmstrips
    kTaskActivityTag = 1009,  // the task activity window
  };

  // Builds the items and adds the tool bar to the window (owned by it); the
  // host (usually the window) outlives it.
  static MainToolbar* build(QMainWindow* window, MainToolbarHost& host);

  QAction* item(int tag) const { return items_.value(tag); }
  QList<int> tags() const { return order_; }
  void setHandler(int tag, std::function<void()> handler);
  // Enables each item by the window's rules; also runs on a short timer, as
  // tool bars re-check their items while the window is up.
  void validate();

 private:
  MainToolbar(QMainWindow* window, MainToolbarHost& host);
  void add(int tag, const char* labelKey, const QIcon& icon);

  MainToolbarHost& host_;
  QHash<int, QAction*> items_;
  QHash<int, std::function<void()>> handlers_;
  QList<int> order_;
  QTimer* validation_ = nullptr;
};
