/*
 * Builds the fixed-size progress dialog, which tasks fill through its public labels and bar.
 * Cancel closes the dialog with reject and then runs the callback set by SetOnCancel. Showing
 * centres it on the owner, and hiding stops the bar's marquee.
 */
#include "ProgressFormUnit.h"

#include "KeltCompUnit.h"

#include <QLabel>
#include <QPushButton>

namespace {
constexpr int ClientWidth = 340;
constexpr int ClientHeight = 120;
} // namespace

TProgressForm::TProgressForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(QStringLiteral("Progress"));
    setFixedSize(ClientWidth, ClientHeight);

    TaskLabel = new QLabel(this);
    TaskLabel->setObjectName(QStringLiteral("TaskLabel"));
    QFont bold = TaskLabel->font();
    bold.setBold(true);
    TaskLabel->setFont(bold);
    TaskLabel->setGeometry(20, 12, 300, 18);

    DescriptionLabel = new QLabel(this);
    DescriptionLabel->setObjectName(QStringLiteral("DescriptionLabel"));
    DescriptionLabel->setWordWrap(true);
    DescriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DescriptionLabel->setGeometry(20, 32, 300, 30);

    ProgressBar = new TKeltProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(20, 64, 300, TKeltProgressBar::BarHeight);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    QPalette barPalette = ProgressBar->palette();
    barPalette.setColor(ProgressBar->backgroundRole(), palette().color(QPalette::Button));
    ProgressBar->setPalette(barPalette);

    CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    CancelButton->adjustSize();
    // The button sits 20 pixels from the right and 12 from the bottom: an 80 by 24 button lands at
    // (240, 84).
    CancelButton->move(ClientWidth - 20 - CancelButton->width(), ClientHeight - 12 - CancelButton->height());
    connect(CancelButton, &QPushButton::clicked, this, &TProgressForm::CancelButtonClick);
}

TProgressForm::~TProgressForm() = default;

void TProgressForm::CancelButtonClick()
{
    // Closing first means the callback finds the dialog hidden; the local copy keeps the running
    // function alive if the callback replaces FOnCancel.
    reject();
    if (FOnCancel) {
        const auto onCancel = FOnCancel; // the callback may set another one
        onCancel();
    }
}

void TProgressForm::showEvent(QShowEvent *event)
{
    // Centred on the owner.
    if (QWidget *owner = parentWidget()) {
        const QPoint centre = owner->mapToGlobal(owner->rect().center());
        // An owner centred at (500, 400) puts the 340 by 120 dialog's corner at (330, 340).
        move(centre.x() - width() / 2, centre.y() - height() / 2);
    }
    QDialog::showEvent(event);
}

void TProgressForm::hideEvent(QHideEvent *event)
{
    // Stopping the marquee here covers every way of closing.
    ProgressBar->SetMarquee(false);
    QDialog::hideEvent(event);
}
