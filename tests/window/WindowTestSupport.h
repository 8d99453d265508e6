#pragma once

#include <QWidget>
#include <functional>

// Widget tests run on Qt's offscreen platform with one QApplication for the
// program, made before the first test.
namespace windowtest {

// Runs answer on the next modal widget once it is up (the modal loop of
// exec() delivers the timer).
void answerNextModal(std::function<void(QWidget*)> answer);
// Lets queued calls and timers run for about ms milliseconds.
void spin(int ms);

}  // namespace windowtest
