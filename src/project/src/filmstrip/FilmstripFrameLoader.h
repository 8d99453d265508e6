#pragma once

#include <QImage>
#include <QMap>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "src/project/src/base/BackgroundLoader.h"

// What a filmstrip view knows of a clip's frame files once its folder has been
// read: how many entries count as frames and which file holds each frame key.
struct FilmstripFrameListing {
  // Entries of the folder, temporary names left out.
  int fileCount = 0;
  // Frame key (frame number at the frame's whole second) -> cache key of the
  // file that holds it ("path@modification time"), later frames replacing
  // earlier ones of the same key.
  QMap<qulonglong, QString> frames;
};

// The disk side of the filmstrip view: reading a filmstrip folder and decoding
// its JPEGs through the application's background loader, never on the main
// thread.
class FilmstripFrameLoader {
 public:
  // Names the frame writer uses while a file is being written; a view never
  // counts or reads them.
  static bool isTemporaryName(const QString& fileName);
  // Entries of the folder that are not temporary; 0 when it is missing or no
  // directory.
  static int countFrameFiles(const QString& folder);
  // The key of frame i (from 1) of a clip whose n frames are step ms apart:
  // the frame number at the whole second the frame falls in.
  static qulonglong frameKey(int i, int stepMs, double fps);
  // Frames 1 .. fileCount named "<idText>_<i>.jpg" that exist in the folder.
  static FilmstripFrameListing listFrames(const QString& folder, const QString& idText, int durationMs, double fps);
  // The path inside a cache key.
  static QString pathOfCacheKey(const QString& cacheKey);
  // The picture of a frame file; null when it is missing or cannot be read.
  static QImage decodeFrame(const QString& path);

  // Runs work off the main thread unless cancelled is set by then;
  // deliver(result) runs later on receiver's thread, unless the receiver is
  // gone or cancelled was set meanwhile.
  template <class Result>
  static void run(QObject* receiver, std::shared_ptr<std::atomic<bool>> cancelled, std::function<Result()> work,
                  std::function<void(Result)> deliver) {
    ++inFlight();
    loader().run<std::shared_ptr<Result>>(
        receiver,
        [cancelled, work = std::move(work)]() -> std::shared_ptr<Result> {
          std::shared_ptr<Result> result;
          if (!cancelled->load()) result = std::make_shared<Result>(work());
          --inFlight();
          return result;
        },
        [cancelled, deliver = std::move(deliver)](std::shared_ptr<Result> result) {
          if (result && !cancelled->load()) deliver(std::move(*result));
        });
  }

  // Waits for every read and decode started so far (tests).
  static void waitForLoads();
  // Reads and decodes started and not yet done.
  static int loadsRunning() { return inFlight().load(); }

 private:
  static std::atomic<int>& inFlight();
  // Shared by every view; it lives as long as the process.
  static BackgroundLoader& loader();
};
