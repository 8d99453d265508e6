// Adds navigation commands to a movie object.
#include "videotools/bd/BDMovie.h"

BDCommand& BDMovie::addCommand() { return commands.emplace_back(); }

BDCommand& BDMovie::addCommand(const BDCommand& command) { return commands.emplace_back(command); }
