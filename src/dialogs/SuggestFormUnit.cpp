/*
 * Builds a modal form that collects a suggestion, a name and an e-mail address. Send hands the
 * three texts to a sending thread through SendWithProgress, using the captions and messages for
 * success and failure, and then closes the dialog with accept. Cancel closes it with reject.
 */
#include "SuggestFormUnit.h"

#include "DialogButtons.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

const QString TSuggestForm::IntroText = QStringLiteral(
    "Please enter the suggestion in english. Try to be as clear as possible about what you want. Remember to "
    "enter your e-mail address to become elegible for a free copy later on.");

TSuggestForm::TSuggestForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SuggestForm"));
    setWindowTitle(QStringLiteral("Suggest a feature"));
    setMinimumSize(MinWidth, MinHeight);
    // The initial size is never smaller than the minimum, even if the client size constants are.
    resize(std::max(ClientWidth, MinWidth), std::max(ClientHeight, MinHeight));

    auto *suggestionGroup = new QGroupBox(QStringLiteral("Suggestion"), this);
    auto *intro = new QLabel(IntroText, suggestionGroup);
    intro->setWordWrap(true);
    SuggestionMemo = new QPlainTextEdit(suggestionGroup);
    SuggestionMemo->setObjectName(QStringLiteral("SuggestionMemo"));
    auto *suggestionLayout = new QVBoxLayout(suggestionGroup);
    suggestionLayout->addWidget(intro);
    suggestionLayout->addWidget(SuggestionMemo, 1);

    auto *infoGroup = new QGroupBox(QStringLiteral("Your information"), this);
    NameEdit = new QLineEdit(infoGroup);
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    EmailEdit = new QLineEdit(infoGroup);
    EmailEdit->setObjectName(QStringLiteral("EmailEdit"));
    auto *infoLayout = new QFormLayout(infoGroup);
    infoLayout->addRow(QStringLiteral("Your name"), NameEdit);
    infoLayout->addRow(QStringLiteral("Your e-mail"), EmailEdit);

    // This call sets SendButton and CancelButton, which the button row and the connections below
    // use, so it must come before them.
    MakeDialogButtons(this, QStringLiteral("&Send"), QStringLiteral("SendButton"), SendButton, CancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(suggestionGroup, 1);
    layout->addWidget(infoGroup);
    layout->addLayout(DialogButtonRow(SendButton, CancelButton));

    connect(SendButton, &QPushButton::clicked, this, &TSuggestForm::SendButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TSuggestForm::SendButtonClick()
{
    TSendingTexts texts;
    texts.Task = QStringLiteral("Sending suggestion");
    texts.SentCaption = QStringLiteral("Suggestion sent successfully");
    texts.SentText = QStringLiteral("Thank you very much for suggesting a feature!");
    texts.FailedCaption = QStringLiteral("Suggestion not sent");
    texts.FailedText = QStringLiteral("The suggestion could not be sent: ");
    // The thread gets copies of the three texts taken at click time, and parentWidget is used as
    // the parent of the progress and result boxes.
    SendWithProgress(new TSendSuggestionThread(SuggestionMemo->toPlainText(), NameEdit->text(), EmailEdit->text()),
                     Progress, texts, parentWidget());
    // The dialog is accepted after SendWithProgress returns, whatever the sending result was.
    accept();
}
