// TSuggestForm: "Suggest a feature": the suggestion, the sender's name and
// e-mail address, sent to the maker's web site.
#pragma once

#include "SendingUnit.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TSuggestForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 451;
    static constexpr int ClientHeight = 285;
    static constexpr int MinWidth = 460;
    static constexpr int MinHeight = 320;

    explicit TSuggestForm(QWidget *parent = nullptr);

    // The progress dialog while the suggestion is sent.
    TSendingProgress Progress;

    QPlainTextEdit *SuggestionMemo = nullptr;
    QLineEdit *NameEdit = nullptr;
    QLineEdit *EmailEdit = nullptr;
    QPushButton *SendButton = nullptr;
    QPushButton *CancelButton = nullptr;

    static const QString IntroText;

private:
    void SendButtonClick();
};
