#pragma once

class QObject;
class QWidget;

namespace platform {

// Whether the window system places, stacks and activates the windows itself and tells the
// program neither where they are nor lets it move or activate them (Wayland): there nothing
// of ours moves, raises or activates a window, for the compositor does it, and Qt only
// warns when asked.
bool compositorPlacesWindows();

// Places a window that is about to be shown so that its frame is centred on its owner's
// frame. Qt's own placement guesses the frame of a window the window manager has not
// decorated yet, and opens a dialog a title bar's height off centre; the owner, already
// decorated, tells the frame the window will get. Where the compositor places windows, it
// does this itself: the window is only given the size it will open with.
void centreOnOwner(QWidget *window);

// Keeps a top-level window, frame included, inside the available area of its screen: a
// window too large for it shrinks to fit around the same centre (a fixed size too), one that
// sticks out moves in, and one that already lies inside is left alone. Until the window
// manager has framed the window, the frame is taken from its owner or another framed window.
// Where the compositor places windows, only the size is kept inside the screen.
void keepOnScreen(QWidget *window);

// Every top-level window of the application is kept on screen when it is shown (one not
// placed yet is only shrunk there: Qt and the window manager place it, a dialog on its
// owner), and once more when the window manager has framed it, so that no size or position computed
// for a larger screen or a smaller scale puts a title bar or a button out of reach. Installed once,
// by Application.
void installScreenFit(QObject *application);

} // namespace platform
