#pragma once

#include <QSize>

// Where the Routes dock opens, decided from sizes alone so that it can be
// tested without a window.
//
// The editor keeps at least half of the window's width, and at least 60
// columns of its font plus its gutter where the window is wide enough for
// that: the dock opens beside the editor only if what is left is enough for
// the dock itself. Otherwise it opens below the panes, taking at most half
// of the height. The user's last width (or height) is used where it fits.
struct DockPlacement {
    bool beside = true; // right of the editor; false: below it
    int size = 0;       // width when beside, height when below
};

struct DockRoom {
    QSize window;          // the main window's inner size
    int columnWidth = 8;   // width of one column of the editor's font
    int gutterWidth = 0;   // line numbers and margins of the editor
    int overhead = 0;      // width that is neither the editor nor the dock
    int dockMinimum = 320; // least width the dock is useful at beside the editor
    int wanted = 0;        // the user's last size, 0: none yet
    int wantedBelow = 0;
};

constexpr int EditorColumns = 60;

DockPlacement placeRoutesDock(const DockRoom &room);
