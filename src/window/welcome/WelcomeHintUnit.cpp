/*
 * Builds the welcome panel: a bold title, wrapped help text, a Connect button and a demo button
 * that stays hidden until SetDemoServer gets a valid address. Each button only emits a signal:
 * Connect's carries nothing, the demo button's carries the stored address. SplitAddress checks
 * "host:port" text and is used both here and by the code that acts on the demo signal.
 */
#include "WelcomeHintUnit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TWelcomeHint::TWelcomeHint(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WelcomeHint"));
    setAutoFillBackground(true);

    auto *title = new QLabel(QStringLiteral("Welcome to Orvane IRC"), this);
    QFont titleFont = title->font();
    // Half again the label's default size, e.g. 9 points becomes 13.5.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);

    auto *text = new QLabel(this);
    text->setObjectName(QStringLiteral("WelcomeText"));
    // Plain text, so nothing in the help string is read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setText(QStringLiteral("Connect to an IRC server to start: pick one in the connect dialog, or add your "
                                 "own with \"Edit servers\". Once connected, join a channel with the Join button "
                                 "or by typing /join #channel.\n\n"
                                 "Every server, channel and private conversation then opens as a tab here."));

    FConnectButton = new QPushButton(QStringLiteral("&Connect..."), this);
    FConnectButton->setObjectName(QStringLiteral("WelcomeConnectButton"));
    FConnectButton->setDefault(true);
    connect(FConnectButton, &QPushButton::clicked, this, &TWelcomeHint::ConnectRequested);

    FDemoButton = new QPushButton(this);
    FDemoButton->setObjectName(QStringLiteral("WelcomeDemoButton"));
    FDemoButton->hide();
    // FDemoServer is read at click time, so a later SetDemoServer changes what is emitted.
    connect(FDemoButton, &QPushButton::clicked, this, [this] { emit DemoServerRequested(FDemoServer); });

    auto *column = new QVBoxLayout;
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(text);
    column->addWidget(FConnectButton, 0, Qt::AlignHCenter);
    column->addWidget(FDemoButton, 0, Qt::AlignHCenter);

    // The column keeps a readable width in the middle of the page area; the
    // stretches around it (not an alignment) let the wrapped text take the
    // height it needs.
    auto *box = new QWidget(this);
    box->setLayout(column);
    box->setFixedWidth(480);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(box);
    row->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addLayout(row);
    // Stretches 1 above and 2 below split spare height one third to two thirds, e.g. 300 spare
    // pixels give 100 above and 200 below, so the column sits above the middle.
    outer->addStretch(2);
}

void TWelcomeHint::SetDemoServer(const QString &address)
{
    QString host, port;
    // Only a valid address is kept, trimmed; otherwise it becomes empty and the button is hidden
    // below.
    FDemoServer = SplitAddress(address, host, port) ? address.trimmed() : QString();
    FDemoButton->setText(QStringLiteral("Connect to the &demo server (%1)").arg(FDemoServer));
    FDemoButton->setVisible(!FDemoServer.isEmpty());
}

QString TWelcomeHint::DemoServerFromEnvironment()
{
    return qEnvironmentVariable("ORVANE_DEMO_SERVER").trimmed();
}

bool TWelcomeHint::SplitAddress(const QString &address, QString &host, QString &port)
{
    const QString text = address.trimmed();
    // The last colon, so "[::1]:6667" takes its port after the brackets; a missing colon (-1) or
    // one at the start (empty host) is rejected.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    // toUInt fails on empty or non-digit text; 0 and numbers above 65535 are rejected as ports.
    const uint number = text.mid(colon + 1).toUInt(&ok);
    if (!ok || number == 0 || number > 65535)
        return false;
    host = text.left(colon);
    // "[::1]:6667"
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // An empty host, such as from "[]:6667", or one with a space is rejected.
    if (host.isEmpty() || host.contains(QLatin1Char(' ')))
        return false;
    // Rebuilt from the number, so "06667" comes back as "6667".
    port = QString::number(number);
    return true;
}
