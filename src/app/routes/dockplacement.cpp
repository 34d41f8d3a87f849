#include "dockplacement.h"

#include <algorithm>

DockPlacement placeRoutesDock(const DockRoom &room)
{
    const int width = room.window.width();
    const int columns = EditorColumns * room.columnWidth + room.gutterWidth;
    // Half the window at least; 60 columns too where the window has room for
    // them and a dock beside.
    const int editorLeast = std::max((width + 1) / 2, columns);
    const int besideRoom = width - room.overhead - editorLeast;
    if (besideRoom >= room.dockMinimum) {
        const int wanted = room.wanted > 0 ? room.wanted
                                           : std::max(room.dockMinimum, width * 2 / 5);
        return {true, std::clamp(wanted, room.dockMinimum, besideRoom)};
    }
    const int height = room.window.height();
    const int belowRoom = height / 2;
    const int wanted = room.wantedBelow > 0 ? room.wantedBelow : height * 2 / 5;
    return {false, std::max(1, std::min(wanted, belowRoom))};
}
