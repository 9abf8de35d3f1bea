// TKlSplitter: a splitter whose handle is drawn in the window colour with a
// grip across its middle.
#pragma once

#include <QSplitter>
#include <QSplitterHandle>

class TKlSplitterHandle : public QSplitterHandle
{
    Q_OBJECT

public:
    TKlSplitterHandle(Qt::Orientation orientation, QSplitter *parent);
    // The grip's band: 30 pixels wide across a handle between areas stacked
    // vertically, 20 pixels high along a handle between areas side by side.
    QRect GripRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class TKlSplitter : public QSplitter
{
    Q_OBJECT

public:
    static constexpr int VerticalGripWidth = 30;   // input splitter
    static constexpr int HorizontalGripHeight = 20; // user list splitter

    explicit TKlSplitter(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    QSplitterHandle *createHandle() override;
};
