#pragma once

#include "src/project/src/window/shared/ImportModeQuery.h"

// The import road's mode flags; the road alone sets them, the others read
// them as an ImportModeQuery.
class ImportModeState final : public ImportModeQuery {
 public:
  bool inImportMode() const override { return device_ || dir_; }
  bool inDeviceImportMode() const override { return device_; }
  bool inDirImportMode() const override { return dir_; }
  bool inImportingMode() const override { return importing_; }

  void setFlags(bool device, bool dir, bool importing) {
    device_ = device;
    dir_ = dir;
    importing_ = importing;
  }
  void setImporting(bool importing) { importing_ = importing; }
  void clear() { setFlags(false, false, false); }

 private:
  bool device_ = false;
  bool dir_ = false;
  bool importing_ = false;
};
