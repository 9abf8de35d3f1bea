// The join dialog on the current connection, and the recent and favourite
// channel menus.
#include "MainFormActions.h"

#include "ConfigUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "JoinChannelFormUnit.h"
#include "MainFormUnit.h"

#include <QMenu>

// Opens at most one join dialog, and only for a live current connection. The dialog's requests
// hold the connection and a guarded pointer to this object, because Join may be pressed several
// times before ExecDialog returns.
void TMainFormActions::JoinChannelActionExecute()
{
    TIRCThread *connection = FForm->CurrentConnection();
    // 1.
    if (!connection || !IsLive(connection)) {
        ShowInformation(QStringLiteral("You need to be connected and choose a tab connected to the server where you "
                                       "want to join a channel."));
        return;
    }
    // 2.
    if (FJoinForm)
        return;
    // 3.
    TMainConfig *config = TMainConfig::Instance();
    auto *dialog = new TJoinChannelForm(config, FForm);
    dialog->setObjectName(QStringLiteral("JoinChannelForm"));
    // The dialog is not freed when it closes; it is deleted here once ExecDialog returns.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    FJoinForm = dialog;
    QPointer<TMainFormActions> self(this);
    TJoinRequests requests;
    // The password is the key of the typed channel (the dialog passes it
    // only for that one).
    requests.Join = [self, connection](const QString &channel, const QString &key) {
        // The connection may end while the dialog is open, so each request checks that it is still
        // live.
        if (self && self->IsLive(connection))
            connection->Join(channel.toUtf8(), key.toUtf8());
    };
    requests.IsConnected = [self, connection] {
        return self && self->IsLive(connection) && connection->IsConnected();
    };
    dialog->SetConnection(requests);
    // Declining, or this object being gone, answers no.
    dialog->SetAddPrefixQuestion([self](const QString &) {
        return self
               && self->Confirm(QStringLiteral(
                   "The channel you want to join doesn't have any channel identifier in front (#, &, + or !). Would "
                   "you like to add # to the beginning  of your choosen channel?"));
    });
    // The menus follow the dialog's edits to the lists while it is open.
    connect(dialog, &TJoinChannelForm::RecentChannelsChanged, this, &TMainFormActions::RebuildRecentMenu);
    connect(dialog, &TJoinChannelForm::FavouriteChannelsChanged, this, &TMainFormActions::RebuildFavouritesMenu);
    ExecDialog(dialog);
    // 5. The joins of 4. were made by the dialog as Join was pressed.
    delete dialog;
    // If this object went away during the dialog, its member must not be touched.
    if (self)
        FJoinForm = nullptr;
}

// Calls the free function of the same name, qualified with :: so that it does not recurse, then
// rebuilds the menu.
void TMainFormActions::AddRecentChannel(const QString &name)
{
    ::AddRecentChannel(TMainConfig::Instance(), name);
    RebuildRecentMenu();
}

void TMainFormActions::AddFavouriteChannel(const QString &name)
{
    ::AddFavouriteChannel(TMainConfig::Instance(), name);
    RebuildFavouritesMenu();
}

void TMainFormActions::RebuildRecentMenu()
{
    // Each item passes its index, and the list is read again at click time. An index past a list
    // that has shrunk since the menu was built does nothing: a menu of 5 items over a list now
    // holding 3 ignores index 4.
    FillRecentChannelsMenu(FForm->RecentChannelsMenu, TMainConfig::Instance()->RecentChannels()->Items(),
                           [this](int index) {
                               // The channel at that place of the list now.
                               TIRCThread *connection = FForm->CurrentConnection();
                               TConfigStringList *recent = TMainConfig::Instance()->RecentChannels();
                               if (!connection || !IsLive(connection) || index >= recent->Count())
                                   return;
                               connection->Join(recent->At(index).toUtf8());
                           });
}

void TMainFormActions::RebuildFavouritesMenu()
{
    FillFavouriteChannelsMenu(FForm->FavouriteChannelsMenu, TMainConfig::Instance()->FavouriteChannels()->Items(),
                              TGlobalDataModule::Instance()->SmallImage(iiChannel), [this](int index) {
                                  TIRCThread *connection = FForm->CurrentConnection();
                                  TConfigStringList *favourites = TMainConfig::Instance()->FavouriteChannels();
                                  // Unlike the recent menu, a favourite is joined only while the
                                  // connection reports that it is connected.
                                  if (!connection || !IsLive(connection) || !connection->IsConnected()
                                      || index >= favourites->Count())
                                      return;
                                  // Not added to the recent channels.
                                  connection->Join(favourites->At(index).toUtf8());
                              });
}
