#pragma once
// Windows that fit the screen they open on. A window gets the size it was designed at when the
// screen's free area has room for it; on a smaller area (a laptop at 150 %, a full-HD screen at
// 200 %) it gets what there is, and its content scrolls. It always opens with its title bar and
// frame on screen.

#include <QSize>

class QScrollArea;
class QWidget;

// Fills window with a frameless scroll area and returns the widget that holds the window's
// controls. The holder follows the window's size down to its own minimum size; below that the
// content scrolls. A fixed window fixes the holder's size instead.
QWidget* ScrollingContent(QWidget* window);

// Sizes window to designed, or to the free area of its screen where that is smaller (leaving
// room for the frame the window manager adds), and centres it there. A window that is not
// resizable keeps exactly its designed size where it fits. From then on every showing of the
// window keeps its frame inside the free area: at once with the frame expected, and again with
// the frame the window manager really adds once it has framed the window.
void FitToScreen(QWidget* window, const QSize& designed, bool resizable);
