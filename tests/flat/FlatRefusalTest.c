/* Every entry point of the flat interface, called from C with null handles,
 * destroyed handles, handles of another kind and missing arguments: each
 * refuses with its error result and text, and never touches the memory of a
 * destroyed handle (the sanitizer builds run this too). Prints one line per
 * failed check; exits 1 if any failed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "videotools/flat/VDFlatInterface.h"

/* Count of failed checks; every report below adds one, and the exit status of main is 0 only when
   it is still zero at the end. */
static int failures = 0;

/* The do/while(0) wrapper lets the macro stand as one statement, even after an unbraced if. The
   report gives the file, the line of the macro's use and the condition as written. */
#define CHECK(cond)                                                              \
  do {                                                                           \
    if (!(cond)) {                                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                                \
    }                                                                            \
  } while (0)

/* Takes the caller's line, so a wrong text is reported at the REFUSED use and not here. Compares
   byte for byte with strcmp, so the expected text must match exactly, case included. */
static void checkText(int line, const char* call, const char* expected) {
  const char* text = getLastError();
  if (strcmp(text, expected) != 0) {
    fprintf(stderr, "%s:%d: %s left \"%s\", expected \"%s\"\n", __FILE__, line, call, text, expected);
    ++failures;
  }
}

/* The call gives `result` and leaves `text`; the text is reset before each call. */
#define REFUSED(call, result, text)                                                          \
  do {                                                                                       \
    setLastError("untouched");                                                               \
    if ((call) != (result)) {                                                                \
      fprintf(stderr, "%s:%d: %s did not give %s\n", __FILE__, __LINE__, #call, #result);   \
      ++failures;                                                                            \
    }                                                                                        \
    checkText(__LINE__, #call, text);                                                        \
  } while (0)

/* For functions with no result only the error text can be checked. A call that leaves the text
   alone leaves "untouched", which is what main expects from the null destroy calls. */
#define REFUSED_VOID(call, text) \
  do {                           \
    setLastError("untouched");   \
    call;                        \
    checkText(__LINE__, #call, text); \
  } while (0)

/* Shared expected text for every handle refusal: null, destroyed and wrong-kind handles all give
   this same text. */
static const char* kInvalid = "Invalid Handle";

/* Everything that takes one of these handles first refuses each of them. */
static void refusesHandles(VideoReader* reader, VideoWriter* writer, VideoConverter* converter, VDLogger* logger,
                           VideoFormatHandlerRef* disc, const char* folder) {
  /* Its size goes to loggerCopyText with it, so a refusal cannot be put down to a buffer that is
     too small. */
  char buffer[64];
  VDVideoInfo info;
  VDCodecInfo codec;
  /* Zeroed so the writer call gets a fully set struct; any refusal then comes from the handle. */
  memset(&codec, 0, sizeof codec);
  /* Expected results follow each return type: 0 for int results, NULL for pointers and -1 for
     loggerCopyText. */
  REFUSED(videoReaderSetSkipDeblock(reader, 1), 0, kInvalid);
  REFUSED(videoReaderReadInfo(reader, &info), 0, kInvalid);
  REFUSED(videoReaderCheckImport(reader), 0, kInvalid);
  REFUSED(videoReaderImport(reader), 0, kInvalid);
  REFUSED(videoReaderExtract(reader, "v.264", "a.ac3"), 0, kInvalid);
  REFUSED(videoReaderAnalyse(reader), 0, kInvalid);
  REFUSED(videoReaderGetThumbnails(reader, "t.jpg", 160, 120, 1000, 2), 0, kInvalid);
  REFUSED(videoReaderGetIdrThumbnails(reader, "t.jpg", 160, 120, 1000, 2), 0, kInvalid);
  REFUSED(videoReaderGetThumbnail(reader, "t.jpg", 160, 120), 0, kInvalid);
  REFUSED(videoReaderGetNativeThumbnail(reader, "t.jpg"), 0, kInvalid);
  REFUSED(videoWriterWrite(writer, "v.264", &codec, NULL, NULL), 0, kInvalid);
  REFUSED(videoConverterConvert(converter), 0, kInvalid);
  REFUSED(loggerGetText(logger), NULL, kInvalid);
  /* loggerCopyText takes a string logger, so the same pointer is cast; null, dead or wrong-kind
     pointers reach it unchanged. */
  REFUSED(loggerCopyText((VDStringLogger*)logger, buffer, sizeof buffer), -1, kInvalid);
  REFUSED_VOID(loggerPrintTimers(logger), kInvalid);
  REFUSED_VOID(loggerResetTimers(logger), kInvalid);
  REFUSED_VOID(loggerAbort(logger), kInvalid);
  REFUSED(formatHandlerReadInfo(disc), 0, kInvalid);
  REFUSED(formatHandlerWriteInfo(disc), 0, kInvalid);
  /* folder is a real, existing directory, so only the handle can be the cause of this refusal. */
  REFUSED(formatHandlerSetRoot(disc, folder), 0, kInvalid);
  REFUSED(formatHandlerAddClip(disc, "clip.m2ts", 0), 0, kInvalid);
}

/* A logger argument beside the handle may be null, but not dead. */
static void refusesLogger(VDLogger* dead, const char* clip, const char* folder) {
  /* 600 bytes hold the folder (under 512) plus "/out.m2ts". The clip is real media, so every
     refusal below comes from the dead logger alone. */
  char out[600];
  snprintf(out, sizeof out, "%s/out.m2ts", folder);
  REFUSED(videoReaderOpen(clip, dead), NULL, kInvalid);
  REFUSED(videoWriterCreate(out, dead), NULL, kInvalid);
  REFUSED(videoConverterCreate(clip, out, dead), NULL, kInvalid);
  REFUSED(decodeToYUV(clip, out, dead), 0, kInvalid);
  REFUSED(referenceDecodeToYUV(clip, out, dead), 0, kInvalid);
  REFUSED(normaliseQuickTime(clip, 25, dead), 0, kInvalid);
  REFUSED_VOID(runDecoderComparisonTest(clip, clip, out, dead), kInvalid);
  REFUSED(formatHandlerCreateBDMV(folder, dead), NULL, kInvalid);
  REFUSED(formatHandlerCreateBDAV(folder, dead), NULL, kInvalid);
  REFUSED_VOID(vdlog(dead, "line %d", 1), kInvalid);
  /* Destroying the already destroyed logger again must refuse instead of freeing it twice. */
  REFUSED_VOID(loggerDestroy(dead), kInvalid);
}

static void refusesMissingArguments(VideoReader* reader, VideoWriter* writer, VideoFormatHandlerRef* disc,
                                    VDStringLogger* logger, const char* folder) {
  /* Missing path arguments give noName; other missing pointers give missing. */
  const char* noName = "No File Name";
  const char* missing = "Invalid Argument";
  VDCodecInfo codec;
  memset(&codec, 0, sizeof codec);
  /* Each null sits in a different argument position, for example the converter's input path and
     then its output path, so each parameter's check is reached. */
  REFUSED(videoReaderOpen(NULL, NULL), NULL, noName);
  REFUSED(videoWriterCreate(NULL, NULL), NULL, noName);
  REFUSED(videoConverterCreate(NULL, "out.m2ts", NULL), NULL, noName);
  REFUSED(videoConverterCreate("in.m2ts", NULL, NULL), NULL, noName);
  REFUSED(decodeToYUV(NULL, "out.yuv", NULL), 0, noName);
  REFUSED(referenceDecodeToYUV("in.264", NULL, NULL), 0, noName);
  REFUSED(normaliseQuickTime(NULL, 0, NULL), 0, noName);
  REFUSED_VOID(runDecoderComparisonTest("in.m2ts", NULL, "out.yuv", NULL), noName);
  REFUSED(formatHandlerCreateBDMV(NULL, NULL), NULL, noName);
  REFUSED(formatHandlerCreateBDAV(NULL, NULL), NULL, noName);
  REFUSED(videoReaderExtract(reader, "v.264", NULL), 0, noName);
  REFUSED(videoReaderGetThumbnail(reader, NULL, 160, 120), 0, noName);
  /* A null output struct is an argument fault, not a file-name fault, so the text differs from the
     path checks. */
  REFUSED(videoReaderReadInfo(reader, NULL), 0, missing);
  REFUSED(videoWriterWrite(writer, NULL, &codec, NULL, NULL), 0, noName);
  REFUSED(videoWriterWrite(writer, "v.264", NULL, NULL, NULL), 0, missing);
  /* An audio name given with a null fifth argument is refused as missing. */
  REFUSED(videoWriterWrite(writer, "v.264", &codec, "a.ac3", NULL), 0, missing);
  REFUSED(loggerCopyText(logger, NULL, 10), -1, missing);
  REFUSED(formatHandlerSetRoot(disc, NULL), 0, noName);
  REFUSED(formatHandlerAddClip(disc, NULL, 1), 0, noName);
  (void)folder;
}

int main(void) {
  char folder[512], clip[1024], out[1024];
  const char* base = getenv("TMPDIR");
  /* TMPDIR is used when set, otherwise /tmp. mkdtemp replaces the six X characters to give a
     directory of its own for each run. */
  snprintf(folder, sizeof folder, "%s/kestrani-flat-refusal-XXXXXX", base ? base : "/tmp");
  if (mkdtemp(folder) == NULL) {
    perror("mkdtemp");
    return 1;
  }
  /* KESTRANI_TEST_MEDIA must be defined as a string when compiling, or this line does not build. */
  snprintf(clip, sizeof clip, "%s/ts/m2ts_320x240_short_ac3.m2ts", KESTRANI_TEST_MEDIA);
  snprintf(out, sizeof out, "%s/out.m2ts", folder);

  /* Null handles are checked first, before any live handle exists. */
  refusesHandles(NULL, NULL, NULL, NULL, NULL, folder);
  /* Null is nothing to destroy: the destroy functions ignore it quietly, and so does vdlog. */
  REFUSED_VOID(videoReaderDestroy(NULL), "untouched");
  REFUSED_VOID(videoWriterDestroy(NULL), "untouched");
  REFUSED_VOID(videoConverterDestroy(NULL), "untouched");
  REFUSED_VOID(loggerDestroy(NULL), "untouched");
  REFUSED_VOID(formatHandlerDelete(NULL), "untouched");
  REFUSED_VOID(destroyFormatHandler(NULL), "untouched");
  REFUSED_VOID(vdlog(NULL, "nothing"), "untouched");

  /* Live handles of every kind work, and the disc handler's functions are reachable. */
  VDStringLogger* logger = createStringLogger(10000);
  /* Same object as logger, seen as the general logger type that the creation calls and vdlog take. */
  VDLogger* sink = (VDLogger*)logger;
  VideoReader* reader = videoReaderOpen(clip, sink);
  VideoWriter* writer = videoWriterCreate(out, sink);
  VideoConverter* converter = videoConverterCreate(clip, out, sink);
  VideoFormatHandlerRef* disc = formatHandlerCreateBDMV(folder, sink);
  /* Made with a null logger, which shows that a null logger argument is accepted. */
  VideoFormatHandlerRef* bdav = formatHandlerCreateBDAV(folder, NULL);
  CHECK(logger && reader && writer && converter && disc && bdav);
  /* CHECK only records a failure; this return keeps null handles out of the calls that follow. */
  if (!(logger && reader && writer && converter && disc && bdav)) return 1;
  CHECK(videoReaderSetSkipDeblock(reader, 0) == 1);
  /* The fresh folder has no BDMV tree, so reading fails with this specific text, which shows the
     call reached the handler itself. */
  REFUSED(formatHandlerReadInfo(disc), 0, "Top level BDMV directory does not exist");
  vdlog(sink, "logged from C: %d %s", 42, "ok");
  /* vdlog formats printf-style into the string logger, and loggerGetText returns everything
     gathered so far. */
  CHECK(strstr(loggerGetText(sink), "logged from C: 42 ok") != NULL);
  /* Done while the handles are live, so each refusal must come from the argument and not the
     handle. */
  refusesMissingArguments(reader, writer, disc, logger, folder);

  /* A handle of another kind is no handle. */
  refusesHandles((VideoReader*)writer, (VideoWriter*)reader, (VideoConverter*)sink, (VDLogger*)converter,
                 (VideoFormatHandlerRef*)reader, folder);

  /* Destroyed handles: refused everywhere, destroying them again does nothing. */
  videoReaderDestroy(reader);
  videoWriterDestroy(writer);
  videoConverterDestroy(converter);
  formatHandlerDelete(disc);
  destroyFormatHandler(bdav);
  /* The logger goes last, after every handle that was made with it as its sink. */
  loggerDestroy(sink);
  /* The pointers still hold their old addresses; each call must refuse them without reading the
     freed memory. */
  refusesHandles(reader, writer, converter, sink, disc, folder);
  refusesLogger(sink, clip, folder);
  REFUSED_VOID(videoReaderDestroy(reader), kInvalid);
  REFUSED_VOID(videoWriterDestroy(writer), kInvalid);
  REFUSED_VOID(videoConverterDestroy(converter), kInvalid);
  REFUSED_VOID(formatHandlerDelete(disc), kInvalid);
  REFUSED_VOID(destroyFormatHandler(bdav), kInvalid);
  /* disc was freed through formatHandlerDelete; destroyFormatHandler must also refuse it, so each
     delete function recognises handles freed by the other. */
  REFUSED_VOID(destroyFormatHandler(disc), kInvalid);

  /* Return values are ignored. out may never have been written, and rmdir only removes the folder
     if it is empty. */
  unlink(out);
  rmdir(folder);
  if (failures == 0) printf("flat interface refusals: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
