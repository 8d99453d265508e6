// Walks a QuickTime/MP4 file atom by atom in file order, parsing the atoms it knows.
#include "videotools/containers/VDFilterQT.h"

#include <cstring>
#include <memory>

#include "videotools/containers/AtomAudioFormat.h"
#include "videotools/containers/AtomFTYP.h"
#include "videotools/containers/AtomHDLR.h"
#include "videotools/containers/AtomMDHD.h"
#include "videotools/containers/AtomMDIA.h"
#include "videotools/containers/AtomMINF.h"
#include "videotools/containers/AtomMOOV.h"
#include "videotools/containers/AtomMVHD.h"
#include "videotools/containers/AtomMsImaAdpcm.h"
#include "videotools/containers/AtomSTBL.h"
#include "videotools/containers/AtomSTCO.h"
#include "videotools/containers/AtomSTSC.h"
#include "videotools/containers/AtomSTSD.h"
#include "videotools/containers/AtomSTSZ.h"
#include "videotools/containers/AtomSTTS.h"
#include "videotools/containers/AtomTKHD.h"
#include "videotools/containers/AtomTRAK.h"
#include "videotools/containers/AtomWave.h"
#include "videotools/containers/QTDataInt.h"
#include "videotools/core/VDException.h"

VDFilterQT::VDFilterQT(VDByteStream* stream) : VDFilter(stream, nullptr) {}

// Packets on the stack are owned by the filter, so each one still held is deleted here.
VDFilterQT::~VDFilterQT() {
  while (!stack.empty()) popPacket();
}

// Unknown types give null, and their bodies are skipped. stco and co64 share one parser, with the
// flag choosing 64-bit offsets. The last test takes any type whose first two bytes are m and s and
// whose third byte is zero.
AtomQT* VDFilterQT::createAtom(VDPacketQT* packet) {
  const char* type = packet->type;
  if (strcmp(type, "ftyp") == 0) return new AtomFTYP(packet);
  if (strcmp(type, "moov") == 0) return new AtomMOOV(packet);
  if (strcmp(type, "mvhd") == 0) return new AtomMVHD(packet);
  if (strcmp(type, "trak") == 0) return new AtomTRAK(packet);
  if (strcmp(type, "tkhd") == 0) return new AtomTKHD(packet);
  if (strcmp(type, "mdia") == 0) return new AtomMDIA(packet);
  if (strcmp(type, "mdhd") == 0) return new AtomMDHD(packet);
  if (strcmp(type, "hdlr") == 0) return new AtomHDLR(packet);
  if (strcmp(type, "minf") == 0) return new AtomMINF(packet);
  if (strcmp(type, "stbl") == 0) return new AtomSTBL(packet);
  if (strcmp(type, "stsd") == 0) return new AtomSTSD(packet);
  if (strcmp(type, "stts") == 0) return new AtomSTTS(packet);
  if (strcmp(type, "stsc") == 0) return new AtomSTSC(packet);
  if (strcmp(type, "stsz") == 0) return new AtomSTSZ(packet);
  if (strcmp(type, "stco") == 0) return new AtomSTCO(packet, false);
  if (strcmp(type, "co64") == 0) return new AtomSTCO(packet, true);
  if (strcmp(type, "wave") == 0) return new AtomWave(packet);
  if (strcmp(type, "frma") == 0) return new AtomAudioFormat(packet);
  if (type[0] == 'm' && type[1] == 's' && type[2] == '\0') return new AtomMsImaAdpcm(packet);
  return nullptr;
}

// The returned packet stays owned by the filter. It stays valid until a later packet that it does
// not enclose pops it from the stack. Returns null at the end of data, on a short header or on a
// size of 0.
VDPacketQT* VDFilterQT::getNextPacket() {
  if (source->isEOS()) return nullptr;
  auto packet = std::make_unique<VDPacketQT>();
  packet->position = source->getStreamPos();
  unsigned char header[8];
  if (source->readBytes(8, header) < 8) return nullptr;
  packet->size = qtReadBigEndian(header, 4);
  memcpy(packet->type, header + 4, 4);
  packet->type[4] = '\0';
  packet->headerSize = 8;
  // A size of 1 means a 64-bit size follows, which makes the header 16 bytes.
  if (packet->size == 1) {
    if (source->readBytes(8, header) < 8) return nullptr;
    packet->size = qtReadBigEndian(header, 8);
    packet->headerSize = 16;
  } else if (packet->size == 0) {
    return nullptr;
  }
  // A size inside its own header would never move the walk forward.
  if (packet->size < packet->headerSize) throw VDException("Atom size smaller than its header");
  // A size that wraps the 64-bit end is refused the same way as one that is too small.
  uint64_t end = packet->position + packet->size;
  if (end < packet->position) throw VDException("Atom size smaller than its header");

  packet->atom = createAtom(packet.get());
  if (packet->atom != nullptr) {
    // Containers, and atoms that continue with children, stop after their own fields, so the next
    // call reads their first child.
    readAtomData(packet->atom);
    // Leaf atoms end at their size whatever their items read.
    if (!packet->atom->isContainer() && !packet->atom->continuesWithChildren() && source->getStreamPos() != end)
      source->seekAbsolute(end);
  } else {
    source->seekAbsolute(end);
  }

  while (!stack.empty() && !contains(stack.back(), packet.get())) popPacket();
  stack.push_back(packet.get());
  return packet.release();
}

// Asks the atom for one item size at a time and feeds it that many bytes until it asks for none.
// Returns false only when the stream has already ended.
bool VDFilterQT::readAtomData(AtomQT* atom) {
  if (source->isEOS()) return false;
  VDPacketQT* packet = atom->getPacket();
  unsigned long long length = source->getStreamLength();
  long long bound = -1;
  if (packet != nullptr && !atom->isContainer()) {
    bound = static_cast<long long>(packet->size - packet->headerSize);
    // Counts that size an allocation are checked against the bytes the file
    // really holds: an atom's size is as untrusted as the counts inside it.
    unsigned long long here = source->getStreamPos();
    long long held = here < length ? static_cast<long long>(length - here) : 0;
    // The limit is the smaller of the atom's body and the bytes left in the file; a negative body
    // size gives the bytes left.
    atom->setLimit(bound < 0 || held < bound ? held : bound);
  }
  long long used = 0;
  std::vector<unsigned char> buffer;
  for (;;) {
    int n = atom->getNextReadSize();
    if (n < 1) return true;
    // Items that want more than the atom holds stop there; the walk goes on
    // at the atom's end.
    if (bound >= 0 && used + n > bound) return true;
    unsigned long long position = source->getStreamPos();
    // Checked against the file's length before the buffer grows, so an oversized count throws
    // rather than allocating.
    if (position > length || length - position < static_cast<unsigned long long>(n))
      throw VDException("File ended premeturely");
    buffer.resize(n);
    if (source->readBytes(n, buffer.data()) < n) throw VDException("File ended premeturely");
    atom->assign(n, buffer.data());
    used += n;
  }
}

VDPacketQT* VDFilterQT::getParent(int level) const {
  if (stack.empty()) return nullptr;
  if (level < 0) return stack.back();
  // Level -1 is the newest packet, 0 is its parent and 1 its grandparent; going past the root
  // gives null.
  int index = static_cast<int>(stack.size()) - 2 - level;
  return index >= 0 ? stack[index] : nullptr;
}

// The nearest media handler up the stack decides: 0 for video, 1 for sound, and 2 for anything
// else or when no handler is found.
int VDFilterQT::getTrackType() const {
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    auto* handler = dynamic_cast<AtomHDLR*>((*it)->atom);
    if (handler != nullptr && handler->isMediaHandler()) {
      const char* subtype = handler->getItem("ComponentSubType")->getString();
      if (strcmp(subtype, "vide") == 0) return 0;
      if (strcmp(subtype, "soun") == 0) return 1;
      return 2;
    }
  }
  return 2;
}

bool VDFilterQT::skipPacket(VDPacketQT* packet) {
  source->seekAbsolute(packet->position + packet->size);
  return true;
}

// The start test is strict, so a packet never contains itself. An atom at 100 of size 500 contains
// one at 300 but not one at 600.
bool VDFilterQT::contains(const VDPacketQT* outer, const VDPacketQT* inner) {
  return outer->position < inner->position && inner->position < outer->position + outer->size;
}

void VDFilterQT::popPacket() {
  delete stack.back();
  stack.pop_back();
}

// The stack takes ownership: popPacket and the destructor delete the packet.
void VDFilterQT::pushPacket(VDPacketQT* packet) { stack.push_back(packet); }
