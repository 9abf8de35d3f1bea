// The settings dialog ("Options"): most keys of the settings store, the sound
// of each event, the channels and commands performed after connecting, and the
// server list. Pages are chosen with a column of large buttons; a title panel
// shows the page's caption. Changes stay in the dialog until OK or Apply
// writes them all and saves the settings file; server list changes are
// written at once.
//
// Every modal box, input box and picker the dialog opens goes through a hook
// when one is assigned, so that tests and scripted use answer it in place.
//
// The implementation is split by concern:
//   SettingsFormUnit.cpp     frame, page selection, loading, applying, Cancel
//   SettingsFormPages.cpp    the controls of each page
//   SettingsFormEditing.cpp  channels, fonts, colours, sounds, folders, proxy
//   SettingsFormServers.cpp  the server tree
#pragma once

#include "ConstantsUnit.h"

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class QAbstractButton;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TEditServerForm;
class TMainConfig;
class TServerList;

class TSettingsForm : public QDialog
{
    Q_OBJECT

public:
    // Page indexes, in the order of the bar's buttons.
    enum TPage : int {
        GeneralPage = 0,
        DisplayPage = 1,
        StartupPage = 2,
        NetworkPage = 3,
        SoundsPage = 4,
        LogsPage = 5,
        ServersPage = 6,
        PageCount = 7,
    };
    static QString PageButtonCaption(int index);
    static QString PageCaption(int index);
    static int PageImageIndex(int index);

    // Reads every control's key from config and the networks from servers;
    // neither is owned, both must outlive the dialog.
    TSettingsForm(TMainConfig *config, TServerList *servers, QWidget *parent = nullptr);
    ~TSettingsForm() override;

    // The page to select when the dialog is shown (-1: the first page).
    void SetPageIndex(int index) { FPageIndex = index; }
    int PageIndex() const { return FPageIndex; }
    // Selects a page as a click on its button does: the page, its caption in
    // the title panel, the pressed button and the focus on its first control.
    void SelectPage(int index);
    int ActivePage() const;
    QString TitleText() const;

    // Writes every control's key, the sounds, disables Apply and saves the
    // settings file. OK does this and closes.
    void ApplySettings();

    // The working fonts and colours (what OK or Apply would write).
    QString ChatFontName() const { return FChatFont.Name; }
    int ChatFontSize() const { return FChatFont.Size; }
    QString UserListFontName() const { return FUserListFont.Name; }
    int UserListFontSize() const { return FUserListFont.Size; }
    // The sound list: one "event=file" line per event in the fixed order.
    QStringList SoundList() const { return FSounds; }

    // "Current font: <name>, <size>px".
    static QString FontLabelText(const QString &name, int size);

    // ---- hooks (tests, scripted use); unassigned, the real boxes are shown
    // A message box: returns the button chosen.
    std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString &caption, const QString &text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)>
        MessageHook;
    // An input box: true for OK, the answer in text (pre-filled on entry).
    std::function<bool(const QString &caption, const QString &prompt, QString &text)> InputQueryHook;
    // The font dialog: true for OK, the chosen font in font (current on entry).
    std::function<bool(QFont &font)> FontDialogHook;
    // The colour dialog: true for OK, the chosen colour in color.
    std::function<bool(QColor &color)> ColorDialogHook;
    // The file dialog of the sounds: true for OK, the chosen file in file
    // (the folder to start in on entry).
    std::function<bool(const QString &filter, QString &file)> OpenFileHook;
    // The folder picker: true for OK, the chosen folder in folder (the folder
    // to preselect on entry).
    std::function<bool(const QString &title, QString &folder)> FolderHook;
    // Runs the server editing dialog in place of its exec(); returns the modal result.
    std::function<int(TEditServerForm *dialog)> EditServerExecHook;
    // Plays a sound file without waiting (unassigned: Qt Multimedia).
    std::function<void(const QString &file)> PlaySoundHook;
    // The beep of a refused key.
    std::function<void()> BeepHook;
    // The pictures of the bar's buttons by image index (the window's image
    // list); a null icon leaves the button without a picture.
    std::function<QIcon(int imageIndex)> ImageProvider;
    // Called after OK or Apply has written and saved the settings.
    std::function<void()> OnApplied;

    // ---- frame
    QWidget *PageBar = nullptr;
    QButtonGroup *PageButtons = nullptr;
    QLabel *TitleLabel = nullptr;
    QStackedWidget *PageControl = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *ApplyButton = nullptr;
    QAbstractButton *PageButton(int index) const;
    QWidget *Page(int index) const;

    // ---- page 0: general
    QCheckBox *PerformUpdateCheckCheckBox = nullptr;
    QCheckBox *ConnectLastCheckBox = nullptr;
    QCheckBox *ConfirmNavigateCheckBox = nullptr;
    QCheckBox *UseSmilieImagesCheckBox = nullptr;
    QCheckBox *MinimizeToTrayCheckBox = nullptr;
    QCheckBox *AlertOnPrivateCheckBox = nullptr;
    QComboBox *OnPrivateMessageComboBox = nullptr;
    QLineEdit *DefaultQuitReasonEdit = nullptr;
    QPushButton *Button1 = nullptr;
    // The ignored senders' masks, each removable.
    QListWidget *IgnoreListBox = nullptr;
    QPushButton *RemoveIgnoreButton = nullptr;

    // ---- page 1: display/view
    QCheckBox *StripColorsCheckBox = nullptr;
    QCheckBox *StripStylesCheckBox = nullptr;
    QCheckBox *ShowTimestampCheckBox = nullptr;
    QLineEdit *TimestampFormatEdit = nullptr;
    QPushButton *SetChatFontButton = nullptr;
    QLabel *ChatFontLabel = nullptr;
    QPushButton *SetUserListFontButton = nullptr;
    QLabel *UserListFontLabel = nullptr;
    QCheckBox *ShowCaptionsCheckbox = nullptr;
    QCheckBox *UseSmallImagesCheckBox = nullptr;
    QToolBar *ColorToolbar = nullptr;
    QAction *MessageColorItem = nullptr;
    QAction *NoticeColorItem = nullptr;
    QAction *UserNoticeColorItem = nullptr;
    QAction *ActionColorItem = nullptr;
    QAction *KickColorItem = nullptr;
    QAction *WarningColorItem = nullptr;
    QAction *HighlightColorItem = nullptr;
    // Words besides the own nick that make a channel line a mention, comma
    // separated.
    QLineEdit *HighlightWordsEdit = nullptr;
    // The colour an item stands for now.
    TColor ItemColor(const QAction *item) const;

    // ---- page 2: on startup/connect
    QListWidget *ChannelListBox = nullptr;
    QPushButton *AddChannelButton = nullptr;
    QPushButton *DeleteChannelButton = nullptr;
    QPushButton *EditChannelButton = nullptr;
    QPlainTextEdit *CommandsMemo = nullptr;

    // ---- page 3: network/DCC
    QLineEdit *DownloadDirEdit = nullptr;
    QToolButton *DownloadDirButton = nullptr;
    QGroupBox *ProxyGroupBox = nullptr;
    QComboBox *ProxyVersionComboBox = nullptr;
    QLabel *ProxyHostLabel = nullptr;
    QLineEdit *ProxyHostEdit = nullptr;
    QLabel *ProxyPortLabel = nullptr;
    QLineEdit *ProxyPortEdit = nullptr;
    QCheckBox *ProxyAuthNeededCheckBox = nullptr;
    QLabel *ProxyUsernameLabel = nullptr;
    QLineEdit *ProxyUsernameEdit = nullptr;
    QLabel *ProxyPasswordLabel = nullptr;
    QLineEdit *ProxyPasswordEdit = nullptr;

    // ---- page 4: events and sounds
    QTreeWidget *SoundEventsStringTree = nullptr;
    QLineEdit *SoundEdit = nullptr;
    QPushButton *PlayButton = nullptr;
    QCheckBox *NotifyOnHighlightCheckBox = nullptr;
    QPushButton *BrowseSoundButton = nullptr;
    QPushButton *RemoveSoundButton = nullptr;

    // ---- page 5: security and logs
    QCheckBox *LogServerCheckBox = nullptr;
    QCheckBox *LogChannelsCheckBox = nullptr;
    QCheckBox *LogPrivateCheckBox = nullptr;
    QCheckBox *LogDCCChatCheckBox = nullptr;
    QLineEdit *LogDirectoryEdit = nullptr;
    QToolButton *LogDirectoryButton = nullptr;

    // ---- page 6: servers
    QTreeWidget *ServerStringTree = nullptr;
    QPushButton *AddNetworkButton = nullptr;
    QPushButton *AddServerButton = nullptr;
    QPushButton *DeleteNetworkButton = nullptr;
    QPushButton *DeleteServerButton = nullptr;
    QLabel *ServerInfoLabel = nullptr;
    // Fills the server tree from the server list (networks collapsed).
    void FillServerTree();
    // The network of the selected node (the node itself or its parent); false
    // when nothing is selected.
    bool SelectedNetwork(QString &network) const;

    // ---- actions (the handlers of the buttons, callable directly)
    void AddChannelButtonClick();
    void EditChannelButtonClick();
    void DeleteChannelButtonClick();
    void SetChatFontButtonClick();
    void SetUserListFontButtonClick();
    void ColorItemClick(QAction *item);
    void PlayButtonClick();
    void BrowseSoundButtonClick();
    void RemoveSoundButtonClick();
    void DownloadDirButtonClick();
    void LogDirectoryButtonClick();
    void Button1Click();
    void AddNetworkButtonClick();
    void AddServerButtonClick();
    void DeleteNetworkButtonClick();
    void DeleteServerButtonClick();
    void ServerStringTreeDblClick(QTreeWidgetItem *item);

public slots:
    // Cancel, Escape and the close box: asks first while Apply is enabled.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TWorkingFont
    {
        QString Name;
        int Size = 10;
    };

    // creation (SettingsFormPages.cpp)
    void CreateFrame();
    QWidget *CreateGeneralPage();
    QWidget *CreateDisplayPage();
    QWidget *CreateStartupPage();
    QWidget *CreateNetworkPage();
    QWidget *CreateSoundsPage();
    QWidget *CreateLogsPage();
    QWidget *CreateServersPage();
    void ConnectApplyEnabling();

    // loading and applying (SettingsFormUnit.cpp)
    void LoadSettings();
    void EnableApply();

    // editing (SettingsFormEditing.cpp)
    void ProxyVersionComboBoxChange();
    void ProxyAuthNeededCheckBoxClick();
    void SoundEventsStringTreeChange();
    void SoundEditChange();
    bool ChooseFont(TWorkingFont &font, QLabel *label);
    void UpdateColorItem(QAction *item);
    bool ChooseFolder(const QString &title, QLineEdit *edit, const QString &emptyStart);
    int ItemIndex(const QAction *item) const;

    // boxes (through the hooks)
    QMessageBox::StandardButton Message(QMessageBox::Icon icon, const QString &caption, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    bool InputQuery(const QString &caption, const QString &prompt, QString &text);
    int ExecEditServer(TEditServerForm *dialog);

    // servers (SettingsFormServers.cpp)
    QTreeWidgetItem *NetworkItem(const QString &network) const;
    void SelectServerItem(const QString &network, const QString &serverID);

    TMainConfig *FConfig;
    TServerList *FServerList;
    int FPageIndex = -1;
    QStringList FNetworks;
    TWorkingFont FChatFont;
    TWorkingFont FUserListFont;
    std::array<QAction *, 7> FColorItems{};
    std::array<TColor, 7> FColors{};
    QStringList FSounds;
    bool FFillingSoundEdit = false;
};
