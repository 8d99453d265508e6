#pragma once

#include <string>

// Starts a helper executable with the port as its only argument, never
// through a shell; the child is reaped when it ends. False when it could not
// be started (a missing or unrunnable executable counts as a failed launch).
bool launchHelper(const char* path, const char* portText);
// The same with the port as a number.
bool launchWithSystem(const char* path, int port);

// The folder of the running executable, with its trailing '/'; empty when unknown.
std::string executableFolder();
