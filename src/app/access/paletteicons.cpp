/*
 * Cuts each picture's shape out in the widget's button text colour and sets it on its action; the
 * remembered pairs let a palette change redo them.
 */
#include "paletteicons.h"

#include <QAction>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

PaletteIcons::PaletteIcons(QWidget *widget) : QObject(widget), widget(widget)
{
    widget->installEventFilter(this);
}

void PaletteIcons::add(QAction *action, const QString &resource)
{
    // The pointer is kept without ownership, so the action must outlive any later retint.
    icons.emplace_back(action, resource);
    action->setIcon(tinted(resource, inkOf(widget)));
}

QColor PaletteIcons::inkOf(const QWidget *widget)
{
    // The active group is named, so an inactive window doesn't change the ink.
    return widget->palette().color(QPalette::Active, QPalette::ButtonText);
}

QIcon PaletteIcons::tinted(const QString &resource, const QColor &colour)
{
    QImage image(resource);
    if (image.isNull())
        return QIcon();
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn keeps the picture's alpha and replaces its colour: a half-transparent edge pixel
    // stays half transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

bool PaletteIcons::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget && event->type() == QEvent::PaletteChange)
        retint();
    return QObject::eventFilter(watched, event);
}

void PaletteIcons::retint()
{
    const QColor ink = inkOf(widget);
    for (const auto &[action, resource] : icons)
        action->setIcon(tinted(resource, ink));
}
