#pragma once

#include <string>
#include <vector>

#include "videotools/bd/BDExtData.h"
#include "videotools/bd/PlayListPair.h"

// The maker's index payload "IDEX": disc frame rate, protection and the
// play lists of the titles.
class IndexExtension : public BDExtData {
 public:
  void logDetails(VDLogging* logging) override;
  void setData(int size, const unsigned char* bytes) override;
  void build() override;

  // Appends a pair named after the number ("%05i").
  void addPlayListPair(int number, unsigned char attr, int titleId);

  unsigned char is60 = 0;
  unsigned char is50 = 0;
  unsigned char is24 = 0;
  unsigned char writeProtectFlag = 0;
  std::vector<std::string> nameList1;
  std::vector<std::string> nameList2;
  std::vector<PlayListPair> playListPairs;
};
