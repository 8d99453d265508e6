#pragma once

// The application's system log call: one line with a time stamp, the program
// name and its process id on standard error, which the application sends to
// its log file at start-up.
void systemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
