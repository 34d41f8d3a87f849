#pragma once

#include <QSize>
#include <QTableView>

// The matrix of senders by receivers at any size: Ctrl+wheel (or zoomIn and
// zoomOut) changes the cell size, fitToView shows every cell at once, as a
// coloured dot once the cells are too small for their sensors' names. The
// headers stay in place while the cells scroll.
class MatrixView : public QTableView
{
    Q_OBJECT

public:
    explicit MatrixView(QWidget *parent = nullptr);

    static constexpr int SmallestCell = 2;
    static constexpr int LargestCell = 160;

    // The largest square cell that fits rows x columns into `room`, at least
    // SmallestCell pixels.
    static int fitCellSize(const QSize &room, int rows, int columns);

    int cellSize() const { return cell; }
    void setCellSize(int pixels);
    void zoomIn();
    void zoomOut();
    // The size that shows the sensors' names, as the view opens.
    void zoomToText();
    void fitToView();
    bool fitted() const { return fitting; }
    // Too small for names: the cells are drawn as dots.
    bool showsDots() const;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int textCell() const;
    int cell = 0;
    bool fitting = false;
};
