/*
 * Builds the join dialog and keeps the recent and favourite channel lists of a TMainConfig. The
 * dialog fills its combo box from the recent list and its checkable list from the favourites. Join
 * joins every ticked favourite and the typed channel through the TJoinRequests callbacks and adds
 * each to the recent list. Every list change saves the settings and raises a signal, so the window
 * can rebuild the menus made by FillRecentChannelsMenu and FillFavouriteChannelsMenu, whose items
 * report positions in the list they were built from.
 */
#include "JoinChannelFormUnit.h"

#include "DialogButtons.h"
#include "ConfigUnit.h"
#include "UtilsUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Menu captions show "&" literally instead of taking it as a mnemonic.
QString MenuCaption(QString name)
{
    // Doubling each ampersand makes Qt show one literal "&": a channel "&ops" gets the caption
    // "&&ops" and is displayed as "&ops".
    return name.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// Defers entirely to IsChannel, so both give the same answer for every name.
bool IsChannelName(const QString &name)
{
    return IsChannel(name);
}

bool AddRecentChannel(TMainConfig *config, const QString &name)
{
    if (!config)
        throw EAssertionFailed("AddRecentChannel: Config must be assigned");
    TConfigStringList *recent = config->RecentChannels();
    // A duplicate, even in other letter case, returns false without touching the list's order or
    // saving.
    if (recent->Contains(name, Qt::CaseInsensitive))
        return false;
    recent->Insert(0, name);
    // With a limit of 10 and 10 entries, the insert makes 11 and the entry at the end, the oldest,
    // is removed; at most one entry is dropped per call.
    if (recent->Count() > config->MaxRecentChannels())
        recent->Delete(recent->Count() - 1);
    config->Save();
    return true;
}

bool AddFavouriteChannel(TMainConfig *config, const QString &name)
{
    if (!config)
        throw EAssertionFailed("AddFavouriteChannel: Config must be assigned");
    TConfigStringList *favourites = config->FavouriteChannels();
    if (favourites->Contains(name, Qt::CaseInsensitive))
        return false;
    // Favourites grow at the end with no limit, unlike the recent list.
    favourites->Add(name);
    config->Save();
    return true;
}

void FillRecentChannelsMenu(QMenu *menu, const QStringList &channels, std::function<void(int index)> onClick)
{
    if (!menu)
        return;
    menu->clear();
    for (int i = 0; i < channels.size(); ++i) {
        QAction *action = menu->addAction(MenuCaption(channels.at(i)));
        // i is captured by value, so each item reports its own position; the menu as context
        // object ends the connection with the menu, and a null onClick gives items that do
        // nothing.
        QObject::connect(action, &QAction::triggered, menu, [onClick, i] {
            if (onClick)
                onClick(i);
        });
    }
}

void FillFavouriteChannelsMenu(QMenu *menu, const QStringList &favourites, const QIcon &icon,
                               std::function<void(int index)> onClick)
{
    if (!menu)
        return;
    menu->clear();
    if (favourites.isEmpty()) {
        // The placeholder is disabled, so it never calls onClick with an index outside the list.
        menu->addAction(QString::fromLatin1(NoFavouriteChannelsText))->setEnabled(false);
        return;
    }
    for (int i = 0; i < favourites.size(); ++i) {
        QAction *action = menu->addAction(icon, MenuCaption(favourites.at(i)));
        QObject::connect(action, &QAction::triggered, menu, [onClick, i] {
            if (onClick)
                onClick(i);
        });
    }
}

TJoinChannelForm::TJoinChannelForm(TMainConfig *config, QWidget *parent) : QDialog(parent), FConfig(config)
{
    // A null config throws before any widget is made, since FillLists and every join read it.
    if (!config)
        throw EAssertionFailed("TJoinChannelForm: Config must be assigned");
    setWindowTitle(QStringLiteral("Join..."));
    QFont tahoma = font();
    tahoma.setFamilies({QStringLiteral("Tahoma")});
    setFont(tahoma);
    setMinimumSize(390, 320);
    resize(390, 320);

    ChannelComboBox = new QComboBox(this);
    ChannelComboBox->setObjectName(QStringLiteral("ChannelComboBox"));
    ChannelComboBox->setEditable(true);
    // NoInsert keeps a typed name out of the drop-down list; names reach it only through the
    // recent list on the next FillLists.
    ChannelComboBox->setInsertPolicy(QComboBox::NoInsert);
    // Suggest, but never change what is typed.
    ChannelComboBox->completer()->setCompletionMode(QCompleter::PopupCompletion);
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    AddToFavouritesCheckBox = new QCheckBox(QStringLiteral("Add to favourites on join"), this);
    AddToFavouritesCheckBox->setObjectName(QStringLiteral("AddToFavouritesCheckBox"));

    auto *joinGroup = new QGroupBox(QStringLiteral("Join channel"), this);
    auto *joinLayout = new QFormLayout(joinGroup);
    joinLayout->addRow(QStringLiteral("Channel"), ChannelComboBox);
    joinLayout->addRow(QStringLiteral("Password (optional)"), PasswordEdit);
    joinLayout->addRow(AddToFavouritesCheckBox);

    FavouritesListBox = new QListWidget(this);
    FavouritesListBox->setObjectName(QStringLiteral("FavouritesListBox"));
    auto *favouritesGroup = new QGroupBox(QStringLiteral("Favourites"), this);
    auto *favouritesLayout = new QVBoxLayout(favouritesGroup);
    favouritesLayout->addWidget(FavouritesListBox);

    // The buttons left in JoinButton and CancelButton go into the bottom row, after the stretch
    // that pushes them right.
    MakeDialogButtons(this, QStringLiteral("J&oin"), QStringLiteral("JoinButton"), JoinButton, CancelButton);
    DontCloseCheckBox = new QCheckBox(QStringLiteral("&Don't close after join"), this);
    DontCloseCheckBox->setObjectName(QStringLiteral("DontCloseCheckBox"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(DontCloseCheckBox);
    bottom->addStretch();
    bottom->addWidget(JoinButton);
    bottom->addWidget(CancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(joinGroup);
    // Stretch factor 1 gives all extra height to the favourites list.
    layout->addWidget(favouritesGroup, 1);
    layout->addLayout(bottom);

    connect(JoinButton, &QPushButton::clicked, this, &TJoinChannelForm::JoinButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(FavouritesListBox, &QListWidget::itemDoubleClicked, this, &TJoinChannelForm::FavouritesListBoxDblClick);

    FillLists();
}

TJoinChannelForm::~TJoinChannelForm() = default;

void TJoinChannelForm::FillLists()
{
    ChannelComboBox->clear();
    ChannelComboBox->addItems(FConfig->RecentChannels()->Items());
    // Clearing the index and the text leaves the box blank instead of showing the most recent
    // channel as if it had been typed.
    ChannelComboBox->setCurrentIndex(-1);
    ChannelComboBox->setEditText(QString());
    FavouritesListBox->clear();
    for (const QString &favourite : FConfig->FavouriteChannels()->Items()) {
        auto *item = new QListWidgetItem(favourite, FavouritesListBox);
        // Ticks start cleared, so a refill after a join also forgets which favourites were ticked.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

bool TJoinChannelForm::AskAddPrefix(const QString &channel)
{
    if (FAddPrefixQuestion)
        return FAddPrefixQuestion(channel);
    // Yes is the default button, so Enter adds "#".
    return QMessageBox::question(this, QStringLiteral("Confirm"),
                                 QStringLiteral("The channel you want to join doesn't have any channel identifier in "
                                                "front (#, &, + or !). Would you like to add # to the beginning  of "
                                                "your choosen channel?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

void TJoinChannelForm::AddRecent(const QString &name)
{
    AddRecentChannel(FConfig, name);
    // Emitted whether or not AddRecentChannel changed the list.
    emit RecentChannelsChanged();
}

void TJoinChannelForm::Join(const QString &channel, const QString &key)
{
    if (FRequests.Join)
        FRequests.Join(channel, key);
}

void TJoinChannelForm::JoinButtonClick()
{
    // Ticked favourites are joined first, each without a key and each added to the recent list,
    // before the typed channel.
    QStringList ticked;
    for (int i = 0; i < FavouritesListBox->count(); ++i)
        if (FavouritesListBox->item(i)->checkState() == Qt::Checked)
            ticked.append(FavouritesListBox->item(i)->text());
    for (const QString &favourite : ticked) {
        AddRecent(favourite);
        Join(favourite, QString());
    }

    // A channel name holds no blanks; the ones around a typed name are dropped.
    QString channel = ChannelComboBox->currentText().trimmed();
    // A name without a prefix gets "#" only on consent: "linux" becomes "#linux" on Yes and is
    // joined as "linux" on No.
    if (!IsChannelName(channel) && AskAddPrefix(channel))
        channel.prepend(QLatin1Char('#'));
    if (AddToFavouritesCheckBox->isChecked()) {
        AddFavouriteChannel(FConfig, channel);
        emit FavouriteChannelsChanged();
    }
    AddRecent(channel);
    // The password is the key of the typed channel only.
    Join(channel, PasswordEdit->text());

    // Staying open refills the lists, showing the new recent entries and clearing every tick, and
    // empties the password so it is not sent with the next channel.
    if (DontCloseCheckBox->isChecked()) {
        FillLists();
        PasswordEdit->clear();
        ChannelComboBox->setFocus();
        return;
    }
    accept();
}

void TJoinChannelForm::FavouritesListBoxDblClick(QListWidgetItem *item)
{
    if (!item)
        return;
    // A double-click joins only when IsConnected is assigned and returns true; the dialog stays
    // open either way.
    if (!FRequests.IsConnected || !FRequests.IsConnected())
        return;
    const QString favourite = item->text();
    Join(favourite, QString());
    AddRecent(favourite);
}

void TJoinChannelForm::keyPressEvent(QKeyEvent *event)
{
    // Plain Escape goes through CancelButton, so it ends in reject just as a click does; other
    // keys, and Escape with modifiers, reach QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        CancelButton->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
