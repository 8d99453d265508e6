#pragma once

// The handles the flat interface has given out and not yet destroyed. A
// handle is looked up by its address alone, so a destroyed one is recognised
// without touching the memory it pointed to.
class FlatHandles {
 public:
  enum Kind { Logger, Reader, Writer, Converter, DiscHandler };

  // Throws std::bad_alloc when the table cannot grow.
  static void add(const void* handle, Kind kind);
  // True while the handle is live and of that kind.
  static bool has(const void* handle, Kind kind);
  // Forgets the handle; false when it was not live (nothing to destroy).
  static bool remove(const void* handle, Kind kind);
};
