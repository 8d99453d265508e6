// The flat C interface's entry points: each refuses handles it did not give
// out (or already took back) and missing arguments, then hands the call to
// the toolkit.
#include "videotools/flat/VDFlatInterface.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "videotools/flat/FlatCalls.h"
#include "videotools/flat/FlatHandles.h"

namespace {

// Last-error texts set by the checks below.
constexpr const char* kInvalidHandle = "Invalid Handle";
constexpr const char* kNoFileName = "No File Name";
constexpr const char* kInvalidArgument = "Invalid Argument";
// Size of each thread's formatting buffer in vdlog, terminating zero included.
constexpr int kLineSize = 20000;

// Any failed lookup, whether null, never given, already destroyed or of another kind, leaves
// "Invalid Handle".
bool live(const void* handle, FlatHandles::Kind kind) {
  if (FlatHandles::has(handle, kind)) return true;
  setLastError(kInvalidHandle);
  return false;
}

bool liveLogger(VDLogger* logger) { return live(logger, FlatHandles::Logger); }

// A logger parameter beside the handle may be null (nothing is logged).
bool loggerOrNull(VDLogger* logger) { return logger == nullptr || liveLogger(logger); }

// Used where a name is required; the length limit is checked later, in the toolkit call.
bool named(const char* name) {
  if (name != nullptr) return true;
  setLastError(kNoFileName);
  return false;
}

bool given(const void* argument) {
  if (argument != nullptr) return true;
  setLastError(kInvalidArgument);
  return false;
}

// Destroys with `destroy` what cannot be recorded, so nothing unknown is handed out.
template <typename Handle, typename Destroy>
Handle* recorded(Handle* made, FlatHandles::Kind kind, Destroy destroy) {
  // A null result already carries its reason from the creating call.
  if (made == nullptr) return nullptr;
  try {
    // The handle must be recorded before the caller sees it, or every later call would refuse it.
    FlatHandles::add(made, kind);
  } catch (const std::bad_alloc&) {
    // Destroyed at once with the matching delete, since no caller will ever receive it.
    destroy(made);
    setLastError("Unknown Exception Caught");
    return nullptr;
  }
  return made;
}

// Null is ignored; a handle that is not live is left alone and named in the last-error text.
template <typename Handle, typename Destroy>
void destroyed(Handle* handle, FlatHandles::Kind kind, Destroy destroy) {
  if (handle == nullptr) return;
  // Removed before it is destroyed, so a second destroy of the same address fails here instead of
  // freeing twice.
  if (!FlatHandles::remove(handle, kind)) {
    setLastError(kInvalidHandle);
    return;
  }
  destroy(handle);
}

int thumbnails(VideoReader* reader, const char* imageName, int width, int height, int interval, int count,
               bool idrMode) {
  // Shared by both thumbnail entry points, which differ only in idrMode.
  if (!live(reader, FlatHandles::Reader) || !named(imageName)) return 0;
  return flat::thumbnails(reader, imageName, width, height, interval, count, idrMode);
}

}  // namespace

extern "C" {

const char* getLibraryVersion(void) { return "22-May-2009 13:00"; }

void shutdownLibrary(void) { flat::shutdown(); }

// Stored for every later decode; values below 1 leave each decoder its own default.
void setDecodeFrameLimit(int32_t frames) { flat::setFrameLimit(frames); }

VDStringLogger* createStringLogger(unsigned int capacity) {
  VDStringLogger* made = flat::newStringLogger(capacity);
  if (made == nullptr) return nullptr;
  // The table is keyed by the base VDLogger address, the one every logger call passes, which may
  // differ from the VDStringLogger address.
  VDLogger* logger = flat::loggerOf(made);
  // The string logger is returned only when recorded; otherwise it is deleted as a VDLogger and
  // null is returned.
  return recorded(logger, FlatHandles::Logger, flat::loggerDelete) ? made : nullptr;
}

const char* loggerGetText(VDLogger* logger) { return liveLogger(logger) ? flat::loggerText(logger) : nullptr; }

int32_t loggerCopyText(VDStringLogger* logger, char* buffer, int32_t size) {
  // Converted to the base address before the lookup, matching how createStringLogger recorded it;
  // a bad handle or missing buffer gives -1, as a buffer too small does.
  if (!liveLogger(flat::loggerOf(logger)) || !given(buffer)) return -1;
  return flat::loggerCopy(logger, buffer, size);
}

void loggerPrintTimers(VDLogger* logger) {
  if (liveLogger(logger)) flat::loggerPrintTimers(logger);
}

void loggerResetTimers(VDLogger* logger) {
  if (liveLogger(logger)) flat::loggerResetTimers(logger);
}

void loggerAbort(VDLogger* logger) {
  if (liveLogger(logger)) flat::loggerAbort(logger);
}

void loggerDestroy(VDLogger* logger) { destroyed(logger, FlatHandles::Logger, flat::loggerDelete); }

void vdlog(VDLogger* logger, const char* format, ...) {
  // A null logger returns quietly, without setting the last-error text.
  if (logger == nullptr || !liveLogger(logger) || !given(format)) return;
  // One buffer per thread, so concurrent callers never overwrite each other's line; a longer line
  // is cut to 19,999 characters.
  static thread_local char line[kLineSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  flat::logLine(logger, line);
}

VideoReader* videoReaderOpen(const char* fileName, VDLogger* logger) {
  // The logger is optional, but a logger that is given must be live.
  if (!named(fileName) || !loggerOrNull(logger)) return nullptr;
  return recorded(flat::openReader(fileName, logger), FlatHandles::Reader, flat::deleteReader);
}

void videoReaderDestroy(VideoReader* reader) { destroyed(reader, FlatHandles::Reader, flat::deleteReader); }

int videoReaderSetSkipDeblock(VideoReader* reader, int skip) {
  if (!live(reader, FlatHandles::Reader)) return 0;
  // Any nonzero value turns skipping on.
  flat::setSkipDeblock(reader, skip != 0);
  return 1;
}

int videoReaderReadInfo(VideoReader* reader, VDVideoInfo* info) {
  if (!live(reader, FlatHandles::Reader) || !given(info)) return 0;
  return flat::readInfo(reader, info);
}

int videoReaderCheckImport(VideoReader* reader) {
  return live(reader, FlatHandles::Reader) ? flat::checkImport(reader) : 0;
}

int videoReaderImport(VideoReader* reader) { return live(reader, FlatHandles::Reader) ? flat::import(reader) : 0; }

int videoReaderExtract(VideoReader* reader, const char* videoFileName, const char* audioFileName) {
  // Both output names are required.
  if (!live(reader, FlatHandles::Reader) || !named(videoFileName) || !named(audioFileName)) return 0;
  return flat::extract(reader, videoFileName, audioFileName);
}

int videoReaderAnalyse(VideoReader* reader) { return live(reader, FlatHandles::Reader) ? flat::analyse(reader) : 0; }

int videoReaderGetThumbnails(VideoReader* reader, const char* imageName, int width, int height, int interval,
                             int count) {
  return thumbnails(reader, imageName, width, height, interval, count, false);
}

int videoReaderGetIdrThumbnails(VideoReader* reader, const char* imageName, int width, int height, int interval,
                                int count) {
  return thumbnails(reader, imageName, width, height, interval, count, true);
}

int videoReaderGetThumbnail(VideoReader* reader, const char* imageName, int width, int height) {
  // An IDR thumbnail with interval 0 and count 1.
  return videoReaderGetIdrThumbnails(reader, imageName, width, height, 0, 1);
}

int videoReaderGetNativeThumbnail(VideoReader* reader, const char* imageName) {
  // The same IDR call, with width 0 and height -1 passed on.
  return videoReaderGetIdrThumbnails(reader, imageName, 0, -1, 0, 1);
}

VideoWriter* videoWriterCreate(const char* outputFileName, VDLogger* logger) {
  if (!named(outputFileName) || !loggerOrNull(logger)) return nullptr;
  return recorded(flat::createWriter(outputFileName, logger), FlatHandles::Writer, flat::deleteWriter);
}

int videoWriterWrite(VideoWriter* writer, const char* videoFileName, const VDCodecInfo* video,
                     const char* audioFileName, const VDCodecInfo* audio) {
  // The video file and its description are required.
  if (!live(writer, FlatHandles::Writer) || !named(videoFileName) || !given(video)) return 0;
  // Audio is optional, but a named audio file needs its description.
  if (audioFileName != nullptr && !given(audio)) return 0;
  return flat::write(writer, videoFileName, video, audioFileName, audio);
}

void videoWriterDestroy(VideoWriter* writer) { destroyed(writer, FlatHandles::Writer, flat::deleteWriter); }

VideoConverter* videoConverterCreate(const char* inputFileName, const char* outputFileName, VDLogger* logger) {
  // Both names are required, the logger optional.
  if (!named(inputFileName) || !named(outputFileName) || !loggerOrNull(logger)) return nullptr;
  return recorded(flat::createConverter(inputFileName, outputFileName, logger), FlatHandles::Converter,
                  flat::deleteConverter);
}

int videoConverterConvert(VideoConverter* converter) {
  return live(converter, FlatHandles::Converter) ? flat::convert(converter) : 0;
}

void videoConverterDestroy(VideoConverter* converter) {
  destroyed(converter, FlatHandles::Converter, flat::deleteConverter);
}

int decodeToYUV(const char* inputFileName, const char* outputFileName, VDLogger* logger) {
  if (!named(inputFileName) || !named(outputFileName) || !loggerOrNull(logger)) return 0;
  // The toolkit decoder; the reference one below takes the same arguments and the same frame
  // limit.
  return flat::decodeWithToolkit(inputFileName, outputFileName, logger);
}

int referenceDecodeToYUV(const char* inputFileName, const char* outputFileName, VDLogger* logger) {
  if (!named(inputFileName) || !named(outputFileName) || !loggerOrNull(logger)) return 0;
  return flat::decodeWithReference(inputFileName, outputFileName, logger);
}

int normaliseQuickTime(const char* fileName, double fps, VDLogger* logger) {
  if (!named(fileName) || !loggerOrNull(logger)) return 0;
  return flat::normalise(fileName, fps, logger);
}

void runDecoderComparisonTest(const char* clipName, const char* referenceInput, const char* referenceOutput,
                              VDLogger* logger) {
  // Nothing is returned: failures show only in the last-error text.
  if (!named(clipName) || !named(referenceInput) || !named(referenceOutput) || !loggerOrNull(logger)) return;
  flat::decoderComparison(clipName, referenceInput, referenceOutput, logger);
}

VideoFormatHandlerRef* formatHandlerCreateBDMV(const char* root, VDLogger* logger) {
  if (!named(root) || !loggerOrNull(logger)) return nullptr;
  // A handler that cannot be recorded is released as by flat::discDelete.
  return recorded(flat::createDiscHandler(false, root, logger), FlatHandles::DiscHandler, flat::discDelete);
}

VideoFormatHandlerRef* formatHandlerCreateBDAV(const char* root, VDLogger* logger) {
  if (!named(root) || !loggerOrNull(logger)) return nullptr;
  return recorded(flat::createDiscHandler(true, root, logger), FlatHandles::DiscHandler, flat::discDelete);
}

int formatHandlerReadInfo(VideoFormatHandlerRef* handle) {
  return live(handle, FlatHandles::DiscHandler) ? flat::discReadInfo(handle) : 0;
}

int formatHandlerWriteInfo(VideoFormatHandlerRef* handle) {
  return live(handle, FlatHandles::DiscHandler) ? flat::discWriteInfo(handle) : 0;
}

int formatHandlerSetRoot(VideoFormatHandlerRef* handle, const char* root) {
  if (!live(handle, FlatHandles::DiscHandler) || !named(root)) return 0;
  return flat::discSetRoot(handle, root);
}

int formatHandlerAddClip(VideoFormatHandlerRef* handle, const char* clipPath, int move) {
  if (!live(handle, FlatHandles::DiscHandler) || !named(clipPath)) return 0;
  // Any nonzero move value is passed on as true.
  return flat::discAddClip(handle, clipPath, move != 0);
}

void formatHandlerDelete(VideoFormatHandlerRef* handle) {
  // Both destroy entry points take the handle out of the table first; they differ only in the
  // release function they call.
  destroyed(handle, FlatHandles::DiscHandler, flat::discDelete);
}

void destroyFormatHandler(VideoFormatHandlerRef* handle) {
  destroyed(handle, FlatHandles::DiscHandler, flat::discDestroy);
}

}  // extern "C"
