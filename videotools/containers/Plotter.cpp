// Writes (packet number, value) pairs to CSV files of 1,000 packets each.
#include "videotools/containers/Plotter.h"

#include <atomic>
#include <cstdio>

#include "videotools/core/VDException.h"

namespace {
// The counter is atomic, so plots built at the same time still get different numbers.
std::atomic<int> nextPlot{1};
}

Plotter::Plotter(int number, const std::string& directory) {
  if (number < 0) number = nextPlot++;
  // -1 marks an empty slot, so negative values are never written out.
  for (double& v : values) v = -1.0;
  char name[32];
  std::snprintf(name, sizeof name, "plot-%d.csv", number);
  fileName = directory.empty() ? std::string(name) : directory + "/" + name;
}

Plotter::~Plotter() {
  try {
    flush();
  } catch (const VDException&) {
    // Nothing to report to from a destructor; flush() raises for callers.
  }
}

void Plotter::add(int packet, double value) {
  written = true;
  // Only one window is flushed per call; for example, with base 0, packet 2500 flushes, base
  // becomes 1000, and 2500 is then dropped. Packets before base are dropped too.
  if (packet >= base + kWindow) flush();
  if (packet >= base && packet < base + kWindow) values[packet - base] = value;
}

void Plotter::flush() {
  if (!written) return;
  // The first window truncates the file and writes the header, and later windows append. Base
  // advances even when the write fails.
  FILE* f = std::fopen(fileName.c_str(), base > 0 ? "a" : "w");
  if (!f) throw VDException("Cannot open plot file");
  bool ok = base > 0 || std::fputs("#packet,value\n", f) >= 0;
  for (int i = 0; i < kWindow && ok; i++) {
    if (values[i] >= 0.0) ok = std::fprintf(f, "%i,%lf\n", base + i, values[i]) > 0;
  }
  ok = std::fclose(f) == 0 && ok;
  base += kWindow;
  for (double& v : values) v = -1.0;
  if (!ok) throw VDException("Cannot write plot file");
}
