#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QString>

#include <utility>
#include <vector>

class QAction;
class QWidget;

// Icons drawn as one colour on a transparent ground are tinted with the
// palette's text colour, so that they read on a light and on a dark theme
// alike, and again whenever the palette changes.
class PaletteIcons : public QObject
{
    Q_OBJECT

public:
    // Follows the palette of `widget`, which owns this object.
    explicit PaletteIcons(QWidget *widget);

    // `action` shows the picture of `resource`, tinted.
    void add(QAction *action, const QString &resource);

    // The picture of `resource`: its shape (alpha) in `colour`.
    static QIcon tinted(const QString &resource, const QColor &colour);
    // The colour icons take on `widget`'s palette.
    static QColor inkOf(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retint();
    QWidget *widget;
    std::vector<std::pair<QAction *, QString>> icons;
};
