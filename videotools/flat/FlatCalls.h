#pragma once

#include <cstdint>

class VDLogger;
class VDStringLogger;
class VideoReader;
class VideoWriter;
class VideoConverter;
class VideoFormatHandlerRef;
struct VDCodecInfo;
struct VDVideoInfo;

// The toolkit's side of the flat interface: the work behind each C entry
// point, once its handles and arguments are known to be good. Kept apart from
// the C declarations because several toolkit functions share their names.
// Functions returning int give 1, or 0 with the reason in the last-error
// text; none lets an exception out.
namespace flat {

// Releases the named-lock table.
void shutdown();

VDStringLogger* newStringLogger(unsigned int capacity);
VDLogger* loggerOf(VDStringLogger* logger);
const char* loggerText(VDLogger* logger);
// -1 when the text and its zero do not fit in size bytes.
int32_t loggerCopy(VDStringLogger* logger, char* buffer, int32_t size);
void loggerPrintTimers(VDLogger* logger);
void loggerResetTimers(VDLogger* logger);
void loggerAbort(VDLogger* logger);
void loggerDelete(VDLogger* logger);
// Logs the line as it stands.
void logLine(VDLogger* logger, const char* line);

VideoReader* openReader(const char* fileName, VDLogger* logger);
void deleteReader(VideoReader* reader);
void setSkipDeblock(VideoReader* reader, bool skip);
int readInfo(VideoReader* reader, VDVideoInfo* info);
int checkImport(VideoReader* reader);
int import(VideoReader* reader);
int extract(VideoReader* reader, const char* videoFileName, const char* audioFileName);
int analyse(VideoReader* reader);
int thumbnails(VideoReader* reader, const char* imageName, int width, int height, int interval, int count,
               bool idrMode);

VideoWriter* createWriter(const char* outputFileName, VDLogger* logger);
int write(VideoWriter* writer, const char* videoFileName, const VDCodecInfo* video, const char* audioFileName,
          const VDCodecInfo* audio);
void deleteWriter(VideoWriter* writer);

VideoConverter* createConverter(const char* inputFileName, const char* outputFileName, VDLogger* logger);
int convert(VideoConverter* converter);
void deleteConverter(VideoConverter* converter);

int decodeWithToolkit(const char* inputFileName, const char* outputFileName, VDLogger* logger);
int decodeWithReference(const char* inputFileName, const char* outputFileName, VDLogger* logger);
int normalise(const char* fileName, double fps, VDLogger* logger);
// Frames the raw-YUV decoders stop after; below 1: their own default.
void setFrameLimit(int32_t frames);
void decoderComparison(const char* clipName, const char* referenceInput, const char* referenceOutput,
                       VDLogger* logger);

VideoFormatHandlerRef* createDiscHandler(bool bdav, const char* root, VDLogger* logger);
int discReadInfo(VideoFormatHandlerRef* handle);
int discWriteInfo(VideoFormatHandlerRef* handle);
int discSetRoot(VideoFormatHandlerRef* handle, const char* root);
int discAddClip(VideoFormatHandlerRef* handle, const char* path, bool move);
// Both release the handler and its file manager, then the handle itself.
void discDelete(VideoFormatHandlerRef* handle);
void discDestroy(VideoFormatHandlerRef* handle);

}  // namespace flat
