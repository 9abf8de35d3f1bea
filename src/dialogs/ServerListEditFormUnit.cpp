/*
 * Lists the servers of a TServerList, sorted by network and then by TServerList::CompareServers,
 * and edits them through TEditServerForm. Each row keeps its server's ID, so SelectedServer looks
 * the entry up again instead of holding a pointer. Every change ends in FillServers, which
 * rebuilds the rows and keeps the selection. Edit and Delete are enabled only while a row is
 * current.
 */
#include "ServerListEditFormUnit.h"

#include "EditServerFormUnit.h"
#include "ServerListUnit.h"
#include "UtilsUnit.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

QString ServerRowText(const TIRCServer *server)
{
    // A server named "S" on network "N" at host "h" with ports "6667" and country "C" reads "N: S
    // (h, 6667), C"; with no network, ports or country it reads just "S (h)".
    QString text = server->Network().isEmpty() ? server->Name() : server->Network() + QStringLiteral(": ") + server->Name();
    text += QStringLiteral(" (") + server->Host();
    if (!server->Ports().isEmpty())
        text += QStringLiteral(", ") + server->Ports();
    text += QLatin1Char(')');
    if (!server->Country().isEmpty())
        text += QStringLiteral(", ") + server->Country();
    return text;
}

} // namespace

TServerListEditForm::TServerListEditForm(TServerList *servers, QWidget *parent)
    : QDialog(parent), FServerList(servers)
{
    if (!servers)
        throw EAssertionFailed("TServerListEditForm: ServerList must be assigned");
    setWindowTitle(QStringLiteral("Servers"));
    resize(460, 320);

    ServerListBox = new QListWidget(this);
    ServerListBox->setObjectName(QStringLiteral("ServerListBox"));
    AddButton = new QPushButton(QStringLiteral("&Add..."), this);
    AddButton->setObjectName(QStringLiteral("AddButton"));
    EditButton = new QPushButton(QStringLiteral("&Edit..."), this);
    EditButton->setObjectName(QStringLiteral("EditButton"));
    DeleteButton = new QPushButton(QStringLiteral("&Delete"), this);
    DeleteButton->setObjectName(QStringLiteral("DeleteButton"));
    CloseButton = new QPushButton(QStringLiteral("C&lose"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setDefault(true);
    // Without auto-default, Enter triggers CloseButton rather than a focused action button.
    for (QPushButton *button : {AddButton, EditButton, DeleteButton})
        button->setAutoDefault(false);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(AddButton);
    buttons->addWidget(EditButton);
    buttons->addWidget(DeleteButton);
    buttons->addStretch();
    buttons->addWidget(CloseButton);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(ServerListBox, 1);
    layout->addLayout(buttons);

    connect(AddButton, &QPushButton::clicked, this, &TServerListEditForm::AddButtonClick);
    connect(EditButton, &QPushButton::clicked, this, &TServerListEditForm::EditButtonClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TServerListEditForm::DeleteButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ServerListBox, &QListWidget::currentRowChanged, this, &TServerListEditForm::UpdateButtons);
    connect(ServerListBox, &QListWidget::itemDoubleClicked, this, &TServerListEditForm::EditButtonClick);

    FillServers();
}

TServerListEditForm::~TServerListEditForm() = default;

void TServerListEditForm::FillServers()
{
    const TIRCServer *selected = SelectedServer();
    // The selection is remembered by ID before clear deletes the items.
    const QUuid selectedID = selected ? selected->ID() : QUuid();
    QList<TIRCServer *> servers = FServerList->Servers();
    // Networks are compared in lower case and locale order, then CompareServers decides; the
    // stable sort keeps the list's own order for ties.
    std::stable_sort(servers.begin(), servers.end(), [](const TIRCServer *a, const TIRCServer *b) {
        const int byNetwork = QString::localeAwareCompare(a->Network().toLower(), b->Network().toLower());
        if (byNetwork != 0)
            return byNetwork < 0;
        return TServerList::CompareServers(a, b) < 0;
    });
    ServerListBox->clear();
    int row = -1;
    for (TIRCServer *server : servers) {
        auto *item = new QListWidgetItem(ServerRowText(server), ServerListBox);
        item->setData(Qt::UserRole, server->ID());
        if (!selectedID.isNull() && server->ID() == selectedID)
            row = ServerListBox->count() - 1;
    }
    // A selection that no longer exists falls back to the first row, or to none (-1) when the list
    // is empty.
    ServerListBox->setCurrentRow(row < 0 && ServerListBox->count() > 0 ? 0 : row);
    UpdateButtons();
}

TIRCServer *TServerListEditForm::SelectedServer() const
{
    const QListWidgetItem *item = ServerListBox ? ServerListBox->currentItem() : nullptr;
    if (!item)
        return nullptr;
    // The stored ID is turned into text for FindByID; an unknown ID gives null.
    return FServerList->FindByID(GUIDToString(item->data(Qt::UserRole).toUuid()));
}

void TServerListEditForm::UpdateButtons()
{
    const bool have = ServerListBox->currentItem() != nullptr;
    EditButton->setEnabled(have);
    DeleteButton->setEnabled(have);
}

void TServerListEditForm::AddButtonClick()
{
    auto server = std::make_unique<TIRCServer>();
    // A new server starts with the selected server's network.
    if (const TIRCServer *current = SelectedServer())
        server->SetNetwork(current->Network());
    TEditServerForm form(FServerList, this);
    form.ShowServer(server.get());
    // On cancel, the unique_ptr deletes the unsaved server.
    if (form.exec() != QDialog::Accepted)
        return;
    form.CopyTo(server.get());
    // The ID is read before the move empties server, then used to select the new row.
    const QUuid id = server->ID();
    FServerList->Add(std::move(server));
    FillServers();
    for (int i = 0; i < ServerListBox->count(); ++i)
        if (ServerListBox->item(i)->data(Qt::UserRole).toUuid() == id)
            ServerListBox->setCurrentRow(i);
}

void TServerListEditForm::EditButtonClick()
{
    TIRCServer *server = SelectedServer();
    if (!server)
        return;
    // The ID text, not the pointer, is kept across the modal dialog for the lookup after it.
    const QString id = server->IDText();
    TEditServerForm form(FServerList, this);
    form.ShowServer(server);
    if (form.exec() != QDialog::Accepted)
        return;
    // The entry may have gone while the dialog was open.
    server = FServerList->FindByID(id);
    if (!server)
        return;
    form.CopyTo(server);
    FServerList->Update();
    FillServers();
}

void TServerListEditForm::DeleteButtonClick()
{
    const TIRCServer *server = SelectedServer();
    if (!server)
        return;
    if (QMessageBox::question(this, QStringLiteral("Delete server"),
                              QStringLiteral("Delete the server \"%1\"?").arg(server->Name()),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // The entry is looked up again after the question, since the list may have changed while it
    // was open; an entry that is gone deletes nothing.
    if ((server = SelectedServer()))
        FServerList->Delete(server);
    FillServers();
}
