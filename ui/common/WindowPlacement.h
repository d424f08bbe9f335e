// Placing and raising the program's ordinary windows (settings, software update).
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace pelmix {

// Where a window of `wanted` content size with `frame` decorations goes on a screen whose available area is
// `available`: its content takes the wanted size where it fits with its frame, else the room there is; the frame
// is centred in the area, or kept at `frameTopLeft` when given, and then moved inside the area.
// Gives the content's rectangle.
QRect placedInside(QSize wanted, QMargins frame, QRect available, const QPoint* frameTopLeft = nullptr);

// Centres the window on the primary screen's available area, never larger than that area: where `wanted` does not
// fit, the window takes the available size (its content scrolls). Once the window manager has framed the window,
// its frame is taken into account again, so the title bar stays on the screen.
void centreOnPrimaryScreen(QWidget& window, QSize wanted);
// The most a window's content can take on its screen's available area: that area less the window's frame, or,
// before the window manager has framed it, less the frame of the window it belongs to (a sheet's parent).
QSize roomOnScreen(const QWidget& window);
// Moves the window, frame included, inside its screen's available area; its size stays.
void moveInsideScreen(QWidget& window);
// Runs `fit` once, as soon as the window manager has put its frame around the window after it was shown.
void whenFramed(QWidget& window, std::function<void()> fit);
// Shows the window (restoring it when minimised), raises it and asks for the keyboard focus.
void bringToFront(QWidget& window);
// From now on, whenever `window` is activated while one of its window-modal sheets is open, the sheet is brought
// to the front and given the keyboard in its place, as a sheet attached to its window would be: the window takes
// no input meanwhile, and the window manager may have activated it after the sheet (it opened while the window
// came on screen) or on a click on it.
void passActivationToSheets(QWidget& window);

} // namespace pelmix
