#pragma once

// libbluray's reading of a BDMV tree, called from C. Not thread-safe: the
// library's debug output is captured through one process-wide handler.
#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  unsigned titles;      // HDMV titles
  unsigned firstPlay;   // movie object of First Play
  unsigned topMenu;     // movie object of Top Menu
  unsigned titleObject[32];
} BlurayIndexAnswer;

// 1 when libbluray opens the tree under root and answers; 0 otherwise.
int blurayReadIndex(const char* root, BlurayIndexAnswer* answer);

// Starts the disc and lets libbluray's HDMV machine run for the given number
// of reads, copying its execution trace (one command per line, with the
// object jumps) into trace. Returns 1 when playing started.
int blurayTraceFirstPlay(const char* root, int reads, char* trace, int size);

// libbluray's reading of play list number playList of the tree under root,
// as text: the clips with their times (90 kHz) and streams, then the marks.
// Returns 1 when libbluray read it.
int blurayDescribePlayList(const char* root, unsigned playList, char* text, int size);

// libbluray's reading of one clip information file, as text: the clip info,
// sequences, program streams and EP maps. Returns 1 when it was read.
int blurayDescribeClipInfo(const char* path, char* text, int size);

#ifdef __cplusplus
}
#endif
