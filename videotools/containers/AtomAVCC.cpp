// The items of an "avcC" box: profile, level, NAL length size and one SPS and one PPS.
#include "videotools/containers/AtomAVCC.h"

#include "videotools/containers/QTDataMaskedInt.h"
#include "videotools/containers/QTDataSizedBinary.h"

AtomAVCC::AtomAVCC(VDPacketQT* owner) : AtomQT(owner) {
  items.add(new QTDataInt("configurationVersion", 1))
      .add(new QTDataInt("AVCProfileIndication", 1))
      .add(new QTDataInt("AVCProfileCompatibility", 1))
      .add(new QTDataInt("AVCLevelIndication", 1))
      .add(new QTDataMaskedInt("lengthSizeMinusOne", 1, 6))
      .add(new QTDataMaskedInt("NumOfSequenceParameterSets", 1, 3))
      .add(new QTDataSizedBinary("sps", 2))
      .add(new QTDataInt("NumOfPictureParameterSets", 1))
      .add(new QTDataSizedBinary("pps", 2));
}
