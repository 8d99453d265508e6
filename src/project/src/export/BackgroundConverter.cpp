// The converter companion's role: queued clips converted to M2TS by our own conversion job as a background job.
#include "src/project/src/export/BackgroundConverter.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

#include "platform/foundation/SystemLog.h"
#include "src/project/src/files/FileCopier.h"
#include "videotools/api/VDFactory.h"
#include "videotools/api/VideoConverter.h"
#include "videotools/core/VDException.h"
#include "videotools/core/VDLogger.h"

// Joining the loader's jobs here keeps a running run() from touching the lock or lists after they
// are gone.
BackgroundConverter::~BackgroundConverter() { loader_.joinAll(); }

void BackgroundConverter::setOutputLocation(const QString& folder) {
  std::lock_guard guard(lock_);
  output_ = folder;
}

void BackgroundConverter::setSoundAlert(bool on) {
  std::lock_guard guard(lock_);
  soundAlert_ = on;
}

void BackgroundConverter::setPopupAlert(bool on) {
  std::lock_guard guard(lock_);
  popupAlert_ = on;
}

QString BackgroundConverter::add(const QString& path) {
  std::lock_guard guard(lock_);
  // A file offered during a run is refused, not kept for the next run.
  if (busy_) return QStringLiteral("Busy");
  // A missing path or a folder answers "Not Found" and leaves the queue as it was.
  if (!QFileInfo(path).isFile()) return QStringLiteral("Not Found");
  queue_ << path;
  return QStringLiteral("Success");
}

void BackgroundConverter::convert() {
  std::unique_lock guard(lock_);
  // With nothing queued no job starts and busy_ stays false, so waitUntilIdle returns at once.
  if (busy_ || queue_.isEmpty()) return;
  busy_ = true;
  // Moving the queue out empties it for the next adds; the clear makes sure the moved-from list is
  // empty.
  QStringList files = std::move(queue_);
  queue_.clear();
  QString folder = output_;
  // The job gets its own copies of the folder and files, so it needs the lock only when it records
  // results, and add can answer "Busy" meanwhile.
  guard.unlock();
  loader_.run([this, folder, files] { run(folder, files); });
}

void BackgroundConverter::waitUntilIdle() {
  std::unique_lock guard(lock_);
  // The predicate also covers a run that ended before the wait began.
  idle_.wait(guard, [this] { return !busy_; });
}

QStringList BackgroundConverter::converted() const {
  std::lock_guard guard(lock_);
  return converted_;
}

QStringList BackgroundConverter::failed() const {
  std::lock_guard guard(lock_);
  return failed_;
}

void BackgroundConverter::run(const QString& folder, const QStringList& files) {
  QStringList done, failed;
  for (const QString& file : files) {
    // The job writes its two stream files beside the clip; files of the user's
    // that already carry those names are never replaced.
    const QStringList intermediates{file + ".mpv", file + ".mpa", file + ".lpcm"};
    bool clash = false;
    for (const QString& name : intermediates) clash = clash || QFileInfo::exists(name);
    // The output name is chosen when the file's turn comes: "clip.MTS" becomes "clip.m2ts", or
    // "clip_2.m2ts" when that exists.
    const QString target = folder + '/' + FileCopier::uniqueName(folder, QFileInfo(file).completeBaseName() + ".m2ts");
    if (clash) {
      systemLog("Conversion of <%s> refused: its stream files exist already\n", qPrintable(file));
      failed << file;
      continue;
    }
    std::unique_ptr<VDLogger> logger(createStringLogger(1000));
    try {
      VideoConverter job(QFile::encodeName(file).constData(), QFile::encodeName(target).constData(), logger.get());
      job.convert();
      done << target;
      systemLog("Converted <%s> to <%s>\n", qPrintable(file), qPrintable(target));
    } catch (const VDException& e) {
      systemLog("Conversion of <%s> failed: %s\n", qPrintable(file), e.getText());
      failed << file;
    }
    // Removed after success and failure alike; they were absent before the job, so only files it
    // made go.
    for (const QString& name : intermediates) QFile::remove(name);
  }
  // The whole run's results replace the previous run's under the lock, then busy_ is cleared and
  // every waiter woken.
  std::lock_guard guard(lock_);
  systemLog("Conversion finished: %lld converted, %lld failed%s%s\n", static_cast<long long>(done.size()),
            static_cast<long long>(failed.size()), soundAlert_ ? " (sound)" : "", popupAlert_ ? " (popup)" : "");
  converted_ = done;
  failed_ = failed;
  busy_ = false;
  idle_.notify_all();
}
