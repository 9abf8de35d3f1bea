// TExceptionForm: the report of an exception nobody handled. The first page
// says what happened and what sending does; the second shows the whole report,
// which is exactly what "OK, send data" sends.
#pragma once

#include "SendingUnit.h"

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// Replaces every appearance of a secret (a password) in the text with "***",
// and the word after an IRC "PASS" or a services "IDENTIFY" as well. Empty
// secrets are ignored; longer secrets are replaced first.
QString HideSecrets(const QString &text, const QStringList &secrets);

class TExceptionForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 466;
    static constexpr int ClientHeight = 266;

    explicit TExceptionForm(QWidget *parent = nullptr);

    // The bold description at the top.
    void SetDescription(const QString &text);
    // The report lines (the "Stack trace" page); they are sent joined with CR LF.
    void SetReportLines(const QStringList &lines);
    // The picture at the top left.
    void SetImage(const QPixmap &pixmap);
    // What is sent: the report as shown, lines joined with CR LF.
    QString ReportText() const;

    // The progress dialog while the report is sent.
    TSendingProgress Progress;
    // "Close application": ends the process at once with exit code 0.
    // Assigned, the hook runs instead (tests).
    std::function<void()> CloseApplicationHook;

    QLabel *DescriptionLabel = nullptr;
    QTabWidget *Pages = nullptr;
    QLabel *NoteLabel = nullptr;
    QPlainTextEdit *StackTraceMemo = nullptr;
    QPushButton *SendButton = nullptr;
    QPushButton *NoThanksButton = nullptr;
    QPushButton *CloseApplicationButton = nullptr;

    static const QString NoteText;

private:
    void SendButtonClick();
    void CloseApplicationButtonClick();

    QLabel *FImage = nullptr;
};
