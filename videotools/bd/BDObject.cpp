// Adds movie objects to the movie object file, numbered in order.
#include "videotools/bd/BDObject.h"

BDMovie& BDObject::addMovie() {
  BDMovie& movie = movies.emplace_back();
  movie.id = static_cast<uint32_t>(movies.size() - 1);
  return movie;
}

BDMovie& BDObject::addMovie(const BDMovie& movie) { return movies.emplace_back(movie); }
