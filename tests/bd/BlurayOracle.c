#include "BlurayOracle.h"

#include <libbluray/bluray.h>
#include <libbluray/log_control.h>
#include <string.h>

static char* g_trace;
static int g_size;
static int g_used;

static void collect(const char* line) {
  int n = (int)strlen(line);
  if (g_trace == NULL || g_used + n + 1 > g_size) return;
  memcpy(g_trace + g_used, line, (size_t)n);
  g_used += n;
  g_trace[g_used] = '\0';
}

static void quiet(const char* line) { (void)line; }

int blurayReadIndex(const char* root, BlurayIndexAnswer* answer) {
  memset(answer, 0, sizeof(*answer));
  bd_set_debug_handler(quiet);
  BLURAY* bd = bd_open(root, NULL);
  if (bd == NULL) return 0;
  const BLURAY_DISC_INFO* info = bd_get_disc_info(bd);
  int ok = info != NULL && info->bluray_detected;
  if (ok) {
    answer->titles = info->num_hdmv_titles;
    answer->firstPlay = info->first_play ? info->first_play->id_ref : 0xFFFFFFFFu;
    answer->topMenu = info->top_menu ? info->top_menu->id_ref : 0xFFFFFFFFu;
    for (unsigned i = 1; i <= info->num_titles && i <= 32; ++i) answer->titleObject[i - 1] = info->titles[i]->id_ref;
  }
  bd_close(bd);
  return ok;
}

int blurayTraceFirstPlay(const char* root, int reads, char* trace, int size) {
  g_trace = trace;
  g_size = size;
  g_used = 0;
  if (size > 0) trace[0] = '\0';
  bd_set_debug_handler(quiet);
  BLURAY* bd = bd_open(root, NULL);
  if (bd == NULL) return 0;
  bd_set_debug_handler(collect);
  bd_set_debug_mask(DBG_HDMV);
  int started = bd_play(bd);
  if (started) {
    unsigned char buffer[6144];
    BD_EVENT event;
    for (int i = 0; i < reads; ++i) {
      bd_read_ext(bd, buffer, (int)sizeof(buffer), &event);
      while (bd_get_event(bd, &event)) {
      }
    }
  }
  bd_set_debug_mask(DBG_CRIT);
  bd_set_debug_handler(quiet);
  bd_close(bd);
  g_trace = NULL;
  return started;
}
