#include "mainwindow.h"

#include "editor/codeeditor.h"
#include "vocabulary.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>
#include <initializer_list>

namespace {

// These three go in bare; every other action comes with an empty pair of
// brackets waiting for its mapping values.
bool insertedBare(const QString &name)
{
    return name == QLatin1String("Pause") || name == QLatin1String("Stop")
           || name == QLatin1String("Resume");
}

} // namespace

void MainWindow::createVocabularyMenus()
{
    // One plain entry per name, a separator before each group start. The
    // entry's text is what gets inserted, so it carries no mnemonic mark.
    auto addNames = [this](QMenu *menu, const QStringList &names,
                           std::initializer_list<int> groupStarts) {
        for (int i = 0; i < names.size(); ++i) {
            if (std::find(groupStarts.begin(), groupStarts.end(), i) != groupStarts.end())
                menu->addSeparator();
            addMenuEntry(menu, names.at(i));
        }
    };

    sensors_menu = menuBar()->addMenu(QStringLiteral("&Sensors"));
    // t1-t7 | ax-az | gx-gz | rx-rz
    addNames(sensors_menu, kvc::sens(), {7, 10, 13});
    connect(sensors_menu, &QMenu::triggered, this, &MainWindow::sensors);

    actions_menu = menuBar()->addMenu(QStringLiteral("&Actions"));
    // Play...PlaySweep | Wave1-Gain1 | Wave2-Gain2 | Wave3-Gain3 | GainNoise
    addNames(actions_menu, kvc::actsEnglish(), {10, 13, 16, 19});
    connect(actions_menu, &QMenu::triggered, this, &MainWindow::actions);
}

void MainWindow::sensors(QAction *action)
{
    codeEditor()->announceLongLineWork();
    QTextCursor cursor = editor->textCursor();
    cursor.insertText(action->text());
}

void MainWindow::actions(QAction *action)
{
    const QString name = action->text();
    codeEditor()->announceLongLineWork();
    QTextCursor cursor = editor->textCursor();
    if (insertedBare(name)) {
        cursor.insertText(name);
        return;
    }
    cursor.insertText(name + QLatin1String("[]"));
    // Leave the user typing between the brackets.
    cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 1);
    editor->setTextCursor(cursor);
}
