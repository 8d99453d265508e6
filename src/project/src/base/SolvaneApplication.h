#pragma once

#include <QString>

// The converter companion as the export drives it: files are queued with an
// output folder, then converted in the background. add answers "Success"
// when the file was accepted, any other text when it was refused.
class SolvaneApplication {
 public:
  virtual ~SolvaneApplication() = default;
  virtual void setOutputLocation(const QString& folder) = 0;
  virtual void setSoundAlert(bool on) = 0;
  virtual void setPopupAlert(bool on) = 0;
  virtual QString add(const QString& path) = 0;
  // Starts converting what was added; returns at once.
  virtual void convert() = 0;
};
