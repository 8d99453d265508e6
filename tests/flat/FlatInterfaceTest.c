/* The flat interface as a C program sees it: compiled as C, linked to the
 * shared library. Prints one line per failed check; exits 1 if any failed. */
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "videotools/flat/VDFlatInterface.h"

/* Both asserts pin the byte sizes of the records the library shares with C callers, so a field
   change on either side stops the build instead of corrupting memory at run time. */
_Static_assert(sizeof(VDCodecInfo) == 572, "record entry layout");
_Static_assert(sizeof(VDVideoInfo) == 2312, "record layout");

/* Counted by both check macros; main turns a non-zero count into exit status 1. */
static int failures = 0;
static char folder[512];

/* The do/while(0) wrapper makes each macro act as a single statement, so it is safe inside an
   unbraced if. */
#define CHECK(cond)                                                    \
  do {                                                                 \
    if (!(cond)) {                                                     \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                      \
    }                                                                  \
  } while (0)

/* The actual text is evaluated once into a_, and a null result counts as a failure rather than
   reaching strcmp. */
#define CHECK_TEXT(actual, expected)                                                            \
  do {                                                                                          \
    const char* a_ = (actual);                                                                  \
    if (a_ == NULL || strcmp(a_, (expected)) != 0) {                                            \
      fprintf(stderr, "%s:%d: \"%s\", expected \"%s\"\n", __FILE__, __LINE__, a_ ? a_ : "(null)", \
              (expected));                                                                      \
      ++failures;                                                                               \
    }                                                                                           \
  } while (0)

static void media(char* out, size_t size, const char* relative) {
  snprintf(out, size, "%s/%s", KESTRANI_TEST_MEDIA, relative);
}

/* Every file the tests write goes through here, so main must fill folder before any test runs. */
static void temp(char* out, size_t size, const char* name) { snprintf(out, size, "%s/%s", folder, name); }

static long fileSize(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? (long)st.st_size : -1;
}

/* Returns NULL only when the file cannot be opened or memory runs out. A short read returns the
   buffer with size set to 0. An empty file still gets a 1-byte buffer, so callers can always free
   the result. */
static unsigned char* readAll(const char* path, long* size) {
  FILE* f = fopen(path, "rb");
  *size = 0;
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  *size = ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char* data = malloc(*size > 0 ? (size_t)*size : 1);
  /* Zeroing the size on a short read makes comparisons and digests treat the file as empty. */
  if (data != NULL && fread(data, 1, (size_t)*size, f) != (size_t)*size) *size = 0;
  fclose(f);
  return data;
}

static void copyFile(const char* from, const char* to) {
  long size;
  unsigned char* data = readAll(from, &size);
  FILE* f = fopen(to, "wb");
  /* A missing source or an unwritable target counts as one failure, and nothing is written. */
  CHECK(data != NULL && f != NULL);
  if (data != NULL && f != NULL) CHECK(fwrite(data, 1, (size_t)size, f) == (size_t)size);
  if (f != NULL) fclose(f);
  free(data);
}

static void md5File(const char* path, char hex[33]) {
  long size;
  unsigned char* data = readAll(path, &size);
  unsigned char digest[16];
  unsigned int length = 0;
  /* Left empty when the file cannot be read, so the later CHECK_TEXT against the stored digest
     fails. */
  hex[0] = '\0';
  if (data == NULL) return;
  EVP_Digest(data, (size_t)size, digest, &length, EVP_md5(), NULL);
  for (int i = 0; i < 16; ++i) sprintf(hex + 2 * i, "%02x", digest[i]);
  free(data);
}

static int sameFiles(const char* a, const char* b) {
  long sa, sb;
  unsigned char* da = readAll(a, &sa);
  unsigned char* db = readAll(b, &sb);
  /* Two empty or unreadable files count as different, so a decoder that writes nothing cannot
     pass. */
  const int same = da != NULL && db != NULL && sa == sb && sa > 0 && memcmp(da, db, (size_t)sa) == 0;
  free(da);
  free(db);
  return same;
}

/* Width and height from a baseline JPEG's frame header. */
static int jpegSize(const char* path, int* width, int* height) {
  long size;
  unsigned char* d = readAll(path, &size);
  int found = 0;
  /* Scanning starts after the two-byte start marker and accepts both the 0xC0 and 0xC2 frame
     headers. Stopping at i + 9 keeps the reads up to d[i + 8] inside the buffer. After the two
     marker bytes come a two-byte length and a precision byte, then height and width, each
     big-endian. */
  for (long i = 2; d != NULL && i + 9 < size; ++i) {
    if (d[i] == 0xFF && (d[i + 1] == 0xC0 || d[i + 1] == 0xC2)) {
      *height = (d[i + 5] << 8) | d[i + 6];
      *width = (d[i + 7] << 8) | d[i + 8];
      found = 1;
      break;
    }
  }
  free(d);
  return found;
}

static void lastErrorText(void) {
  CHECK_TEXT(getLastError(), "");
  CHECK_TEXT(getLibraryVersion(), "22-May-2009 13:00");
  setLastError("earlier");
  CHECK_TEXT(getLastError(), "earlier");
  setLastError(NULL);
  CHECK_TEXT(getLastError(), "");
  /* 1499 'x' characters plus the terminator. The check expects getLastError to return only 999 of
     them, so stored text is cut at that length. */
  char longText[1500];
  memset(longText, 'x', sizeof longText - 1);
  longText[sizeof longText - 1] = '\0';
  setLastError(longText);
  CHECK(strlen(getLastError()) == 999);
  /* Destroy functions take null. */
  videoReaderDestroy(NULL);
  videoWriterDestroy(NULL);
  videoConverterDestroy(NULL);
  loggerDestroy(NULL);
}

static void readerOperations(void) {
  char path[1024], image[1024];
  CHECK(videoReaderOpen("/nowhere/clip.xyz", NULL) == NULL);
  CHECK_TEXT(getLastError(), "Unknown File Type");
  /* 600 'a' characters followed by ".m2ts", 605 in all. The extension is one the reader knows, so
     the rejection comes from the length rather than the type. */
  char longName[700];
  memset(longName, 'a', sizeof longName);
  strcpy(longName + 600, ".m2ts");
  CHECK(videoReaderOpen(longName, NULL) == NULL);
  CHECK_TEXT(getLastError(), "File Name Too Long");

  /* The capacity matches the copy buffer below, so a full copy always fits. */
  VDStringLogger* logger = createStringLogger(100000);
  media(path, sizeof path, "ts/m2ts_320x240_short_ac3.m2ts");
  VideoReader* reader = videoReaderOpen(path, (VDLogger*)logger);
  CHECK(reader != NULL);
  if (reader == NULL) return;
  VDVideoInfo info;
  memset(&info, 0, sizeof info);
  CHECK(videoReaderReadInfo(reader, &info) == 1);
  /* Entry 0 is expected to be the video stream and entry 1 the AC3 audio. */
  CHECK(info.codecs[0].width == 320 && info.codecs[0].height == 240);
  CHECK(info.codecs[1].channels == 2 && info.codecs[1].sample_rate == 48000);
  CHECK(info.file_size == 24576);
  /* The AC3 sound makes the import check fail; the PCM "twos" movie below passes it. */
  CHECK(videoReaderCheckImport(reader) == 0);
  CHECK_TEXT(getLastError(), "Audio Codec is not sowt or twos");

  int width = 0, height = 0;
  temp(image, sizeof image, "poster.jpg");
  CHECK(videoReaderGetThumbnail(reader, image, 160, 120) == 1);
  CHECK(jpegSize(image, &width, &height) && width == 160 && height == 120);
  temp(image, sizeof image, "native.jpg");
  CHECK(videoReaderGetNativeThumbnail(reader, image) == 1);
  CHECK(jpegSize(image, &width, &height) && width == 320 && height == 240);
  CHECK(videoReaderSetSkipDeblock(reader, 1) == 1);
  CHECK(loggerGetText((VDLogger*)logger) != NULL);
  char copy[100000];
  /* On success the copy returns the number of characters written, which must equal the length of
     the copied text. */
  CHECK(loggerCopyText(logger, copy, sizeof copy) == (int32_t)strlen(copy));
  CHECK(strcmp(copy, loggerGetText((VDLogger*)logger)) == 0);
  /* A two-byte buffer cannot hold the log, so -1 is expected. */
  CHECK(loggerCopyText(logger, copy, 2) == -1);
  videoReaderDestroy(reader);
  loggerDestroy((VDLogger*)logger);

  media(path, sizeof path, "movies/mov_320x240_pcm_s16be_twos.mov");
  reader = videoReaderOpen(path, NULL);
  CHECK(reader != NULL && videoReaderCheckImport(reader) == 1);
  videoReaderDestroy(reader);
}

static void conversion(void) {
  char clip[1024], input[1024], output[1024];
  media(clip, sizeof clip, "ts/m2ts_320x240_short_ac3.m2ts");
  temp(input, sizeof input, "clip.m2ts");
  temp(output, sizeof output, "converted.m2ts");
  /* The converter works on a copy because it leaves intermediate files beside its input; the
     writer test below reads one of them as input + ".mpv". */
  copyFile(clip, input);
  VideoConverter* job = videoConverterCreate(input, output, NULL);
  CHECK(job != NULL);
  CHECK(job != NULL && videoConverterConvert(job) == 1);
  videoConverterDestroy(job);
  /* A good output is a whole number of 6144-byte units; an empty file fails the size test. */
  CHECK(fileSize(output) > 0 && fileSize(output) % 6144 == 0);

  /* The writer alone: the intermediate video without sound. */
  char video[1100], alone[1024];
  snprintf(video, sizeof video, "%s.mpv", input);
  temp(alone, sizeof alone, "video-only.m2ts");
  VideoWriter* writer = videoWriterCreate(alone, NULL);
  VDCodecInfo codec;
  memset(&codec, 0, sizeof codec);
  strcpy(codec.codecName, "H264");
  strcpy(codec.codecType, "Video");
  codec.width = 320;
  codec.height = 240;
  codec.fps = 25;
  CHECK(writer != NULL && videoWriterWrite(writer, video, &codec, NULL, NULL) == 1);
  videoWriterDestroy(writer);
  CHECK(fileSize(alone) > 0 && fileSize(alone) % 6144 == 0);

  /* A clip without sound: the extraction fails and the job says why. */
  media(clip, sizeof clip, "movies/mp4_320x240_noaudio.mp4");
  temp(input, sizeof input, "noaudio.mp4");
  copyFile(clip, input);
  temp(output, sizeof output, "never.m2ts");
  /* Clearing first ensures the text checked below comes from this job. */
  setLastError(NULL);
  job = videoConverterCreate(input, output, NULL);
  CHECK(job != NULL && videoConverterConvert(job) == 0);
  CHECK_TEXT(getLastError(), "Create Analyser::Unknown File Format");
  videoConverterDestroy(job);
  /* A failed job must not leave a partial output, so stat fails and fileSize returns -1. */
  CHECK(fileSize(output) < 0);
  /* A success after a failure leaves the failure's text. */
  VideoReader* reader = videoReaderOpen(input, NULL);
  CHECK(reader != NULL);
  videoReaderDestroy(reader);
  CHECK_TEXT(getLastError(), "Create Analyser::Unknown File Format");
}

static void decoding(void) {
  char clip[1024], ours[1024], reference[1024], expected[64], got[33];
  media(clip, sizeof clip, "h264/b_pyramid_cavlc_320x240.264");
  temp(ours, sizeof ours, "ours.yuv");
  temp(reference, sizeof reference, "reference.yuv");
  /* With limit 0 the whole clip is decoded and checked against the stored digest. */
  setDecodeFrameLimit(0);
  CHECK(decodeToYUV(clip, ours, NULL) == 1);
  CHECK(referenceDecodeToYUV(clip, reference, NULL) == 1);
  CHECK(sameFiles(ours, reference));
  char md5Path[1024];
  media(md5Path, sizeof md5Path, "h264/b_pyramid_cavlc_320x240.md5");
  FILE* f = fopen(md5Path, "r");
  /* %63s leaves room for the terminator in the 64-byte buffer. */
  CHECK(f != NULL && fscanf(f, "%63s", expected) == 1);
  if (f) fclose(f);
  md5File(ours, got);
  CHECK_TEXT(got, expected);

  /* A frame limit of 25 reaches both decoders. */
  setDecodeFrameLimit(25);
  CHECK(decodeToYUV(clip, ours, NULL) == 1);
  CHECK(referenceDecodeToYUV(clip, reference, NULL) == 1);
  /* Reset so the limit does not carry over into later calls. */
  setDecodeFrameLimit(-1);
  /* 25 frames of 320×240 at 1.5 bytes per pixel: 115200 bytes each, 2880000 in all. */
  CHECK(fileSize(ours) == 25L * 320 * 240 * 3 / 2);
  CHECK(sameFiles(ours, reference));

  CHECK(decodeToYUV("/nowhere/in.264", ours, NULL) == 0);
  CHECK(strlen(getLastError()) > 0);
}

static void normalising(void) {
  char clip[1024], movie[1024];
  media(clip, sizeof clip, "movies/mov_320x240_timescale7777.mov");
  temp(movie, sizeof movie, "normalise.mov");
  /* Normalising rewrites the file it is given, so it runs on a copy and the media folder is left
     unchanged. */
  copyFile(clip, movie);
  CHECK(normaliseQuickTime(movie, 0, NULL) == 1);
  CHECK(fileSize(movie) > 0);
}

static void removeFolder(void) {
  char command[700];
  /* Only what this program made, in the folder it made. */
  snprintf(command, sizeof command, "%s", folder);
  /* Includes the intermediates the converter leaves beside both inputs. rmdir below only removes
     an empty folder, so an unlisted leftover keeps the folder on disk. */
  const char* names[] = {"poster.jpg", "native.jpg", "clip.m2ts", "clip.m2ts.mpv", "clip.m2ts.mpa",
                         "converted.m2ts", "video-only.m2ts", "noaudio.mp4", "noaudio.mp4.mpv",
                         "noaudio.mp4.lpcm", "ours.yuv", "reference.yuv", "normalise.mov"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    char path[1024];
    temp(path, sizeof path, names[i]);
    unlink(path);
  }
  rmdir(command);
}

int main(void) {
  const char* base = getenv("TMPDIR");
  /* mkdtemp replaces the XXXXXX with a unique suffix and creates the folder. TMPDIR is used when
     set, /tmp otherwise. */
  snprintf(folder, sizeof folder, "%s/kestrani-flat-XXXXXX", base ? base : "/tmp");
  if (mkdtemp(folder) == NULL) {
    perror("mkdtemp");
    return 1;
  }
  /* The tests share folder and the last-error text, and removeFolder must run last. */
  lastErrorText();
  readerOperations();
  conversion();
  decoding();
  normalising();
  removeFolder();
  if (failures == 0) printf("flat interface: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
