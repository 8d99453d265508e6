#pragma once

// How many frames a clip's filmstrip holds and how far apart they are: the
// count grows with the logarithm of the duration, scaled by the density (the
// user's filmstrip-density slider), never below 2 and capped at maxCount when
// maxCount > 0. Returns the interval in milliseconds (durationMs / count) and
// stores the count through `count` when it is not null. Shared by the
// filmstrip view and the task rows that start filmstrip tasks.
int filmstripFrameInterval(int density, int durationMs, int maxCount, int* count);
