// The settings dialog: the server tree. Server list changes are written to
// Servers.xml at once, whatever the dialog's closing button.
#include "SettingsFormUnit.h"

#include "EditServerFormUnit.h"
#include "ServerListUnit.h"

#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>

namespace {

// Network nodes carry the network's name, server nodes the server's ID.
constexpr int NetworkRole = Qt::UserRole;
// Network nodes and server nodes keep their keys under different roles, so a server's ID is never
// read back as a network name.
constexpr int ServerIDRole = Qt::UserRole + 1;

QString NetworkCaption(const QString &network)
{
    // Only the caption changes: the node's NetworkRole still holds the empty string, so lookups by
    // role match the server list's own key.
    return network.isEmpty() ? QStringLiteral("No network") : network;
}

} // namespace

void TSettingsForm::FillServerTree()
{
    // Painting is suspended while the tree is cleared and rebuilt, and all top-level nodes are
    // added in one call, so the tree redraws once.
    ServerStringTree->setUpdatesEnabled(false);
    ServerStringTree->clear();
    FNetworks.clear();
    // FNetworks is emptied before GetNetworks fills it, so it lists only the networks of the
    // current server list.
    FServerList->GetNetworks(&FNetworks);
    QList<QTreeWidgetItem *> networks;
    networks.reserve(FNetworks.size());
    QList<TIRCServer *> servers;
    for (const QString &network : std::as_const(FNetworks)) {
        auto *node = new QTreeWidgetItem({NetworkCaption(network)});
        node->setData(0, NetworkRole, network);
        // One list is reused for every network and emptied each round, so no network's servers
        // carry over into the next.
        servers.clear();
        FServerList->GetServersByNetwork(network, &servers);
        for (const TIRCServer *server : std::as_const(servers)) {
            // Giving the network node as parent attaches the child at once; nothing here expands a
            // network, so all start collapsed.
            auto *child = new QTreeWidgetItem(node, {server->Name()});
            child->setData(0, ServerIDRole, server->IDText());
        }
        networks << node;
    }
    ServerStringTree->addTopLevelItems(networks);
    ServerStringTree->setUpdatesEnabled(true);
}

// A selected server resolves to its parent network. The "No network" node yields an empty name and
// still returns true.
bool TSettingsForm::SelectedNetwork(QString &network) const
{
    const QList<QTreeWidgetItem *> selected = ServerStringTree->selectedItems();
    if (selected.isEmpty())
        return false;
    QTreeWidgetItem *node = selected.first();
    if (node->parent())
        node = node->parent();
    network = node->data(0, NetworkRole).toString();
    return true;
}

// Linear search of the top-level nodes by role; nullptr when the network has no node, for example
// after its last server was deleted.
QTreeWidgetItem *TSettingsForm::NetworkItem(const QString &network) const
{
    for (int i = 0; i < ServerStringTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = ServerStringTree->topLevelItem(i);
        if (node->data(0, NetworkRole).toString() == network)
            return node;
    }
    return nullptr;
}

// The network is expanded even when no child has the ID; nothing happens when the network itself
// has no node.
void TSettingsForm::SelectServerItem(const QString &network, const QString &serverID)
{
    QTreeWidgetItem *node = NetworkItem(network);
    if (!node)
        return;
    node->setExpanded(true);
    for (int i = 0; i < node->childCount(); ++i) {
        if (node->child(i)->data(0, ServerIDRole).toString() == serverID) {
            ServerStringTree->setCurrentItem(node->child(i));
            break;
        }
    }
}

void TSettingsForm::ServerStringTreeDblClick(QTreeWidgetItem *item)
{
    // Network nodes have no parent and are ignored, as is an ID the list no longer finds.
    if (!item || !item->parent())
        return;
    TIRCServer *server = FServerList->FindByID(item->data(0, ServerIDRole).toString());
    if (!server)
        return;
    TEditServerForm dialog(FServerList, this);
    dialog.ShowServer(server);
    if (ExecEditServer(&dialog) != QDialog::Accepted)
        return;
    dialog.CopyTo(server);
    FServerList->Update();
    // The node shows the entry's name; the tree keeps its shape.
    item->setText(0, server->Name());
}

void TSettingsForm::AddServerButtonClick()
{
    // The ID is read now because the unique_ptr is empty after it is moved into the list.
    auto server = std::make_unique<TIRCServer>();
    const QString id = server->IDText();
    TEditServerForm dialog(FServerList, this);
    dialog.ShowServer(server.get());
    QString network;
    // A selected network (or a selected server's network) is pre-filled as the new entry's
    // network.
    if (SelectedNetwork(network))
        dialog.NetworkComboBox->setEditText(network);
    QString addedNetwork;
    bool added = false;
    if (ExecEditServer(&dialog) == QDialog::Accepted) {
        dialog.CopyTo(server.get());
        addedNetwork = server->Network();
        FServerList->Add(std::move(server));
        added = true;
    }
    // The tree is rebuilt even on Cancel; after an accepted add, the new node is found by network
    // and ID, its network expanded and the node made current.
    FillServerTree();
    if (added)
        SelectServerItem(addedNetwork, id);
    ServerStringTree->setFocus(Qt::OtherFocusReason);
}

void TSettingsForm::AddNetworkButtonClick()
{
    Message(QMessageBox::Information, QStringLiteral("Information"),
            QStringLiteral("It's not possible to add just a network in this version. \n\n"
                           "Add a new server instead, and write whatever you want as a network name. "
                           "The network will then show up in the list."),
            QMessageBox::Ok);
}

void TSettingsForm::DeleteNetworkButtonClick()
{
    QString network;
    if (!SelectedNetwork(network))
        return;
    // Only No, the default button, stops the deletion; any other answer deletes.
    if (Message(QMessageBox::Question, QStringLiteral("Delete network %1").arg(network),
                QStringLiteral("Are you sure you want to delete the network and all the servers that it contains?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::No)
        return;
    // The network's servers are gathered first, then each is deleted.
    QList<TIRCServer *> servers;
    FServerList->GetServersByNetwork(network, &servers);
    for (const TIRCServer *server : std::as_const(servers))
        FServerList->Delete(server);
    FillServerTree();
}

void TSettingsForm::DeleteServerButtonClick()
{
    const QList<QTreeWidgetItem *> selected = ServerStringTree->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem *node = selected.first();
    // A network node is refused with a message; deleting a network has its own button.
    if (!node->parent()) {
        Message(QMessageBox::Information, QStringLiteral("Information"),
                QStringLiteral("You need to select a server to delete"), QMessageBox::Ok);
        return;
    }
    if (Message(QMessageBox::Question, QString(), QStringLiteral("Are you sure you want to delete the selected server?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::No)
        return;
    // The network name is read before FillServerTree destroys the node, so the network can be
    // expanded again after the rebuild if it still has servers.
    const QString network = node->parent()->data(0, NetworkRole).toString();
    if (const TIRCServer *server = FServerList->FindByID(node->data(0, ServerIDRole).toString()))
        FServerList->Delete(server);
    FillServerTree();
    if (QTreeWidgetItem *networkNode = NetworkItem(network))
        networkNode->setExpanded(true);
}
