// The items of an "ftyp" atom: major brand, minor version and the compatible brands that fit.
#include "videotools/containers/AtomFTYP.h"

#include "videotools/containers/QTDataString.h"
#include "videotools/containers/QTDataStringArray.h"
#include "videotools/containers/QTDataVersion.h"
#include "videotools/containers/VDPacketQT.h"

AtomFTYP::AtomFTYP(VDPacketQT* owner) : AtomQT(owner) {
  long long brands = 0;
  if (owner != nullptr) brands = (static_cast<long long>(owner->size) - owner->headerSize - 8) / 4;
  if (brands < 0) brands = 0;
  // A brand list longer than the atom is cut by the atom bound anyway.
  if (brands > 1000000) brands = 1000000;
  items.add(new QTDataString("MajorBrand", 4))
      .add(new QTDataVersion("MinorVersion"))
      .add(new QTDataStringArray("CompatibleBrands", 4, static_cast<int>(brands)));
}
