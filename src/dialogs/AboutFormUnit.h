// TAboutForm: "About...": this version, the latest version from the maker's
// web site (checked as the box opens), the web site's address.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

class QLabel;
class QPushButton;
struct TWebRequestResult;

class TAboutForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 427;
    static constexpr int ClientHeight = 298;

    // Starts the update check at once.
    explicit TAboutForm(QWidget *parent = nullptr);

    void SetPicture(const QPixmap &pixmap);

    // The end of the update check (while the box is open).
    void UpdateCheckEnded(const TWebRequestResult &result);

    QLabel *PictureLabel = nullptr;
    QLabel *VersionLabel = nullptr;
    QLabel *LatestVersionLabel = nullptr;
    QLabel *WebSiteLabel = nullptr;
    QPushButton *UpdateButton = nullptr;
    QPushButton *OKButton = nullptr;

    // Esc (and closing the box) works as "&OK".
    void reject() override { accept(); }

private:
    void UpdateButtonClick();
};
