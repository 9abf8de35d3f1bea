/*
 * Builds a modal report dialog for an unhandled exception and provides HideSecrets for masking
 * passwords in report text. One tab shows a fixed note, and the other shows the report lines in a
 * read-only editor. ReportText rebuilds the report from that editor with CR LF line ends. "OK,
 * send data" passes the report to SendWithProgress and then accepts. "No thanks" rejects, and
 * "Close application" either runs a hook or ends the process.
 */
#include "ExceptionFormUnit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

const QString TExceptionForm::NoteText = QStringLiteral(
    "An unhandled error has occurred in Orvane IRC.\n\n"
    "Pressing \"OK, send data\" sends a report of it to the makers of Orvane IRC, which helps the development "
    "of the application.\n\n"
    "No sensitive or personal data is sent: the report is the stack trace shown on the \"Stack trace\" page, "
    "and that is the only data sent.");

QString HideSecrets(const QString &text, const QStringList &secrets)
{
    QString result = text;
    // Empty secrets are dropped, since replacing an empty string would insert the mask between
    // every pair of characters.
    QStringList ordered;
    for (const QString &secret : secrets) {
        if (!secret.isEmpty())
            ordered << secret;
    }
    // Longest first. With secrets "ab" and "abc", replacing "ab" first would turn "abc" into
    // "***c" and leave "c" visible. Replacing in this order hides the whole "abc".
    std::sort(ordered.begin(), ordered.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    const QString hidden = QStringLiteral("***");
    for (const QString &secret : ordered)
        result.replace(secret, hidden);
    // A password on its way to the server or to services.
    // ("PASS" as IRC writes it; "identify" in any letter case.)
    static const QRegularExpression passwordWord(
        QStringLiteral("\\b(PASS|[Ii][Dd][Ee][Nn][Tt][Ii][Ff][Yy])(\\s+:?)(?!\\*\\*\\*)(\\S+)"));
    // Keeps the command word and its separator and masks the next word. "PASS :abc" becomes "PASS
    // :***", and "identify abc" becomes "identify ***". The lookahead leaves a word that already
    // begins with "***" alone.
    result.replace(passwordWord, QStringLiteral("\\1\\2***"));
    return result;
}

TExceptionForm::TExceptionForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("ExceptionForm"));
    setWindowTitle(QStringLiteral("Exception"));
    setModal(true);
    resize(ClientWidth, ClientHeight);

    FImage = new QLabel(this);
    FImage->setObjectName(QStringLiteral("ExceptionImage"));
    FImage->setFixedSize(32, 32);
    DescriptionLabel = new QLabel(this);
    DescriptionLabel->setObjectName(QStringLiteral("DescriptionLabel"));
    DescriptionLabel->setWordWrap(true);
    QFont bold = DescriptionLabel->font();
    bold.setBold(true);
    DescriptionLabel->setFont(bold);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(10, 1, 0, 0);
    top->addWidget(FImage, 0, Qt::AlignTop);
    top->addWidget(DescriptionLabel, 1);

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    // Created without a parent. addTab reparents the label, and the editor below, to the tab
    // widget.
    NoteLabel = new QLabel(NoteText);
    NoteLabel->setObjectName(QStringLiteral("NoteLabel"));
    NoteLabel->setWordWrap(true);
    NoteLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    NoteLabel->setMargin(8);
    Pages->addTab(NoteLabel, QStringLiteral("Exception note"));
    StackTraceMemo = new QPlainTextEdit;
    StackTraceMemo->setObjectName(QStringLiteral("StackTraceMemo"));
    StackTraceMemo->setReadOnly(true);
    StackTraceMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    StackTraceMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Pages->addTab(StackTraceMemo, QStringLiteral("Stack trace"));

    SendButton = new QPushButton(QStringLiteral("OK, send data"), this);
    SendButton->setObjectName(QStringLiteral("SendButton"));
    SendButton->setDefault(true);
    NoThanksButton = new QPushButton(QStringLiteral("No thanks"), this);
    NoThanksButton->setObjectName(QStringLiteral("NoThanksButton"));
    NoThanksButton->setAutoDefault(false);
    CloseApplicationButton = new QPushButton(QStringLiteral("Close application"), this);
    CloseApplicationButton->setObjectName(QStringLiteral("CloseApplicationButton"));
    CloseApplicationButton->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CloseApplicationButton);
    buttons->addStretch();
    buttons->addWidget(SendButton);
    buttons->addWidget(NoThanksButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Pages, 1);
    layout->addLayout(buttons);

    connect(SendButton, &QPushButton::clicked, this, &TExceptionForm::SendButtonClick);
    connect(NoThanksButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(CloseApplicationButton, &QPushButton::clicked, this, &TExceptionForm::CloseApplicationButtonClick);
}

void TExceptionForm::SetDescription(const QString &text)
{
    DescriptionLabel->setText(text);
}

void TExceptionForm::SetReportLines(const QStringList &lines)
{
    StackTraceMemo->setPlainText(lines.join(QLatin1Char('\n')));
}

void TExceptionForm::SetImage(const QPixmap &pixmap)
{
    FImage->setPixmap(pixmap);
}

QString TExceptionForm::ReportText() const
{
    // Lines are rejoined with CR LF. A report showing lines "a" and "b" becomes "a\r\nb".
    return StackTraceMemo->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n"));
}

void TExceptionForm::SendButtonClick()
{
    TSendingTexts texts;
    texts.Task = QStringLiteral("Sending exception message");
    texts.SentCaption = QStringLiteral("Report sent successfully");
    texts.SentText = QStringLiteral("Thank you very much for reporting this error!");
    texts.FailedCaption = QStringLiteral("Report not sent");
    texts.FailedText = QStringLiteral("The report could not be sent: ");
    SendWithProgress(new TSendExceptionThread(ReportText()), Progress, texts, parentWidget());
    // The dialog closes as accepted once SendWithProgress returns.
    accept();
}

void TExceptionForm::CloseApplicationButtonClick()
{
    if (CloseApplicationHook) {
        CloseApplicationHook();
        return;
    }
    // std::_Exit ends the process at once, without running exit handlers or destructors.
    std::_Exit(0);
}
