#pragma once

#include <vector>

#include "videotools/containers/VDPacketQT.h"
#include "videotools/core/VDFilter.h"

// Walks a QuickTime or MP4 file as one flat sequence of atoms in file order,
// entering containers and keeping the chain of atoms that enclose the
// current one. Owns every packet it returns; a packet lives until a later
// atom does not start inside it.
class VDFilterQT : public VDFilter {
 public:
  explicit VDFilterQT(VDByteStream* stream);
  ~VDFilterQT() override;
  VDFilterQT(const VDFilterQT&) = delete;
  VDFilterQT& operator=(const VDFilterQT&) = delete;

  // The next atom, or null at the end of the walk.
  VDPacketQT* getNextPacket();
  // Reads an atom's items, within the atom's bounds; false when the stream
  // had already ended.
  bool readAtomData(AtomQT* atom);
  int getLevel() const { return static_cast<int>(stack.size()) - 1; }
  VDPacketQT* getParent(int level) const;
  // 0 video, 1 sound, 2 other: the media handler of the enclosing track.
  int getTrackType() const;
  bool skipPacket(VDPacketQT* packet);
  static bool contains(const VDPacketQT* outer, const VDPacketQT* inner);
  void popPacket();
  void pushPacket(VDPacketQT* packet);

 private:
  AtomQT* createAtom(VDPacketQT* packet);

  std::vector<VDPacketQT*> stack;  // top last
};
