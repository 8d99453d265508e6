#pragma once

#include <memory>
#include <vector>

#include "videotools/bd/VDFileDescImpl.h"

// The entries of one folder, owned by the list.
class VDFileDescListImpl {
 public:
  std::vector<std::unique_ptr<VDFileDescImpl>> entries;
};

using VDFileDescListPtr = std::unique_ptr<VDFileDescListImpl>;
