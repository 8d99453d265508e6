#pragma once

#include <algorithm>

// A clip queued for the "STREAM" folder.
struct BDMVClip {
  char path[1000] = {};
  bool move = false;  // rename into place instead of copying
  // Its number in the tree ("%0.5i.m2ts"); 0 takes its place in the queue from 1.
  int number = 0;
};

// A number a tree holds outside its records, such as a clip file's.
struct BDNumber {
  int number = 0;
};

// The number for a new clip: at least atLeast, and past every number the
// given lists of records (play lists, clip informations, queued clips) hold,
// so that a clip added after a write never takes the name of one in the tree.
template <class... Lists>
int nextClipNumber(int atLeast, const Lists&... lists) {
  int next = atLeast;
  auto past = [&next](const auto& list) {
    for (const auto& record : list) next = std::max(next, record.number + 1);
  };
  (past(lists), ...);
  return next;
}
