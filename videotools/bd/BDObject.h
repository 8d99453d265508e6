#pragma once

#include <vector>

#include "videotools/bd/BDBaseFile.h"
#include "videotools/bd/BDMovie.h"

// Model of "MovieObject.bdmv".
class BDObject : public BDBaseFile {
 public:
  BDObject() : BDBaseFile("MOBJ", "0100") {}

  // Appends an empty movie object numbered by its position.
  BDMovie& addMovie();
  BDMovie& addMovie(const BDMovie& movie);

  std::vector<BDMovie> movies;
};
