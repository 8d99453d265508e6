#pragma once

#include <string>

// Writes (packet number, value) pairs as CSV in windows of 1,000 packets:
// "plot-<n>.csv" with the header line "#packet,value".
class Plotter {
 public:
  static constexpr int kWindow = 1000;

  // A number below 0 takes the next of a process-wide counter starting at 1.
  // The file goes into directory (the current directory when empty).
  explicit Plotter(int number, const std::string& directory = std::string());
  virtual ~Plotter();
  Plotter(const Plotter&) = delete;
  Plotter& operator=(const Plotter&) = delete;

  void add(int packet, double value);
  // Writes out the current window and moves on to the next; throws when the
  // file cannot be written.
  void flush();

  const std::string& getFileName() const { return fileName; }

 private:
  double values[kWindow];
  int base = 0;
  std::string fileName;
  bool written = false;
};
