#include "matrixview.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Cells too small for a name show their colour alone, as a dot that fills
// most of the cell.
class DotDelegate : public QStyledItemDelegate
{
public:
    DotDelegate(MatrixView *view) : QStyledItemDelegate(view), view(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        if (!view->showsDots()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QVariant background = index.data(Qt::BackgroundRole);
        if (!background.isValid())
            return;
        const QRect r = option.rect;
        const int inset = r.width() >= 6 ? 1 : 0;
        QColor colour = background.value<QBrush>().color();
        // The light cell colours would vanish as dots: darker, same hue.
        colour = colour.darker(125);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, r.width() >= 6);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        if (r.width() >= 6)
            painter->drawEllipse(r.adjusted(inset, inset, -inset, -inset));
        else
            painter->drawRect(r);
        painter->restore();
    }

private:
    MatrixView *view;
};

} // namespace

MatrixView::MatrixView(QWidget *parent) : QTableView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new DotDelegate(this));
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    // Fixed section sizes: measuring 253 x 253 cells on every Verify or
    // scroll would cost far more than it shows.
    for (QHeaderView *header : {horizontalHeader(), verticalHeader()}) {
        header->setSectionResizeMode(QHeaderView::Fixed);
        header->setMinimumSectionSize(SmallestCell);
    }
    zoomToText();
}

int MatrixView::textCell() const
{
    return fontMetrics().horizontalAdvance(QStringLiteral("t1 t2 ax")) + 8;
}

int MatrixView::fitCellSize(const QSize &room, int rows, int columns)
{
    if (rows <= 0 || columns <= 0)
        return LargestCell;
    const int size = std::min(room.width() / columns, room.height() / rows);
    return std::clamp(size, SmallestCell, LargestCell);
}

bool MatrixView::showsDots() const
{
    return cell < fontMetrics().height() + 2;
}

void MatrixView::setCellSize(int pixels)
{
    cell = std::clamp(pixels, SmallestCell, LargestCell);
    // Width and height alike, but rows never taller than a line of text
    // while names are shown.
    horizontalHeader()->setDefaultSectionSize(cell);
    verticalHeader()->setDefaultSectionSize(
        showsDots() ? cell : std::min(cell, fontMetrics().height() + 6));
    viewport()->update();
}

void MatrixView::zoomIn()
{
    fitting = false;
    setCellSize(std::max(cell + 1, cell * 5 / 4));
}

void MatrixView::zoomOut()
{
    fitting = false;
    setCellSize(std::min(cell - 1, cell * 4 / 5));
}

void MatrixView::zoomToText()
{
    fitting = false;
    setCellSize(textCell());
}

void MatrixView::fitToView()
{
    fitting = true;
    if (!model())
        return;
    // The room the cells have once no scroll bar is needed.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QSize room = viewport()->size();
    setCellSize(fitCellSize(room, model()->rowCount(), model()->columnCount()));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void MatrixView::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QTableView::wheelEvent(event);
        return;
    }
    const int steps = event->angleDelta().y() / 120;
    for (int i = 0; i < std::abs(steps); ++i) {
        if (steps > 0)
            zoomIn();
        else
            zoomOut();
    }
    event->accept();
}

void MatrixView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    if (fitting)
        fitToView();
}
