#pragma once

// A clip queued for the "STREAM" folder.
struct BDMVClip {
  char path[1000] = {};
  bool move = false;  // rename into place instead of copying
};
