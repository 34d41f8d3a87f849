#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>

class QDockWidget;
class QMainWindow;
class QPlainTextEdit;
class QSplitter;
class QStyle;
class QToolBar;
class QWidget;

// What the editor is owed of the window, in any room: half of its height
// and 60 columns of its font. Decided from sizes alone, so that it can be
// tested without a window.
namespace kvc {

struct EditorRoom {
    QSize window;           // the main window's inner size
    int columnWidth = 8;    // one column of the editor's font
    int besideOverhead = 0; // width that is neither the editor's text nor a dock beside it
    int dockLeastWidth = 200;
};

constexpr int EditorLeastColumns = 60;

// Whether docks fit beside the editor (else they go below it), and the
// width they may take there.
struct DockPlace {
    bool beside = false;
    int width = 0;
};
DockPlace dockRoomBeside(const EditorRoom &room);

} // namespace kvc

// Keeps to that while docks open and close, message bars come and go and
// the window is resized: the open docks share one place as tabs, beside
// the editor where it keeps its columns, else below it no taller than the
// editor's half allows; the console gives up its room down to its least
// height; on a short window the message bars take one line each (their
// whole text in a tooltip), the toolbar small icons at the end of the menu
// row, the docks' tabs a thin row and the panes' frame narrow margins. Docks
// below the editor keep only their tabs until the keyboard (or a click on a
// tab) goes to one, which then opens to a few lines. It acts only on a
// small window with docks or bars open, when the editor would get less
// than its due, so that a large window keeps the user's own arrangement.
class RoomKeeper : public QObject
{
    Q_OBJECT

public:
    RoomKeeper(QMainWindow *window, QPlainTextEdit *editor, QSplitter *splitter, QWidget *bars,
               QToolBar *toolbar);

    // Whether the editor has its due now: half the window's height (and a
    // line to spare) and 60 columns.
    bool editorHasItsDue() const;
    int editorLeastHeight() const;
    // Below this height the bars are one line each and the toolbar's icons
    // small.
    static constexpr int ShortWindow = 700;
    // A larger window is left to the user's own arrangement (and to where
    // each dock places itself when it opens).
    static constexpr int NarrowWindow = 1000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void schedule();
    void arrange();
    void compact(bool small);
    void backOnScreen();
    void foldConsole(bool fold);
    void keyboardMoved(QWidget *now);
    void titleBars(bool bare);
    void slimTabRows(bool slim);
    void toolbarBesideMenus(bool beside);
    bool placeMenuRowTools();
    QMainWindow *window;
    QPlainTextEdit *editor;
    QSplitter *splitter;
    QWidget *bars;
    QToolBar *toolbar;
    QStyle *slimTabs = nullptr;
    QPointer<QWidget> menuRowTools;
    QSize usualIcons;
    QMargins usualMargins;
    QMargins usualToolbarMargins;
    bool scheduled = false;
    bool arranging = false;
    bool compacted = false;
    // The console as a strip: folded by the room, and whether the keyboard
    // has it open for now.
    bool folded = false;
    bool openForKeyboard = false;
    // The dock that has the keyboard, if any.
    QPointer<QDockWidget> keyboardDock;
    QString consoleDescription;
    qreal consoleMargin = 4;
    QString lastDockRequest;
    int dockRequestTries = 0;
};
