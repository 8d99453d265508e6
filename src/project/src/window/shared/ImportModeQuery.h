#pragma once

// What the parts beside the import road may ask of it: whether a device's or
// a folder's candidates are shown, and whether an import runs. The road owns
// the answers; main thread only.
class ImportModeQuery {
 public:
  // A device's or a folder's candidates are shown (or being gathered).
  virtual bool inImportMode() const = 0;
  virtual bool inDeviceImportMode() const = 0;
  virtual bool inDirImportMode() const = 0;
  // An import of the window's runs.
  virtual bool inImportingMode() const = 0;
  // Any of the above: actions that change the library wait.
  bool inAnyImportMode() const { return inImportMode() || inImportingMode(); }

 protected:
  ~ImportModeQuery() = default;
};
