/*
 * Builds a dialog that shows the fields of one server entry and hands them back through getters or
 * CopyTo. ShowServer fills the fields from an entry and remembers it. The dialog itself never
 * writes to that entry; the caller copies the fields with CopyTo after an accepted close. OK
 * accepts only when the name and host are not empty.
 */
#include "EditServerFormUnit.h"

#include "DialogButtons.h"
#include "ServerListUnit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TEditServerForm::TEditServerForm(TServerList *servers, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Edit server"));

    NameEdit = new QLineEdit(this);
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    HostEdit = new QLineEdit(this);
    HostEdit->setObjectName(QStringLiteral("HostEdit"));
    PortEdit = new QLineEdit(this);
    PortEdit->setObjectName(QStringLiteral("PortEdit"));
    NetworkComboBox = new QComboBox(this);
    NetworkComboBox->setObjectName(QStringLiteral("NetworkComboBox"));
    // The network can be typed freely. NoInsert keeps typed text out of the list of offered
    // networks.
    NetworkComboBox->setEditable(true);
    NetworkComboBox->setInsertPolicy(QComboBox::NoInsert);

    SaslAccountEdit = new QLineEdit(this);
    SaslAccountEdit->setObjectName(QStringLiteral("SaslAccountEdit"));
    SaslAccountEdit->setPlaceholderText(QStringLiteral("none: no login"));
    SaslPasswordEdit = new QLineEdit(this);
    SaslPasswordEdit->setObjectName(QStringLiteral("SaslPasswordEdit"));
    SaslPasswordEdit->setEchoMode(QLineEdit::Password);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Name"), NameEdit);
    fields->addRow(QStringLiteral("Host"), HostEdit);
    fields->addRow(QStringLiteral("Ports"), PortEdit);
    fields->addRow(QStringLiteral("Network"), NetworkComboBox);
    fields->addRow(QStringLiteral("SASL account"), SaslAccountEdit);
    fields->addRow(QStringLiteral("SASL password"), SaslPasswordEdit);

    MakeDialogButtons(this, QStringLiteral("&OK"), QStringLiteral("OKButton"), OKButton, CancelButton);
    auto *buttons = DialogButtonRow(OKButton, CancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    NameEdit->setMinimumWidth(220);

    connect(OKButton, &QPushButton::clicked, this, &TEditServerForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    if (servers) {
        QStringList networks;
        servers->GetNetworks(&networks);
        NetworkComboBox->addItems(networks);
    }
    // No network is preselected and the edit text starts empty, so a new entry begins with no
    // network.
    NetworkComboBox->setCurrentIndex(-1);
    NetworkComboBox->setEditText(QString());
}

TEditServerForm::~TEditServerForm() = default;

void TEditServerForm::ShowServer(const TIRCServer *server)
{
    FServer = server;
    // A null entry is remembered as null, and the fields keep whatever they hold.
    if (!server)
        return;
    NameEdit->setText(server->Name());
    HostEdit->setText(server->Host());
    PortEdit->setText(server->Ports());
    // MatchFixedString matches regardless of letter case. When no item matches, the index becomes
    // -1.
    NetworkComboBox->setCurrentIndex(NetworkComboBox->findText(server->Network(), Qt::MatchFixedString));
    // The edit text is then set to the entry's exact spelling, so a list item that differs only in
    // case does not change the stored network.
    NetworkComboBox->setEditText(server->Network());
    SaslAccountEdit->setText(server->SaslAccount());
    SaslPasswordEdit->setText(server->SaslPassword());
}

QString TEditServerForm::ServerName() const
{
    return NameEdit->text();
}

QString TEditServerForm::Host() const
{
    return HostEdit->text();
}

QString TEditServerForm::Ports() const
{
    return PortEdit->text();
}

QString TEditServerForm::Network() const
{
    // For this editable box, currentText is the text in the edit field, so a network typed by hand
    // is returned too.
    return NetworkComboBox->currentText();
}

QString TEditServerForm::SaslAccount() const
{
    // Only the account is trimmed. The password is returned exactly as typed.
    return SaslAccountEdit->text().trimmed();
}

QString TEditServerForm::SaslPassword() const
{
    return SaslPasswordEdit->text();
}

void TEditServerForm::CopyTo(TIRCServer *server) const
{
    // A null target is ignored.
    if (!server)
        return;
    server->SetName(ServerName());
    server->SetHost(Host());
    server->SetPorts(Ports());
    server->SetNetwork(Network());
    server->SetSaslAccount(SaslAccount());
    server->SetSaslPassword(SaslPassword());
}

void TEditServerForm::OKButtonClick()
{
    // Only an empty text is refused; blanks count as a name or host.
    if (NameEdit->text().isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Name can't be empty"), QMessageBox::Ok);
        // The dialog stays open, and focus moves to the field that was refused.
        NameEdit->setFocus();
        return;
    }
    if (HostEdit->text().isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Host can't be empty"), QMessageBox::Ok);
        HostEdit->setFocus();
        return;
    }
    accept();
}

void TEditServerForm::keyPressEvent(QKeyEvent *event)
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
