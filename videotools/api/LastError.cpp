// The flat interface's per-thread last-error text.
#include "videotools/api/LastError.h"

#include <cstdio>

namespace {
// Each thread gets its own buffer, zero-filled, so the text reads empty until that thread's first
// failure.
thread_local char t_lastError[kLastErrorSize] = {};
}

// Passing the text through "%s" keeps any '%' in it literal, and snprintf cuts and terminates it.
void setLastError(const char* text) { std::snprintf(t_lastError, sizeof(t_lastError), "%s", text ? text : ""); }

const char* getLastError() { return t_lastError; }
