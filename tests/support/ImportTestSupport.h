#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/cocoa/NotificationCenter.h"
#include "src/project/src/records/OrraEvent.h"
#include "src/project/src/records/OrraMedia.h"
#include "support/LibraryTestSupport.h"

class OrraDevice;

namespace importtest {

// Records every notification posted while it lives, from any thread.
class Recorder {
 public:
  Recorder();
  ~Recorder();
  int count(const QString& name) const;
  QVariantMap last(const QString& name) const;
  std::vector<QVariantMap> all(const QString& name) const;

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<QString, QVariantMap>> seen_;
  NotificationCenter::Token token_;
};

// Width and height from a JPEG's frame header; an empty size when the file is no JPEG.
QSize jpegSize(const QString& path);

// A library with a scratch folder, the import defaults off.
class ImportTest : public LibraryTest {
 protected:
  void SetUp() override;
  QString scratch() const { return base() + "/Scratch"; }
  // Runs a gathering and answers its candidates (none when it found none).
  QList<std::shared_ptr<OrraMedia>> gather(const QStringList& paths, const std::shared_ptr<OrraDevice>& device,
                                           bool batch = false);
  // Runs an import and answers the new events.
  QList<std::shared_ptr<OrraEvent>> import(const QList<std::shared_ptr<OrraMedia>>& media, const QString& name,
                                           bool copy, bool device);
  // Every media row of the library names a file that exists, has the
  // recorded size and equals a file of that title below source; every
  // media belongs to an event. Unless afterCrash, each poster lies in the
  // thumbnail cache and no partial copy is left in the library (a killed
  // import leaves its part, which is never a media).
  void expectLibraryMatches(const QString& source, bool afterCrash = false);
};

}  // namespace importtest
