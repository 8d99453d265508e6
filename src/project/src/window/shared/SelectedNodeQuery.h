#pragma once

#include <optional>

#include "src/project/src/models/SourceListNode.h"

// The source list's selected node, for the parts that show what it holds.
// Main thread.
class SelectedNodeQuery {
 public:
  // None for none.
  virtual std::optional<SourceListNode> selectedBaseNode() const = 0;

 protected:
  ~SelectedNodeQuery() = default;
};
