#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class MainWindowController;

// Widget tests run on Qt's offscreen platform with one QApplication for the
// program, made before the first test.
namespace windowtest {

// Runs answer on the next modal widget once it is up (the modal loop of
// exec() delivers the timer).
void answerNextModal(std::function<void(QWidget*)> answer);
// Lets queued calls and timers run for about ms milliseconds.
void spin(int ms);
// Lets the window's worker threads finish and their results arrive.
void settle(MainWindowController& window);
// A shown main window whose source list is built and whose start-up view is
// chosen (on a one-second re-try once the list is built); beforeShow runs
// on it first.
std::unique_ptr<MainWindowController> openMainWindow(
    const std::function<void(MainWindowController&)>& beforeShow = {});

}  // namespace windowtest
