/*
 * Builds the connect dialog that picks a network and one of its servers from the server list,
 * edits that server's SASL login and the user's identity, and parses port texts. Choosing a
 * network runs FillServers, which rebuilds FServers and the server box together, and choosing a
 * server runs ShowLogin to show that entry's login. The config and server list are read when the
 * dialog opens and again after "Edit servers". They are written only in done when the result is
 * Accepted, so Cancel leaves both untouched.
 */
#include "ConnectFormUnit.h"

#include "DialogButtons.h"
#include "ConfigUnit.h"
#include "ServerListUnit.h"
#include "SettingsFormUnit.h"
#include "UtilsUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>

TServerPort ParseServerPorts(const QString &ports)
{
    // Five digits allow values up to 99999 and "0", so each match still needs the range check
    // below. For example, "abc; 99999, +6697" skips "abc" because it does not match, skips 99999
    // as out of range, and returns 6697 with TLS.
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    static const QRegularExpression entry(QStringLiteral("^(\\+?)(\\d{1,5})(?:-\\d*)?$"));
    for (const QString &part : ports.split(separators, Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = entry.match(part);
        if (!match.hasMatch())
            continue;
        const int port = match.captured(2).toInt();
        if (port < 1 || port > 65535)
            continue;
        return TServerPort{port, !match.captured(1).isEmpty()};
    }
    // The default-constructed value is 6667 without TLS, which is also what an empty text gives.
    return TServerPort{};
}

TConnectForm::TConnectForm(TMainConfig *config, TServerList *servers, QWidget *parent)
    : QDialog(parent), FConfig(config), FServerList(servers)
{
    // Both pointers are used without further checks in every method, so a missing one is refused
    // here instead.
    if (!config)
        throw EAssertionFailed("TConnectForm: Config must be assigned");
    if (!servers)
        throw EAssertionFailed("TConnectForm: ServerList must be assigned");

    setWindowTitle(QStringLiteral("Connect"));

    NetworkComboBox = new QComboBox(this);
    NetworkComboBox->setObjectName(QStringLiteral("NetworkComboBox"));
    ServerComboBox = new QComboBox(this);
    ServerComboBox->setObjectName(QStringLiteral("ServerComboBox"));
    EditServersButton = new QPushButton(QStringLiteral("&Edit servers"), this);
    EditServersButton->setObjectName(QStringLiteral("EditServersButton"));
    // Keeps Enter in the edit fields on the Connect button, not on this one.
    EditServersButton->setAutoDefault(false);
    ConnectNewTabCheckBox = new QCheckBox(QStringLiteral("Connect in a new tab"), this);
    ConnectNewTabCheckBox->setObjectName(QStringLiteral("ConnectNewTabCheckBox"));
    ConnectNewTabCheckBox->setChecked(true);

    auto *connection = new QGroupBox(QStringLiteral("Connection"), this);
    auto *connectionLayout = new QFormLayout(connection);
    connectionLayout->addRow(QStringLiteral("Network"), NetworkComboBox);
    connectionLayout->addRow(QStringLiteral("Server"), ServerComboBox);
    auto *editRow = new QHBoxLayout;
    editRow->addStretch();
    editRow->addWidget(EditServersButton);
    connectionLayout->addRow(editRow);
    SaslAccountEdit = new QLineEdit(this);
    SaslAccountEdit->setObjectName(QStringLiteral("SaslAccountEdit"));
    SaslAccountEdit->setPlaceholderText(QStringLiteral("none: no login"));
    SaslPasswordEdit = new QLineEdit(this);
    SaslPasswordEdit->setObjectName(QStringLiteral("SaslPasswordEdit"));
    SaslPasswordEdit->setEchoMode(QLineEdit::Password);
    connectionLayout->addRow(QStringLiteral("SASL account"), SaslAccountEdit);
    connectionLayout->addRow(QStringLiteral("SASL password"), SaslPasswordEdit);
    connectionLayout->addRow(ConnectNewTabCheckBox);

    NicknameEdit = new QLineEdit(this);
    NicknameEdit->setObjectName(QStringLiteral("NicknameEdit"));
    RealNameEdit = new QLineEdit(this);
    RealNameEdit->setObjectName(QStringLiteral("RealNameEdit"));
    EmailEdit = new QLineEdit(this);
    EmailEdit->setObjectName(QStringLiteral("EmailEdit"));
    UsernameEdit = new QLineEdit(this);
    UsernameEdit->setObjectName(QStringLiteral("UsernameEdit"));

    auto *details = new QGroupBox(QStringLiteral("User details"), this);
    auto *detailsLayout = new QFormLayout(details);
    detailsLayout->addRow(QStringLiteral("Nickname"), NicknameEdit);
    detailsLayout->addRow(QStringLiteral("Real name"), RealNameEdit);
    detailsLayout->addRow(QStringLiteral("E-mail address"), EmailEdit);
    detailsLayout->addRow(QStringLiteral("Username"), UsernameEdit);

    MakeDialogButtons(this, QStringLiteral("C&onnect"), QStringLiteral("ConnectButton"), ConnectButton, CancelButton);
    auto *buttons = DialogButtonRow(ConnectButton, CancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(connection);
    layout->addWidget(details);
    layout->addLayout(buttons);
    // The dialog keeps the size its layout asks for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(ConnectButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(EditServersButton, &QPushButton::clicked, this, &TConnectForm::EditServersButtonClick);
    // Picking a network rebuilds the server list, and picking a server shows its login, so the two
    // boxes stay in step.
    connect(NetworkComboBox, &QComboBox::currentIndexChanged, this, [this] { FillServers(); });
    connect(ServerComboBox, &QComboBox::currentIndexChanged, this, [this] { ShowLogin(); });

    NicknameEdit->setText(FConfig->Nickname());
    RealNameEdit->setText(FConfig->RealName());
    EmailEdit->setText(FConfig->Email());
    UsernameEdit->setText(FConfig->Username());
    // The identity is filled before the networks, and FillNetworks ends by showing the remembered
    // network and server.
    FillNetworks();
}

TConnectForm::~TConnectForm() = default;

TIRCServer *TConnectForm::SelectedServer() const
{
    const int index = ServerComboBox->currentIndex();
    // A box index of -1, meaning no items, or an index outside FServers gives null instead of
    // reading past the list.
    return index >= 0 && index < FServers.size() ? FServers.at(index) : nullptr;
}

bool TConnectForm::ConnectNewTab() const
{
    return ConnectNewTabCheckBox->isChecked();
}

void TConnectForm::SetConnectNewTab(bool value)
{
    ConnectNewTabCheckBox->setChecked(value);
}

void TConnectForm::SetEditServersHandler(std::function<void()> handler)
{
    FEditServersHandler = std::move(handler);
}

void TConnectForm::FillNetworks()
{
    {
        // Blocks only the network box, so clearing and refilling it does not run FillServers once
        // for each change. FillServers is called once after the block ends. Clearing the server
        // box is not blocked: when it held items, its index change runs ShowLogin, which empties
        // and disables the SASL fields.
        const QSignalBlocker blocker(NetworkComboBox);
        NetworkComboBox->clear();
        ServerComboBox->clear();
        FServers.clear();
        QStringList networks;
        FServerList->GetNetworks(&networks);
        NetworkComboBox->addItems(networks);
        // With no networks the method stops here, so FillServers is not called and both boxes stay
        // empty.
        if (networks.isEmpty())
            return;
        const QString last = FConfig->LastNetwork();
        int selected = 0;
        for (int i = 0; i < networks.size(); ++i) {
            // The remembered network is matched regardless of letter case. For networks "EFnet"
            // and "Libera" with "libera" remembered, index 1 is chosen. Without a match the first
            // network is used.
            if (networks.at(i).compare(last, Qt::CaseInsensitive) == 0) {
                selected = i;
                break;
            }
        }
        NetworkComboBox->setCurrentIndex(selected);
    }
    FillServers();
}

void TConnectForm::FillServers()
{
    ServerComboBox->clear();
    FServers.clear();
    if (NetworkComboBox->currentIndex() < 0)
        return;
    // FServers is filled before any item is added. The ShowLogin that the first addItem triggers
    // then finds an entry at the new index.
    FServerList->GetServersByNetwork(NetworkComboBox->currentText(), &FServers);
    QUuid last;
    // If the stored text is not a valid GUID, haveLast is false and the first server is chosen.
    const bool haveLast = StringToGUID(FConfig->LastServer(), last);
    int selected = -1;
    for (int i = 0; i < FServers.size(); ++i) {
        const TIRCServer *server = FServers.at(i);
        QString text = server->Name();
        if (!server->Country().isEmpty())
            text += QStringLiteral(", ") + server->Country();
        ServerComboBox->addItem(text);
        // The selected < 0 test keeps the first entry whose ID matches.
        if (haveLast && selected < 0 && server->ID() == last)
            selected = i;
    }
    if (selected < 0 && !FServers.isEmpty())
        selected = 0;
    ServerComboBox->setCurrentIndex(selected);
    // Called explicitly because setCurrentIndex raises no signal when the index is already the
    // chosen one, and the fields must still show this server's login.
    ShowLogin();
}

void TConnectForm::ShowLogin()
{
    const TIRCServer *server = SelectedServer();
    SaslAccountEdit->setText(server ? server->SaslAccount() : QString());
    SaslPasswordEdit->setText(server ? server->SaslPassword() : QString());
    // With no server there is no entry to store a login in, so the fields are disabled.
    SaslAccountEdit->setEnabled(server != nullptr);
    SaslPasswordEdit->setEnabled(server != nullptr);
}

void TConnectForm::EditServersButtonClick()
{
    if (FEditServersHandler) {
        FEditServersHandler();
    } else {
        TSettingsForm settings(FConfig, FServerList, this);
        settings.SetPageIndex(TSettingsForm::ServersPage);
        settings.exec();
    }
    // Refills both boxes so they show the list as it is after editing, and FServers is rebuilt
    // from the list again.
    FillNetworks();
}

void TConnectForm::done(int result)
{
    // Every way of closing passes through here. Only an accepted close stores anything.
    if (result == QDialog::Accepted) {
        FConfig->SetLastNetwork(NetworkComboBox->currentText());
        if (TIRCServer *server = SelectedServer()) {
            FConfig->SetLastServer(GUIDToString(server->ID()));
            const QString account = SaslAccountEdit->text().trimmed();
            // The account is compared after trimming. If the stored account is "bob" and the field
            // holds " bob ", nothing has changed and the list is not updated.
            if (account != server->SaslAccount() || SaslPasswordEdit->text() != server->SaslPassword()) {
                server->SetSaslAccount(account);
                server->SetSaslPassword(SaslPasswordEdit->text());
                FServerList->Update();
            }
        }
        // The identity fields are stored on every accepted close, even when no server is selected.
        FConfig->SetNickname(NicknameEdit->text());
        FConfig->SetRealName(RealNameEdit->text());
        FConfig->SetEmail(EmailEdit->text());
        FConfig->SetUsername(UsernameEdit->text());
    }
    QDialog::done(result);
}

void TConnectForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape without modifiers goes through the Cancel button, so it acts exactly like
        // clicking it.
        CancelButton->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
