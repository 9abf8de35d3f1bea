// The own controls of the window layer.
#pragma once

#include "ColorUtilsUnit.h"
#include "KlRichEdit.h"
#include "KlSplitter.h"
#include "KlStringTree.h"

#include <QImage>
#include <QLabel>
#include <QProgressBar>

class QTimer;

// A 12-pixel-high progress bar with its own look: a background picture in
// three slices, a tick mark at every tenth, and a shaded filled part. In
// marquee mode a block of up to 90 pixels grows, then travels to and fro
// (one pixel every 15 ms) for work whose length is unknown.
class TKeltProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    static constexpr int BarHeight = 12;
    static constexpr int AnimateIntervalMs = 15;
    static constexpr int FullBlockWidth = 90;
    // The background picture's slices: this many columns at either end are
    // drawn as they are; the column right after the left one is stretched.
    static constexpr int BackgroundSlice = 20;

    explicit TKeltProgressBar(QWidget *parent = nullptr);
    ~TKeltProgressBar() override;

    // Switching resets the block (width 0, start 0, moving forward), starts
    // or stops the timer and repaints.
    void SetMarquee(bool on);
    bool Marquee() const { return FMarquee; }
    bool Animating() const;

    // One step of the marquee (what the timer runs).
    void AnimateTick();
    int BlockWidth() const { return FBlockWidth; }
    int BlockStart() const { return FBlockStart; }
    bool MovingBack() const { return FMovingBack; }

    // Paints the whole bar into an off-screen picture of the bar's width.
    QImage DoDrawItem() const;
    // The background picture (214 by 12 pixels).
    static const QImage &BackgroundImage();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage FProgressImages;
    QImage FProgressImage;
    QTimer *FAnimateTimer = nullptr;
    bool FMarquee = false;
    int FBlockWidth = 0;
    int FBlockStart = 0;
    bool FMovingBack = false;
};

// A label that knows whether the mouse pointer is over it.
class TKeltLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    bool MouseOver() const { return FMouseOver; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool FMouseOver = false;
};
