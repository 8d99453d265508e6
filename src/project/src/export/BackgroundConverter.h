#pragma once

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <mutex>

#include "src/project/src/base/BackgroundLoader.h"
#include "src/project/src/base/SolvaneApplication.h"

// The converter companion on Linux: our own conversion job (a clip to an
// M2TS file named after it in the output folder) run as one background job,
// one file after the other. While a run is going on, add answers "Busy".
// An output name never replaces a file: a numbered name is chosen.
class BackgroundConverter : public SolvaneApplication {
 public:
  BackgroundConverter() = default;
  // Waits for a running conversion.
  ~BackgroundConverter() override;

  void setOutputLocation(const QString& folder) override;
  void setSoundAlert(bool on) override;
  void setPopupAlert(bool on) override;
  QString add(const QString& path) override;
  void convert() override;

  // Blocks until no conversion runs (tests and quit only).
  void waitUntilIdle();
  // The outputs written and the inputs that failed, by the last run.
  QStringList converted() const;
  QStringList failed() const;

 private:
  void run(const QString& folder, const QStringList& files);

  mutable std::mutex lock_;
  std::condition_variable idle_;
  QString output_;
  QStringList queue_;
  bool busy_ = false;
  bool soundAlert_ = false;
  bool popupAlert_ = false;
  QStringList converted_;
  QStringList failed_;
  // Last, so that its jobs end before the state they use goes.
  BackgroundLoader loader_;
};
