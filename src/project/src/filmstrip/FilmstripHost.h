#pragma once

#include <QPoint>
#include <functional>
#include <memory>

class OrraMedia;
class QWidget;

// What a filmstrip view asks of the window it is shown in, given to it by
// whoever makes it. A missing function does nothing.
struct FilmstripHost {
  // Asks for the filmstrip of the event with this key (the task activity window).
  std::function<void(int orraEventId)> requestFilmstrip;
  // Pops up the media menu for the clip at globalPos.
  std::function<void(QWidget* view, QPoint globalPos, const std::shared_ptr<OrraMedia>& media)> mediaMenu;
};
