#pragma once

#include "editor/livecheck.h"
#include "reachwatch.h"
#include "records.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

class QAction;
class QActionGroup;
class QFocusFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QProgressBar;
class QSplitter;
class QStatusBar;
class QTimer;
class CodeEditor;
class ConsoleFeed;
class DevicesDock;
class ProblemsDock;
class ProblemsModel;
class QToolButton;
class Highlighter;
class MessageBars;
class RoutesDock;
class UnsavedText;

namespace kvc {
class OscSender;
class UploadEngine;
struct UploadOutcome;
struct UploadProgress;
struct Verification;
} // namespace kvc

// The one window of the program. It owns the document, the console and the
// network selection, and every command is one of its methods; the work itself
// is done by the language, document, network and upload libraries.
//
// The file is shared by several .cpp files, one per concern; a feature
// with widgets of its own keeps its part in its folder:
//   mainwindow.cpp            construction, panes, toolbar, About, console
//   mainwindow_file.cpp       File menu and documents, printing
//   mainwindow_recent.cpp     Open Recent and Examples
//   mainwindow_configure.cpp  Configure menu and verify
//   mainwindow_network.cpp    address discovery and the IP submenu
//   mainwindow_edit.cpp       Edit menu and the Find text dialog
//   mainwindow_navigation.cpp moving about and replacing
//   mainwindow_vocabulary.cpp Sensors and Actions menus
//   editor/                   line numbers, error marks, highlighting, live check
//   problems/                 the Problems list, F8 and Ctrl+.
//   routes/                   the Routes dock
//   devices/                  the Devices dock, Upload Selected, Check Devices
//   recovery/                 unsaved text kept and restored, files changed on disk
//   upload/                   Upload and Stop Upload
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Seams for whatever needs a person or real time; tests replace them.
    // A seam left empty gets the real dialog, pause or interface list.
    struct Seams {
        // Return the chosen path, or an empty string when cancelled.
        std::function<QString(QWidget *parent)> openFileName;
        std::function<QString(QWidget *parent)> saveFileName;
        // Asked when the name chosen in the Save dialog only clashes with an
        // existing file once ".kvc" is appended (the dialog asked about the
        // name as chosen, not about that one); true replaces the file.
        std::function<bool(QWidget *parent, const QString &path)> confirmReplace;
        // Asked when a save must overwrite the file in place and no copy of
        // its old text fits anywhere (a full disk): true overwrites anyway.
        std::function<bool(QWidget *parent, const QString &path)> confirmOverwriteWithoutCopy;
        // Let the user set up the printer; return false when cancelled.
        // The document itself is printed by file_print.
        std::function<bool(QPrinter *printer)> choosePrinter;
        // Wait for the given number of seconds, never less. The real one
        // waits in a local event loop, so the window stays alive.
        std::function<void(double seconds)> pause;
        // The machine's interfaces as (name, IPv4 address texts in order).
        std::function<std::vector<std::pair<QString, QStringList>>()> interfaces;
        // Makes the sender that carries an upload's messages.
        std::function<std::unique_ptr<kvc::OscSender>()> oscSender;
        // Sends the probe with which Check Devices makes the kernel resolve
        // a device's address (see sendReachProbe); false with `reason` when
        // it could not.
        std::function<bool(kvc::ReachWatch &watch, int id, const QString &address, QString *reason)>
            reachProbe;
        // Makes what carries out an upload. Left empty, it is this program
        // again, as a process of its own that outlives the window; but a
        // test that gave `pause` or `oscSender` gets an upload in this
        // process with them.
        std::function<std::unique_ptr<kvc::UploadEngine>()> uploadEngine;
        // Makes the timer that waits for typing to stop before the live
        // check; the window sets it single-shot and starts it on every edit.
        std::function<QTimer *(QObject *parent)> liveCheckTimer;
        // Asks for a line to go to, 1 to `last`; 0 when cancelled.
        std::function<int(QWidget *parent, int current, int last)> askLine;
    };

    explicit MainWindow(QWidget *parent = nullptr);
    explicit MainWindow(Seams seams, QWidget *parent = nullptr);

    // File menu and documents
    void file_new();
    void file_open();
    // The rest of Open once a file is chosen; also opens the file named on
    // the command line.
    void _open_from_path(const QString &chosen);
    void file_save();
    void file_saveas();
    bool _save_to_path(const QString &target);
    void file_print();
    void file_quit();
    void update_title();
    void dialog_critical(const QString &text);

    // Console
    void printerror(const QString &message);

    // Configure menu
    std::tuple<bool, kvc::SendTable, kvc::ReceiveTable, kvc::DeviceList> verify();
    void upload();
    // Configure > Stop Upload (Esc): the device in progress gets its whole
    // sequence, no other begins (upload/mainwindow_upload.cpp).
    void upload_stop();
    // The Devices dock (src/app/devices/): show it, and program only the
    // devices chosen there, as Upload programs all.
    void show_devices();
    void upload_selected(const QList<int> &ids);
    // Configure > Check Devices (devices/mainwindow_reach.cpp): Verify, then
    // which devices answer on the network now, as kvc reach tells, in the
    // Devices dock and a message bar. It runs on while the window goes on,
    // and returns at once.
    void check_devices();
    void edit_toggle_ip();
    void show_routes();

    // Edit menu
    void comment();
    void create_find_window();
    void find_text(const QString &text);
    void edit_toggle_wrap();
    // Moving about and replacing (mainwindow_navigation.cpp)
    void edit_goto_line();
    void goto_line(int line);
    void find_next();
    void find_previous();
    void create_replace_window();

    // The live check's problems (problems/mainwindow_problems.cpp): F8 and Shift+F8,
    // and Ctrl+. to put in the name an unknown one was likely meant to be.
    void next_problem();
    void previous_problem();
    void apply_suggestion();

    // Open Recent and Examples (mainwindow_recent.cpp). An example opens as
    // an untitled copy, so that Save never writes into the installation.
    void open_example(const QString &file);

    // Sensors and Actions menus
    void sensors(QAction *action);
    void actions(QAction *action);

    // About menu
    void about();

    // Edit > Panes (access/mainwindow_access.cpp): F6 and Shift+F6 step
    // through the editor, the console, the open docks and the message bars;
    // each entry shows its pane and gives it the keyboard.
    void next_pane();
    void previous_pane();
    void focus_editor();
    void focus_console();
    void focus_problems();
    void focus_devices();
    void focus_routes();
    // In the status bar while the text differs from its file.
    QLabel *unsavedmark = nullptr;
    QMenu *panes_menu = nullptr;
    QFocusFrame *paneframe = nullptr;

    // Unsaved text (recovery/mainwindow_journal.cpp): File > Restore Unsaved Text...;
    // at start, the offer of text an ended run left (the entry of `opened`,
    // the document named on the command line, first); writing the journal
    // at once, for a signal, the session's end or quitting.
    void file_restore_unsaved();
    void offer_unsaved_text(const QString &opened = QString());
    void keep_unsaved_text();
    // The message bars above the editor.
    MessageBars *messagebars = nullptr;

    // Error places (editor/mainwindow_errors.cpp): jump to and mark the line that a
    // console line names, as a double click on it does.
    void goto_console_error(const QString &consoleLine);

    // A CodeEditor (line numbers, error mark); see codeEditor().
    QPlainTextEdit *editor = nullptr;
    QPlainTextEdit *console = nullptr;
    // What the console conventions write goes through it (consolefeed.h).
    ConsoleFeed *consolefeed = nullptr;
    QString path;
    QStatusBar *status = nullptr;
    QLabel *statuslabel = nullptr;

    QStringList ips;
    QString iplocal;
    QString network;
    std::vector<QAction *> ip_action;
    QActionGroup *IPGroup = nullptr;

    QLabel *message_label = nullptr;
    // Beside the status line while an upload runs: where it stands and how
    // long it has left. Hidden otherwise.
    QLabel *progresslabel = nullptr;
    // Beside the status line while a large document is verified: the share
    // of its text checked so far.
    QProgressBar *verifyprogress = nullptr;

    // Beside the status line: the live check's finding ("Line 137: sensor
    // must be valid") and the cursor position ("Line 3, Col 7").
    QLabel *checklabel = nullptr;
    QLabel *positionlabel = nullptr;
    Highlighter *highlighter = nullptr;
    LiveCheck *livecheck = nullptr;
    // The count of the live check's problems ("3 errors, 12 warnings"),
    // which opens the Problems list, and that list.
    QToolButton *problemcount = nullptr;
    ProblemsModel *problems_model = nullptr;
    ProblemsDock *problems_dock = nullptr;

    QMenu *file_menu = nullptr;
    QMenu *edit_menu = nullptr;
    QMenu *config_menu = nullptr;
    QMenu *ip_menu = nullptr;
    QMenu *sensors_menu = nullptr;
    QMenu *actions_menu = nullptr;
    QMenu *about_menu = nullptr;

    RoutesDock *routes_dock = nullptr;   // built by the first Routes or Verify
    QAction *stop_action = nullptr;      // enabled while an upload runs
    QAction *parallel_action = nullptr;  // Program Devices in Parallel, kept across runs
    DevicesDock *devices_dock = nullptr; // built by the first Devices or Verify

private:
    void placeWindow();
    void createPanes();
    void createSplitter();
    void createStatusBar();
    void discoverAddresses(); // mainwindow_network.cpp
    void createFileMenu();
    // A document from this size on is shown while it loads (mainwindow_file.cpp).
    static constexpr qint64 LoadInPieces = 4 * 1024 * 1024;
    void followDocumentLoading();
    QString loadingName;
    void createEditMenu();          // mainwindow_edit.cpp
    void createNavigationEntries(); // mainwindow_navigation.cpp
    bool findFrom(const QString &text, bool backward);
    QString lastFindText;
    void createRecentMenus(); // mainwindow_recent.cpp
    void rememberRecent(const QString &file);
    void fillRecentMenu();
    QMenu *recent_menu = nullptr;
    void createConfigureMenu();
    void createIpMenu();     // mainwindow_network.cpp
    void createRoutesDock(); // routes/mainwindow_routes.cpp
    RoutesDock *routesDock();
    void placeRoutesDock();
    void showRoutes(const kvc::Verification &verification);
    void moveEditorToLine(int line);
    void createVocabularyMenus(); // mainwindow_vocabulary.cpp
    void createAboutMenu();
    void createToolBar();
    void createAccessAids(); // access/mainwindow_access.cpp
    void createPaneEntries();
    QList<QWidget *> panes() const;
    void focusPane(QWidget *pane);
    // recovery/mainwindow_journal.cpp: New, Open and a restore put unsaved text aside
    // before they replace it, and say so after; a save first keeps a
    // version on disk that another program wrote.
    void createJournal();
    void putTextAside();
    void textReplaced();
    void keepDiskVersion(const QString &target);
    void textSaved();
    UnsavedText *unsaved = nullptr;
    friend class UnsavedText;
    void createErrorAids(); // editor/mainwindow_errors.cpp
    CodeEditor *codeEditor() const;
    void showCursorPosition();
    void showVerifyOutcome(const QString &text, const kvc::Verification &result);
    void markFaultyLine(const QString &text, int line, const QString &message);
    void showLiveCheck(const LiveCheck::Outcome &outcome);
    void createProblemAids(); // problems/mainwindow_problems.cpp
    void showProblems(const LiveCheck::Outcome &outcome);
    void showProblemUnderCursor();
    void announceProblem();
    void goToProblem(int row);
    bool problemsCurrent();
    void replaceSpan(int position, int length, const QString &with);
    int checkedRevision = -1;
    QString firstErrorText;
    void splitPanes();
    // While a very long line is laid out again after an edit or a change of
    // layout (mainwindow_edit.cpp): the busy cursor and a status message,
    // until the event loop turns again.
    void showLongLineWork();
    bool longLineWorkShown = false;
    // verifyText for a large text, a piece at a time, filling verifyprogress
    // (mainwindow_configure.cpp).
    kvc::Verification verifyShowingProgress(const QString &text);
    // A menu entry whose action belongs to the window.
    QAction *addMenuEntry(QMenu *menu, const QString &text,
                          const QKeySequence &shortcut = QKeySequence());

    // Console conventions
    void consoleWrite(const QString &text);
    void consoleReplace(const QString &text);
    void consoleScroll();
    void processPendingEvents();

    // Verify and Upload hand control to the event loop while they run; a
    // second Verify or Upload asked for then is refused, not nested.
    // refuseWhileRunning() says so in the console and returns true while one
    // runs. verify() marks itself running; upload() checks first, then calls
    // verify(), then marks the rest of its run with a RunningScope.
    bool refuseWhileRunning();
    bool running = false;
    // An upload, from its Verify to its closing line. Closing the window
    // meanwhile is put off until it ends (closeWhenUploaded), with the editor
    // read-only; a second close stops it after the device in progress. See
    // deferClose() in upload/mainwindow_upload.cpp.
    bool uploading = false;
    bool closeWhenUploaded = false;
    bool deferClose();
    void showProgress(const QString &text);
    // The running upload (upload/mainwindow_upload.cpp): its engine while it sends,
    // whether a stop was asked for, and where it stands.
    kvc::UploadEngine *activeupload = nullptr;
    bool stopasked = false;
    bool uploadparallel = false;
    void showUploadProgress(const kvc::UploadProgress &progress);
    void endUpload(const kvc::UploadOutcome *outcome); // null when nothing was sent
    QString uploadplace;                               // "device 2 of 5", for the closing status
    // Devices that wait for another upload to finish with them, each with
    // who holds it, and the progress shown beside that.
    std::map<int, QString> uploadwaits;
    QString uploadprogresstext;
    void showUploadStatus();
    void runUpload(const QList<int> *chosen); // null: every device
    // The network's verdicts on the devices of the running or last upload,
    // from its process, and the bar that names the unreached ones
    // (devices/mainwindow_reach.cpp).
    std::vector<kvc::ReachWatch::Device> uploadverdicts;
    void showUploadReach();
    // Ticks while Check Devices waits for the network; null otherwise.
    QTimer *checktimer = nullptr;
    void showCheckResult(const std::vector<kvc::ReachWatch::Device> &devices,
                         const std::map<int, QString> &failures);
    void createDevicesActions(); // devices/mainwindow_devices.cpp
    DevicesDock *devicesDock();
    void showDevices(const kvc::Verification &verification);
    class RunningScope
    {
    public:
        explicit RunningScope(bool &flag) : flag(flag) { flag = true; }
        ~RunningScope() { flag = false; }
        RunningScope(const RunningScope &) = delete;
        RunningScope &operator=(const RunningScope &) = delete;

    private:
        bool &flag;
    };

    QSplitter *splitter = nullptr;
    Seams seams;
    // The last Verify's error message and line, for a double click on the
    // one message that names no line.
    QString lastError;
    int lastErrorLine = 0;
};
