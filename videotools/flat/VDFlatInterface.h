/* The toolkit's main operations as plain C functions over opaque handles.
 *
 * A handle belongs to the caller from its create function to its destroy
 * function. Functions returning int give 1 on success and 0 on failure (a
 * null handle for the create functions); the reason is then in
 * getLastError(). The last-error text is kept per thread: a failure on one
 * thread never changes the text another thread is reading. Success never
 * clears it, so read it only after a failed call. No function lets a C++
 * exception out.
 *
 * A null handle, or one already destroyed, is refused with the error result
 * and "Invalid Handle" (the destroy functions ignore null); so is a logger
 * argument that is not null and not a live logger. A null file name is
 * refused with "No File Name", any other missing argument with "Invalid
 * Argument".
 *
 * File names must be shorter than 512 characters; longer ones are refused
 * ("File Name Too Long"), never cut. */
#ifndef KESTRANI_VDFLATINTERFACE_H
#define KESTRANI_VDFLATINTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
class VDLogger;
class VDStringLogger;
class VideoReader;
class VideoWriter;
class VideoConverter;
class VideoFormatHandlerRef;
struct VDCodecInfo;
struct VDVideoInfo;
extern "C" {
#else
typedef struct VDLogger VDLogger;
typedef struct VDStringLogger VDStringLogger;
typedef struct VideoReader VideoReader;
typedef struct VideoWriter VideoWriter;
typedef struct VideoConverter VideoConverter;
typedef struct VideoFormatHandlerRef VideoFormatHandlerRef;

/* One stream of the media information record (572 bytes, 4-byte packing). */
#pragma pack(push, 4)
typedef struct VDCodecInfo {
  char codecName[255];
  char codecType[255]; /* "Video" or "Audio" */
  int32_t channels;
  int32_t sample_rate;
  int32_t width;
  int32_t height;
  int32_t bit_rate;
  int32_t duration; /* milliseconds */
  int32_t nFrames;
  double fps;
  _Bool intelaced;
  int32_t aspect_ratio_width;
  int32_t aspect_ratio_height;
  int32_t aspect_ratio_idc;
  int64_t startOffset; /* milliseconds */
} VDCodecInfo;

/* The media information record (2,312 bytes): entry 0 video, entry 1 audio. */
typedef struct VDVideoInfo {
  int32_t nCodecs;
  int32_t start_time;
  int32_t duration; /* milliseconds */
  int32_t bit_rate;
  uint64_t file_size;
  VDCodecInfo codecs[4];
} VDVideoInfo;
#pragma pack(pop)
#endif

/* The version text. */
const char* getLibraryVersion(void);
/* Prepares the named locks and prints the version; optional. */
void initLibrary(void);
/* Releases the named-lock table; call nothing after it. */
void shutdownLibrary(void);
/* Sets the process-wide abort that every running operation polls. */
void setGlobalUserAbort(void);

/* Copies the text (at most 999 characters) into this thread's last-error
 * text; null empties it. */
void setLastError(const char* text);
/* This thread's last-error text (empty until a failure); valid for the
 * thread's life, changed by its next failure. */
const char* getLastError(void);

/* Frames the raw-YUV decoders stop after; 0 or below: no limit. */
void setDecodeFrameLimit(int32_t frames);
/* Length limit of extractions in milliseconds; 0: whole streams. */
void setExtractionCutoff(int milliseconds);

/* A logger that collects its lines in memory, capacity bytes at most. */
VDStringLogger* createStringLogger(unsigned int capacity);
/* A string logger's lines (null for other loggers). */
const char* loggerGetText(VDLogger* logger);
/* Copies a string logger's text and its terminating zero into buffer, which
 * holds size bytes; returns the length copied, or -1 (nothing copied) when it
 * does not fit. */
int32_t loggerCopyText(VDStringLogger* logger, char* buffer, int32_t size);
void loggerPrintTimers(VDLogger* logger);
void loggerResetTimers(VDLogger* logger);
/* Asks the operations running with this logger to stop. */
void loggerAbort(VDLogger* logger);
void loggerDestroy(VDLogger* logger);
/* Logs one printf-formatted line through the logger; a null logger logs nothing. */
void vdlog(VDLogger* logger, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* A reader on a transport stream (.mts, .m2ts) or QuickTime/MP4 (.mov, .mp4) clip. */
VideoReader* videoReaderOpen(const char* fileName, VDLogger* logger);
void videoReaderDestroy(VideoReader* reader);
int videoReaderSetSkipDeblock(VideoReader* reader, int skip);
int videoReaderReadInfo(VideoReader* reader, VDVideoInfo* info);
/* 1 when the clip suits the QuickTime import path: H.264 video with 16-bit
 * mono or stereo "sowt" or "twos" audio. */
int videoReaderCheckImport(VideoReader* reader);
int videoReaderImport(VideoReader* reader);
int videoReaderExtract(VideoReader* reader, const char* videoFileName, const char* audioFileName);
int videoReaderAnalyse(VideoReader* reader);
/* JPEG images every interval milliseconds, count at most; a width or height
 * of 0 or below keeps the picture's own. */
int videoReaderGetThumbnails(VideoReader* reader, const char* imageName, int width, int height, int interval,
                             int count);
int videoReaderGetIdrThumbnails(VideoReader* reader, const char* imageName, int width, int height, int interval,
                                int count);
int videoReaderGetThumbnail(VideoReader* reader, const char* imageName, int width, int height);
/* One image at the picture's own size. */
int videoReaderGetNativeThumbnail(VideoReader* reader, const char* imageName);

/* An M2TS writer for the output file. */
VideoWriter* videoWriterCreate(const char* outputFileName, VDLogger* logger);
/* Multiplexes an H.264 file and an optional AC-3 or HDMV LPCM file (null: none). */
int videoWriterWrite(VideoWriter* writer, const char* videoFileName, const VDCodecInfo* video,
                     const char* audioFileName, const VDCodecInfo* audio);
void videoWriterDestroy(VideoWriter* writer);

/* A conversion of a clip to an M2TS stream. */
VideoConverter* videoConverterCreate(const char* inputFileName, const char* outputFileName, VDLogger* logger);
int videoConverterConvert(VideoConverter* converter);
void videoConverterDestroy(VideoConverter* converter);

/* An H.264 byte stream decoded to planar 8-bit 4:2:0 frames, by the
 * toolkit's decoder or by the reference decoder. */
int decodeToYUV(const char* inputFileName, const char* outputFileName, VDLogger* logger);
int referenceDecodeToYUV(const char* inputFileName, const char* outputFileName, VDLogger* logger);

/* Rewrites a QuickTime movie's timing in place (fps 0: measured). */
int normaliseQuickTime(const char* fileName, double fps, VDLogger* logger);

/* Developer test: the reference decoder on one file while the toolkit's
 * decoder makes a thumbnail of the clip, with the block comparison on. */
void runDecoderComparisonTest(const char* clipName, const char* referenceInput, const char* referenceOutput,
                              VDLogger* logger);

/* A handler of the BDMV (or BDAV) disc tree under the root folder. */
VideoFormatHandlerRef* formatHandlerCreateBDMV(const char* root, VDLogger* logger);
VideoFormatHandlerRef* formatHandlerCreateBDAV(const char* root, VDLogger* logger);
/* Reads the whole tree into the handler. */
int formatHandlerReadInfo(VideoFormatHandlerRef* handle);
/* Writes the handler's tree, with the clips added, under the root. */
int formatHandlerWriteInfo(VideoFormatHandlerRef* handle);
/* Moves the handler to another root folder. */
int formatHandlerSetRoot(VideoFormatHandlerRef* handle, const char* root);
/* Adds a transport-stream clip; move nonzero: the file is moved into the tree
 * instead of copied. */
int formatHandlerAddClip(VideoFormatHandlerRef* handle, const char* clipPath, int move);
/* Both release the handler, its file manager and the handle; null is ignored. */
void formatHandlerDelete(VideoFormatHandlerRef* handle);
void destroyFormatHandler(VideoFormatHandlerRef* handle);

#ifdef __cplusplus
}
#endif

#endif
