// libbluray's answers for the tests: a tree's index, the First Play trace, play list and clip descriptions.
#include "BlurayOracle.h"

#include <libbluray/bluray.h>
#include <libbluray/log_control.h>
#include <string.h>

// Capture state shared by collect and blurayTraceFirstPlay: the trace call points it at the
// caller's buffer before installing collect and sets g_trace back to NULL afterwards, so a line
// that arrives outside a trace is dropped. g_used counts the bytes written, not counting the
// terminating NUL.
static char* g_trace;
static int g_size;
static int g_used;

// Appends one debug line to the capture buffer. A line that does not fit together with its NUL is
// dropped whole rather than cut: with size 100 and 90 bytes used, a 10-byte line needs 101 and is
// skipped, while a shorter line that comes later can still fit.
static void collect(const char* line) {
  int n = (int)strlen(line);
  if (g_trace == NULL || g_used + n + 1 > g_size) return;
  memcpy(g_trace + g_used, line, (size_t)n);
  g_used += n;
  g_trace[g_used] = '\0';
}

// Swallows library messages while a tree is opened or closed, so they reach neither the trace nor
// the test output.
static void quiet(const char* line) { (void)line; }

int blurayReadIndex(const char* root, BlurayIndexAnswer* answer) {
  // The answer is zeroed first, so a tree that does not open leaves every field 0.
  memset(answer, 0, sizeof(*answer));
  bd_set_debug_handler(quiet);
  BLURAY* bd = bd_open(root, NULL);
  if (bd == NULL) return 0;
  const BLURAY_DISC_INFO* info = bd_get_disc_info(bd);
  int ok = info != NULL && info->bluray_detected;
  if (ok) {
    answer->titles = info->num_hdmv_titles;
    // An absent First Play or Top Menu entry is reported as 0xFFFFFFFF rather than as an object
    // number.
    answer->firstPlay = info->first_play ? info->first_play->id_ref : 0xFFFFFFFFu;
    answer->topMenu = info->top_menu ? info->top_menu->id_ref : 0xFFFFFFFFu;
    // The loop reads titles[1] through titles[num_titles] into titleObject[0] onward, and stops at
    // the 32 slots of the answer array.
    for (unsigned i = 1; i <= info->num_titles && i <= 32; ++i) answer->titleObject[i - 1] = info->titles[i]->id_ref;
  }
  bd_close(bd);
  return ok;
}

int blurayTraceFirstPlay(const char* root, int reads, char* trace, int size) {
  g_trace = trace;
  g_size = size;
  g_used = 0;
  // The trace reads as an empty string even when the open below fails.
  if (size > 0) trace[0] = '\0';
  bd_set_debug_handler(quiet);
  BLURAY* bd = bd_open(root, NULL);
  if (bd == NULL) return 0;
  // The handler and mask are switched only after bd_open, so the trace holds only HDMV messages
  // produced while playing.
  bd_set_debug_handler(collect);
  bd_set_debug_mask(DBG_HDMV);
  int started = bd_play(bd);
  if (started) {
    unsigned char buffer[6144];
    BD_EVENT event;
    // Each read lets the HDMV machine advance. Pending events are drained and discarded, because
    // only the debug trace is kept.
    for (int i = 0; i < reads; ++i) {
      bd_read_ext(bd, buffer, (int)sizeof(buffer), &event);
      while (bd_get_event(bd, &event)) {
      }
    }
  }
  // The mask and quiet handler are restored before bd_close, and g_trace is cleared after it, so
  // no later message writes into the caller's buffer.
  bd_set_debug_mask(DBG_CRIT);
  bd_set_debug_handler(quiet);
  bd_close(bd);
  g_trace = NULL;
  return started;
}

#include <libbluray/clpi_data.h>
#include <stdarg.h>
#include <stdio.h>

// A bounded text buffer: used never goes past size, and put stops appending once it reaches size.
typedef struct {
  char* text;
  int size;
  int used;
} Out;

// vsnprintf returns the length it would have written, so a truncated call can push used past size,
// and the clamp below pulls it back. With size 10, used 6 and an 8-character line, 3 characters
// and a NUL are written, used becomes 14 and is clamped to 10.
static void put(Out* out, const char* format, ...) {
  if (out->used >= out->size) return;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(out->text + out->used, (size_t)(out->size - out->used), format, args);
  va_end(args);
  if (n > 0) out->used += n;
  if (out->used > out->size) out->used = out->size;
}

// One indented line per stream. The language is printed as at most three characters.
static void putStreams(Out* out, const char* kind, const BLURAY_STREAM_INFO* streams, int count) {
  for (int i = 0; i < count; ++i) {
    const BLURAY_STREAM_INFO* s = &streams[i];
    put(out, "  %s pid=%04x coding=%02x format=%u rate=%u lang=%.3s\n", kind, s->pid, s->coding_type, s->format,
        s->rate, (const char*)s->lang);
  }
}

int blurayDescribePlayList(const char* root, unsigned playList, char* text, int size) {
  Out out = {text, size, 0};
  if (size > 0) text[0] = '\0';
  bd_set_debug_handler(quiet);
  BLURAY* bd = bd_open(root, NULL);
  // When the tree does not open or the play list is not found, 0 is returned and the text stays
  // empty.
  if (bd == NULL) return 0;
  BLURAY_TITLE_INFO* info = bd_get_playlist_info(bd, playList, 0);
  if (info == NULL) {
    bd_close(bd);
    return 0;
  }
  put(&out, "duration=%llu clips=%u\n", (unsigned long long)info->duration, info->clip_count);
  for (unsigned c = 0; c < info->clip_count; ++c) {
    const BLURAY_CLIP_INFO* clip = &info->clips[c];
    put(&out, "clip %.5s in=%llu out=%llu still=%u/%u\n", clip->clip_id, (unsigned long long)clip->in_time,
        (unsigned long long)clip->out_time, clip->still_mode, clip->still_time);
    putStreams(&out, "video", clip->video_streams, clip->video_stream_count);
    putStreams(&out, "audio", clip->audio_streams, clip->audio_stream_count);
    putStreams(&out, "pg", clip->pg_streams, clip->pg_stream_count);
    putStreams(&out, "ig", clip->ig_streams, clip->ig_stream_count);
  }
  for (unsigned m = 0; m < info->mark_count; ++m) {
    const BLURAY_TITLE_MARK* mark = &info->marks[m];
    put(&out, "mark type=%d clip=%u start=%llu\n", mark->type, mark->clip_ref, (unsigned long long)mark->start);
  }
  // The title info is freed while the handle is still open, before bd_close.
  bd_free_title_info(info);
  bd_close(bd);
  return 1;
}

int blurayDescribeClipInfo(const char* path, char* text, int size) {
  Out out = {text, size, 0};
  if (size > 0) text[0] = '\0';
  bd_set_debug_handler(quiet);
  // The clip information file is read straight from its path, with no disc tree opened.
  CLPI_CL* cl = bd_read_clpi(path);
  if (cl == NULL) return 0;
  put(&out, "type=%u app=%u rate=%u packets=%u format=%.4s\n", cl->clip.clip_stream_type,
      cl->clip.application_type, cl->clip.ts_recording_rate, cl->clip.num_source_packets,
      cl->clip.ts_type_info.format_id);
  // Every STC sequence of every ATC sequence is printed as one flat list.
  for (int a = 0; a < cl->sequence.num_atc_seq; ++a) {
    const CLPI_ATC_SEQ* atc = &cl->sequence.atc_seq[a];
    for (int s = 0; s < atc->num_stc_seq; ++s) {
      const CLPI_STC_SEQ* stc = &atc->stc_seq[s];
      put(&out, "sequence pcr=%04x spn=%u start=%u end=%u\n", stc->pcr_pid, stc->spn_stc_start,
          stc->presentation_start_time, stc->presentation_end_time);
    }
  }
  for (int p = 0; p < cl->program.num_prog; ++p) {
    const CLPI_PROG* prog = &cl->program.progs[p];
    put(&out, "program pmt=%04x\n", prog->program_map_pid);
    for (int s = 0; s < prog->num_streams; ++s) {
      const CLPI_PROG_STREAM* st = &prog->streams[s];
      put(&out, "  stream pid=%04x coding=%02x format=%u rate=%u aspect=%u lang=%.3s\n", st->pid, st->coding_type,
          st->format, st->rate, st->aspect, st->lang);
    }
  }
  // One epmap line per stream PID, followed by all of its coarse entries and then all of its fine
  // entries.
  for (int m = 0; m < cl->cpi.num_stream_pid; ++m) {
    const CLPI_EP_MAP_ENTRY* map = &cl->cpi.entry[m];
    put(&out, "epmap pid=%04x type=%u\n", map->pid, map->ep_stream_type);
    for (int i = 0; i < map->num_ep_coarse; ++i) {
      put(&out, "  coarse ref=%d pts=%d spn=%u\n", map->coarse[i].ref_ep_fine_id, map->coarse[i].pts_ep,
          map->coarse[i].spn_ep);
    }
    for (int i = 0; i < map->num_ep_fine; ++i) {
      put(&out, "  fine end=%u pts=%d spn=%d\n", map->fine[i].i_end_position_offset, map->fine[i].pts_ep,
          map->fine[i].spn_ep);
    }
  }
  bd_free_clpi(cl);
  return 1;
}
