#pragma once

#include <QVariant>

// What the source list asks of the window that holds it: the views its
// actions change. Main thread only.
class SourceListHost {
 public:
  virtual ~SourceListHost() = default;

  virtual bool inFilmstripMode() const = 0;

  // The views the list's actions change.
  virtual void selectStartupView(const QVariant& which) = 0;
  virtual void changeItemView() = 0;
  virtual void setViewModeControlEnabled(bool enabled) = 0;
  // The browser page, in poster mode (after filmstrips are asked for again).
  virtual void showBrowsePage() = 0;
};
