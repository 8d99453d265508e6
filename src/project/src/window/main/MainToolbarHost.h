#pragma once

// What the main window's tool bar asks of its window: the enabling rules of
// its items and the view mode it switches. Main thread.
class MainToolbarHost {
 public:
  virtual bool validateToolbarItem(int tag) const = 0;
  virtual void filmstripMode() = 0;

 protected:
  ~MainToolbarHost() = default;
};
