#pragma once

#include <optional>

#include "src/project/src/models/SourceListNode.h"

// What the information panel asks of the window it sits in. Main thread.
class InfoViewHost {
 public:
  // The selected source-list node, none for none.
  virtual std::optional<SourceListNode> selectedBaseNode() const = 0;

 protected:
  ~InfoViewHost() = default;
};
