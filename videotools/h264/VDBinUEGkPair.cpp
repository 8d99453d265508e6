// UEGk binarization: truncated unary prefix, then Exp-Golomb suffix and sign when the prefix calls for them.
#include "videotools/h264/VDBinUEGkPair.h"

#include "videotools/h264/VDBinU.h"
#include "videotools/h264/VDBinUEGk.h"

// The prefix is truncated unary with cMax uCoff; the suffix is made only once useSuffix finds it
// is needed.
VDBinUEGkPair::VDBinUEGkPair(int k, int signedValFlag, int uCoff, int prefixMaxBinIdxCtx, int ctxIdxOffset)
    : VDBinarizationPair(new VDBinU(prefixMaxBinIdxCtx, ctxIdxOffset, uCoff, false), nullptr),
      signedValFlag(signedValFlag),
      uCoff(uCoff),
      k(k) {}

bool VDBinUEGkPair::useSuffix() {
  if (suffix) return true;
  // A truncated unary prefix ends in 1 only when it reached uCoff, so the Exp-Golomb part follows.
  if (prefix->getValue(unsigned(prefix->binCount - 1)) == 1) {
    suffix = new VDBinUEGk(k, signedValFlag == 1, false);
    return true;
  }
  if (signedValFlag && prefix->value != 0) {
    suffix = new VDBinUEGk(k, true, true);
    return true;
  }
  return false;
}

int VDBinUEGkPair::getValue() {
  if (!suffix) return prefix->value;
  auto* s = static_cast<VDBinUEGk*>(suffix);
  // The sign-only suffix has value 0, so a prefix 3 with sign bin 1 gives -3.
  return s->sign * (prefix->value + s->value);
}

void VDBinUEGkPair::reset() {
  delete suffix;
  suffix = nullptr;
  prefix->clear();
}
