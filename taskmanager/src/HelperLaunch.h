#pragma once

#include <memory>
#include <string>

#include "taskmanager/src/HelperChild.h"

// Starts a helper executable with the port as its only argument, tied to this
// process (HelperChild); null when it could not be started (a missing or
// unrunnable executable counts as a failed launch).
std::unique_ptr<HelperChild> launchHelper(const char* path, const char* portText);
// Starts one left to itself (not waited for, reaped when it ends), for a
// helper registered to start at once.
bool launchWithSystem(const char* path, int port);

// The folder of the running executable, with its trailing '/'; empty when unknown.
std::string executableFolder();
