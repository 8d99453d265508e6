// The frame-count rule of a clip's filmstrip.
#include "src/project/src/filmstrip/FilmstripFrameInterval.h"

#include <climits>
#include <cmath>

int filmstripFrameInterval(int density, int durationMs, int maxCount, int* count) {
  const double seconds = durationMs / 1000.0;
  const double c = std::log(seconds) / std::log(1.5) + 1.0;
  double n = (1.0 + density / 10.0) * c;
  if (n < 2.0) n = 2.0;  // a zero duration gives ln = -inf and lands here
  if (maxCount > 0 && n > maxCount) n = maxCount;
  // A negative duration gives NaN, an uncapped one may exceed int: neither may
  // reach the conversion below (undefined) or give a count of 0 to divide by.
  if (std::isnan(n)) n = 2.0;
  if (n > INT_MAX) n = INT_MAX;
  const int frames = static_cast<int>(n);
  if (count) *count = frames;
  return durationMs / frames;
}
