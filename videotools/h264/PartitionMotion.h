#pragma once

#include <cstdint>

class VDPicture;

// Motion of one partition being derived: list 0, then list 1.
struct PartitionMotion {
  int16_t refIdx[2] = {0, 0};  // -1 when the list is not used
  int16_t predFlag[2] = {0, 0};
  int16_t mv[2][2] = {{0, 0}, {0, 0}};
};

// A neighbouring partition's motion for one list; mbAddrN -1 when not available.
struct NeighbourMotion {
  int32_t mbAddrN = -1;
  int16_t refIdxLXN = -1;
  int16_t mvLXN[2] = {0, 0};
};

// The co-located block of direct prediction.
struct ColocatedInfo {
  VDPicture* colPic = nullptr;
  int32_t mbAddrCol = 0;
  int16_t mvCol[2] = {0, 0};
  int16_t refIdxCol = -1;  // -1: intra, or no list used
  int16_t refIdCol = 0;    // identity of the frame or field the co-located block referred to
  int32_t vertMvScale = 0;
};
