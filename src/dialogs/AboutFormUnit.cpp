/*
 * Builds the About dialog. It has a picture beside a panel, and the panel holds the title, the
 * running version, a line for the latest version and a link to the maker's web site. Below them
 * sit an Update button, hidden at first, and OK. The constructor starts an update check whose
 * callback, UpdateCheckEnded, fills the latest-version line with either the error or the reported
 * version. It shows the Update button only when that version's text differs from the running one.
 */
#include "AboutFormUnit.h"

#include "UpdateCheckUnit.h"
#include "VersionUnit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAboutForm::TAboutForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About..."));
    setFixedSize(ClientWidth, ClientHeight);

    PictureLabel = new QLabel(this);
    PictureLabel->setObjectName(QStringLiteral("PictureLabel"));
    PictureLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto *title = new QLabel(QStringLiteral("Orvane IRC"), panel);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    title->setFont(big);
    VersionLabel = new QLabel(QStringLiteral("Your version: ") + TUpdateCheckThread::VersionText(), panel);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    LatestVersionLabel = new QLabel(QStringLiteral("Checking for latest version..."), panel);
    LatestVersionLabel->setObjectName(QStringLiteral("LatestVersionLabel"));
    LatestVersionLabel->setWordWrap(true);
    const QString site = MakerWebSite();
    // The address is HTML-escaped because the label renders rich text, and it serves as both the
    // href and the visible text.
    WebSiteLabel = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(site.toHtmlEscaped()), panel);
    WebSiteLabel->setObjectName(QStringLiteral("WebSiteLabel"));
    WebSiteLabel->setTextFormat(Qt::RichText);
    WebSiteLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(WebSiteLabel, &QLabel::linkActivated, this,
            [](const QString &link) { OpenWebPage(QUrl(link, QUrl::TolerantMode)); });
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->addWidget(title);
    panelLayout->addWidget(VersionLabel);
    panelLayout->addWidget(LatestVersionLabel);
    panelLayout->addStretch();
    panelLayout->addWidget(WebSiteLabel);

    UpdateButton = new QPushButton(QStringLiteral("Update to latest version"), this);
    UpdateButton->setObjectName(QStringLiteral("UpdateButton"));
    // Not auto-default, so Enter keeps going to OK, the dialog's default button.
    UpdateButton->setAutoDefault(false);
    UpdateButton->hide();
    OKButton = new QPushButton(QStringLiteral("&OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);

    auto *upper = new QHBoxLayout;
    upper->addWidget(PictureLabel);
    upper->addWidget(panel, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(UpdateButton);
    buttons->addStretch();
    buttons->addWidget(OKButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(upper, 1);
    layout->addLayout(buttons);

    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(UpdateButton, &QPushButton::clicked, this, &TAboutForm::UpdateButtonClick);

    // The check reports here only while the box exists (Esc closes it like OK).
    auto *check = new TUpdateCheckThread;
    check->Start(this, [this](const TWebRequestResult &result) { UpdateCheckEnded(result); });
}

void TAboutForm::SetPicture(const QPixmap &pixmap)
{
    PictureLabel->setPixmap(pixmap);
}

void TAboutForm::UpdateCheckEnded(const TWebRequestResult &result)
{
    // On failure the Update button keeps its hidden state and the error message goes on its own
    // line under the prefix.
    if (!result.Succeeded) {
        LatestVersionLabel->setText(QStringLiteral("An error occured: ") + QLatin1Char('\n') + result.ErrorMessage);
        return;
    }
    LatestVersionLabel->setText(QStringLiteral("Latest version is ") + result.Body);
    // The comparison is on exact text. With a running version "2.0", a body of "2.0" hides the
    // button, while "2.1" or any other text shows it.
    UpdateButton->setVisible(result.Body != TUpdateCheckThread::VersionText());
}

void TAboutForm::UpdateButtonClick()
{
    // Opens the setup file's page on the web site rather than the address the link label shows.
    OpenWebPage(WebSiteUrl(SetupFilePath));
}
