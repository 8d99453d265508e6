#pragma once

// A play list named in the index's maker extension, with its title.
struct PlayListPair {
  char filename[6] = {};  // five characters and a terminating zero
  unsigned char attr = 0;
  int title_id = 0;
};
