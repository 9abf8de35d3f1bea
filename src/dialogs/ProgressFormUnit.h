// The shared progress dialog: one for the whole run, reused by every task
// that makes the user wait (channel search, transfers, reports).
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class TKeltProgressBar;

class TProgressForm : public QDialog
{
    Q_OBJECT

public:
    explicit TProgressForm(QWidget *parent = nullptr);
    ~TProgressForm() override;

    // What "&Cancel" runs after it has closed the dialog; the task that shows
    // the dialog sets it each time (an empty function runs nothing).
    void SetOnCancel(std::function<void()> onCancel) { FOnCancel = std::move(onCancel); }

    QLabel *TaskLabel = nullptr;        // bold
    QLabel *DescriptionLabel = nullptr; // word-wrapped
    TKeltProgressBar *ProgressBar = nullptr;
    QPushButton *CancelButton = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void CancelButtonClick();

    std::function<void()> FOnCancel;
};
