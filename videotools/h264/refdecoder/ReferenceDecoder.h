#pragma once
// The reference H.264 decoder (libavcodec on one thread) run over the toolkit's streams, and the
// hooks it answers. Its state is process-wide: ref_main runs under a process-wide lock, so only
// one reference run is active at a time.
#include <atomic>
#include <cstdio>
#include <mutex>

class VDByteStream;
class VDByteStreamOut;
class VDLogger;
class VDRawDecoderH264;

// Sink of the reference decoder's text while a run is active; null otherwise.
extern std::atomic<VDLogger*> g_referenceLogger;
// The job whose run is active; null otherwise.
extern std::atomic<VDRawDecoderH264*> g_referenceAdapter;

// Held for a whole reference run (ref_main takes it too).
std::recursive_mutex& ref_run_lock();

// Results of ref_main.
constexpr int kRefFinished = 0;  // end of the stream or the frame limit
constexpr int kRefFailed = -1;   // a decoding or stream error ended the run
constexpr int kRefAborted = 1;   // the user stopped the run

// Runs the reference decoder from input to output as planar 8-bit 4:2:0 frames. An error before
// the first picture (no output, the input cannot be opened) leaves as a VDException.
int ref_main(VDByteStream* input, VDByteStreamOut* output);

// Text of the decoder goes to g_referenceLogger, cut at 999 characters.
void ref_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ref_fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
unsigned long long ref_default_length();
int ref_frame_limit();
void ref_progress(unsigned long long position, unsigned long long length);
bool ref_user_abort();

// Byte I/O; a stream stands where the decoder expects a file handle.
VDByteStream* ref_open(VDByteStream* input);
void ref_close(VDByteStream* input);
unsigned long long ref_length(VDByteStream* input);
bool ref_eos(VDByteStream* input);
int ref_read_byte(VDByteStream* input);
unsigned long long ref_position(VDByteStream* input);
int ref_read(unsigned char* buffer, int count, VDByteStream* input);
int ref_seek_current(int offset, VDByteStream* input);
int ref_seek_absolute(unsigned long long position, VDByteStream* input);
void ref_write(VDByteStreamOut* output, const unsigned char* buffer, int count);

// The decoder's timers, over the toolkit's process-wide timer table.
void ref_start_timer(int slot, const char* name);
void ref_stop_timer(int slot);
