// The join channel dialog, and the recent and favourite channel lists with
// the menus built from them.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QIcon;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class TMainConfig;

// A name whose first character is one of "!", "#", "&" or "+".
bool IsChannelName(const QString &name);

// Puts name at the front of the recent channels unless the list holds it
// already (letter case ignored); a list longer than MaxRecentChannels then
// loses its last entry, and the settings are saved. True when the list changed.
bool AddRecentChannel(TMainConfig *config, const QString &name);
// Appends name to the favourite channels unless the list holds it already
// (letter case ignored) and saves the settings. True when the list changed.
bool AddFavouriteChannel(TMainConfig *config, const QString &name);

// The only item of an empty favourites menu.
inline const char *const NoFavouriteChannelsText = "You don't have any favourite channels";

// Empties menu and adds one item per channel, in list order, captioned with
// its name; clicking the item calls onClick with its position in the list.
void FillRecentChannelsMenu(QMenu *menu, const QStringList &channels, std::function<void(int index)> onClick);
// The same for the favourites, each item with icon; an empty list gives the
// one inert item NoFavouriteChannelsText.
void FillFavouriteChannelsMenu(QMenu *menu, const QStringList &favourites, const QIcon &icon,
                               std::function<void(int index)> onClick);

// The joins the dialog makes, on the connection it was opened for.
struct TJoinRequests
{
    std::function<void(const QString &channel, const QString &key)> Join;
    std::function<bool()> IsConnected;
};

class TJoinChannelForm : public QDialog
{
    Q_OBJECT

public:
    // Lists the recent channels and the favourites of config (not owned).
    explicit TJoinChannelForm(TMainConfig *config, QWidget *parent = nullptr);
    ~TJoinChannelForm() override;

    void SetConnection(const TJoinRequests &requests) { FRequests = requests; }

    // Refills the channel box's list and the favourites (none ticked).
    void FillLists();

    // The question asked for a channel without a channel prefix; true to put
    // "#" in front. Asks with a message box unless replaced.
    void SetAddPrefixQuestion(std::function<bool(const QString &channel)> question)
    {
        FAddPrefixQuestion = std::move(question);
    }

    QComboBox *ChannelComboBox = nullptr;
    QLineEdit *PasswordEdit = nullptr;
    QCheckBox *AddToFavouritesCheckBox = nullptr;
    QListWidget *FavouritesListBox = nullptr;
    QPushButton *JoinButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QCheckBox *DontCloseCheckBox = nullptr;

signals:
    // Raised after every attempt to add to a list, changed or not: the
    // window rebuilds its menus.
    void RecentChannelsChanged();
    void FavouriteChannelsChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void JoinButtonClick();
    void FavouritesListBoxDblClick(QListWidgetItem *item);
    bool AskAddPrefix(const QString &channel);
    void AddRecent(const QString &name);
    void Join(const QString &channel, const QString &key);

    TMainConfig *FConfig;
    TJoinRequests FRequests;
    std::function<bool(const QString &)> FAddPrefixQuestion;
};
