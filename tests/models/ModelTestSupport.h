#pragma once

// The model tests run without widgets: one QGuiApplication for the program,
// on Qt's offscreen platform, made before the first test.
namespace modeltest {

// Lets queued calls and timers run for about ms milliseconds.
void spin(int ms);

}  // namespace modeltest
