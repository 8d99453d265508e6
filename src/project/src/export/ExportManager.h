#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "src/project/src/records/OrraMedia.h"
#include "src/project/src/base/ServiceOutcome.h"
#include "src/project/src/base/SolvaneApplication.h"

// Hands media the user is acting on to other applications: copies into a
// folder of the consumer editor (<videos folder>/<title>) or of the video
// editor (<AssetsBaseDirectory>/<title>), with AVCHD clips converted there by
// the converter companion; the clips to the converter alone (into
// SolvaneExportDirectory); or the movies as launch arguments of the second
// companion, an executable named by the user default QuintaraApplicationPath
// or found on PATH. Each send answers what the user is to be told (an alert's
// key; offline media: the target's error panel) and shows nothing itself: the
// window presents it. Runs on a worker; nothing here waits on a companion or
// on the main thread.
class ExportManager {
 public:
  using MediaList = QList<std::shared_ptr<OrraMedia>>;

  // A title used as a folder name stays below this many UTF-8 bytes.
  static constexpr int kMaxFolderNameBytes = 200;

  static ExportManager& sharedExportManager();
  // Finds the companions: our own conversion job as the converter, the
  // second companion's executable.
  ExportManager();

  [[nodiscard]] ServiceOutcome sendToIMovie(const QString& title, const MediaList& media);
  [[nodiscard]] ServiceOutcome sendToEditor(const QString& title, const MediaList& media);
  [[nodiscard]] ServiceOutcome sendToSolvane(const MediaList& media);
  [[nodiscard]] ServiceOutcome sendToQuintara(const MediaList& media);

  // The executable named by the user default QuintaraApplicationPath when it
  // is one, else name (or its lower-case form) found on PATH; empty when none.
  static QString getApplicationPath(const QString& name);
  // The title as one folder name: no "/", control characters or leading
  // "-", never "", "." or "..", at most kMaxFolderNameBytes bytes.
  static QString safeFolderName(const QString& title);

  // The folder the last copy target created (empty when it made none).
  QString lastDestination() const { return lastDestination_; }
  std::shared_ptr<SolvaneApplication> solvaneApplication() const { return solvaneApplication_; }
  void setSolvaneApplication(std::shared_ptr<SolvaneApplication> converter) { solvaneApplication_ = std::move(converter); }
  QString quintaraAppLocation() const { return quintaraAppLocation_; }
  void setQuintaraAppLocation(const QString& path) { quintaraAppLocation_ = path; }

  // The alerts and error code of the editor folders.
  struct CopyTarget;

 private:
  ServiceOutcome sendToCopyTarget(const CopyTarget& target, const QString& base, const QString& title,
                                  const MediaList& media);
  // Queues the files with the converter and starts it; false when the
  // converter refused one (the Busy alert is then what the user is told).
  bool handToSolvane(const QString& output, const QStringList& files);

  QString quintaraAppLocation_;
  std::shared_ptr<SolvaneApplication> solvaneApplication_;
  QString lastDestination_;
};
