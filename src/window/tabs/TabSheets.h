// The tabs of the main window. Every conversation is one page of the main
// window's page control and has one button on the "IRC Windows" toolbar.
//
//   TTabSheet                      a page with a caption, an image and a window button
//     TIRCTabSheet                 a text tab: chat view and input line
//       TServerTabSheet            the server (status) tab of a connection
//       TChannelTabSheet           a joined channel, with its user list at the right
//       TUserTabSheet              a private query with one user
//       TDCCChatTabSheet           a DCC chat with one user
//     TOtherTabSheet               a tab without a connection
//       TDCCSendTabSheet           the DCC transfers list
//       TDebugTabSheet             raw traffic and diagnostics
#pragma once

#include "ConnectionListUnit.h"
#include "KeltCompUnit.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

#include <memory>

class QAction;
class QMenu;
class QToolButton;
class QTreeView;
class TMainForm;
class TIRCThread;
class TIRCChannel;
class IDCCChatSession;
class TTransferList;
class TChannelTabSheet;
class TIRCTabSheet;

// Which of the chat log switches covers a tab's lines.
enum class TChatLogKind { None, Channels, Private, DCCChat, Server };

#include "InputRichEditUnit.h"

// Base of every page of the main window's page control.
class TTabSheet : public QWidget
{
    Q_OBJECT

public:
    TTabSheet(TMainForm *form, const QString &caption, int imageIndex);
    ~TTabSheet() override;

    TMainForm *Form() const { return FForm; }

    // The page's caption; the window button shows the same text unless given
    // its own (SetButtonCaption).
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &caption);
    QString ButtonCaption() const;
    void SetButtonCaption(const QString &caption);
    int ImageIndex() const { return FImageIndex; }

    // Hides the tab for reuse (false) or brings it back as the last tab (true).
    virtual void SetShown(bool value);
    virtual bool IsTextTab() const { return false; }

    // ---- what each kind of tab does its own way
    // The text tab this is, or null.
    virtual TIRCTabSheet *AsTextTab() { return nullptr; }
    virtual TChannelTabSheet *AsChannelTab() { return nullptr; }
    // The close button, a middle click and the menus' Close: the tab's own
    // close rule (a question, a part, hiding a view, or freeing the tab).
    virtual void CloseRequested();
    // Unseen activity: the caption and the window button are drawn in the
    // highlight colour while the tab is not the active one.
    virtual bool ShowsActivity() const { return false; }
    // Unseen activity that mentions the user: drawn in the mention colour.
    virtual bool ShowsMention() const { return false; }
    // The view the mouse wheel scrolls while this tab is active; receiver is
    // the widget under the pointer.
    virtual QWidget *WheelTarget(QWidget *receiver) const;
    // The menu of the window button's drop-down (filled when it opens), null
    // for a plain button.
    virtual QMenu *ButtonMenuTemplate() const { return nullptr; }
    // Which chat log switch covers the tab's lines.
    virtual TChatLogKind LogKind() const { return TChatLogKind::None; }

    // The tab's button on the "IRC Windows" toolbar and its place there.
    QToolButton *WindowButton = nullptr;
    // The look the window button was last given: alerted or not.
    bool AlertShown = false;
    QAction *WindowButtonAction = nullptr;
    // True while the tab is shown; starts true.
    bool Shown = true;
    // Set when the tab is being freed: handlers leave it alone.
    bool Destroying = false;

protected:
    TMainForm *FForm;
    QString FCaption;
    int FImageIndex;
};

// A tab with a chat view and an input line.
class TIRCTabSheet : public TTabSheet
{
    Q_OBJECT

public:
    TIRCTabSheet(TMainForm *form, TIRCThread *connection, const QString &caption, int imageIndex);
    ~TIRCTabSheet() override;

    bool IsTextTab() const override { return true; }
    TIRCTabSheet *AsTextTab() override { return this; }
    bool ShowsActivity() const override { return Alert; }
    bool ShowsMention() const override { return Alert && Mention; }
    QWidget *WheelTarget(QWidget *receiver) const override;
    void SetShown(bool value) override;
    // Remembers the alert and paints the button and the tab caption by it.
    virtual void SetAlert(bool value);

    QWidget *ViewPanel = nullptr;   // fills the tab; holds the view
    QWidget *InputPanel = nullptr;  // at the bottom; holds the input line
    TInputRichEdit *Input = nullptr;
    TKlRichEdit *View = nullptr;
    // The tab's connection; empty once it has ended or the tab was detached.
    TConnectionRef Connection;
    // The network of the connection the tab was last given: its chat log
    // keeps its name after the connection has ended.
    QString Network;
    int MaxLines = 512;
    bool Connected = false;           // text typed here may be sent
    bool Alert = false;               // unseen activity
    bool Mention = false;             // unseen activity that mentions the user
    QStringList History;              // up to 100 earlier inputs
    int HistoryIndex = -1;
    TKlSplitter *InputSplitter = nullptr; // between view and input panel
    QString CompletionPrefix;

    // The input panel's height (and the input splitter's minimum): one and a
    // half times the height of "Hj" in the chat font, rounded up, plus 2.
    static int InputHeightFor(const QFont &chatFont);
    // Puts the splitters back inside their limits (after a move or a resize
    // of the main window).
    virtual void CheckSplitters();
    // Refreshes the view (and the user list of a channel tab).
    virtual void RefreshView();

protected:
    void showEvent(QShowEvent *event) override;
    // Gives the splitters their starting sizes (on the first show, when the
    // tab has its real size).
    virtual void InitialSizes();
    void InputSplitterMoved();
    // Puts a splitter whose handle ended up past the panel's edge back 10
    // pixels before that edge; true when it did.
    static bool PutBackSplitter(TKlSplitter *splitter);

private:
    bool FSized = false;
};

class TServerTabSheet : public TIRCTabSheet
{
    Q_OBJECT

public:
    TServerTabSheet(TMainForm *form, TIRCThread *connection, const QString &caption);
    // Connected: asks while channels are open, then quits; the tab stays
    // until the connection has ended. Without a connection it goes.
    void CloseRequested() override;
    QMenu *ButtonMenuTemplate() const override;
    TChatLogKind LogKind() const override { return TChatLogKind::Server; }
};

// The user list's rows, read from the channel in the connection's model: row
// i is user i, read under the channel's users lock; nothing is copied per row.
class TChannelUserProvider : public IKlUserListProvider
{
public:
    TChannelUserProvider(TConnectionRef connection, const QByteArray &channelName);

    void SetConnection(TConnectionRef connection);
    void SetChannelName(const QByteArray &channelName);
    // Looks the channel up again (after a join, part or names list).
    void Refresh();
    std::shared_ptr<TIRCChannel> Channel() const;

    int UserCount() const override;
    bool UserAt(int index, TKlUserRow &row) const override;
    int FindUserByInitial(QChar ch, int from) const override;
    // The row of a nickname (letter case ignored), or -1.
    int IndexOf(const QString &nickname) const;

private:
    std::shared_ptr<TIRCChannel> Resolve() const;

    TConnectionRef FConnection;
    QByteArray FChannelName;
    mutable std::shared_ptr<TIRCChannel> FChannel;
};

class TChannelTabSheet : public TIRCTabSheet
{
    Q_OBJECT

public:
    TChannelTabSheet(TMainForm *form, TIRCThread *connection, const QByteArray &name);
    ~TChannelTabSheet() override;

    void SetAlert(bool value) override;
    void CheckSplitters() override;
    void RefreshView() override;
    TChannelTabSheet *AsChannelTab() override { return this; }
    // Connected: parts, and the tab goes when the server confirms it.
    void CloseRequested() override;
    QWidget *WheelTarget(QWidget *receiver) const override;
    QMenu *ButtonMenuTemplate() const override;
    TChatLogKind LogKind() const override { return TChatLogKind::Channels; }

    TKlSplitter *UserSplitter = nullptr;
    TKlStringTree *UserList = nullptr;
    QWidget *UserPanel = nullptr; // 150 pixels wide, at the right
    int Limit = -1;
    QString Modes;
    QString Key;
    QString ChannelName;          // the channel name as joined
    QString Topic;
    bool JustJoined = false;

    TChannelUserProvider &UserProvider() { return *FProvider; }
    // The user list takes the channel's user count (and the title follows).
    void RefreshUserList();

    static constexpr int UserPanelWidth = 150;
    // The channel's name as the connection's model knows it.
    QByteArray ChannelBytes() const { return FChannelBytes; }

protected:
    void InitialSizes() override;

private:
    QByteArray FChannelBytes;
    void UserSplitterMoved();
    std::unique_ptr<TChannelUserProvider> FProvider;
};

class TUserTabSheet : public TIRCTabSheet
{
    Q_OBJECT

public:
    TUserTabSheet(TMainForm *form, TIRCThread *connection, const QString &nick);
    void SetAlert(bool value) override;
    QMenu *ButtonMenuTemplate() const override;
    TChatLogKind LogKind() const override { return TChatLogKind::Private; }
};

class TDCCChatTabSheet : public TIRCTabSheet
{
    Q_OBJECT

public:
    TDCCChatTabSheet(TMainForm *form, TIRCThread *connection, const QString &nick);
    // Closes the chat connection with the tab.
    void CloseRequested() override;
    TChatLogKind LogKind() const override { return TChatLogKind::DCCChat; }
    // The DCC chat connection of the tab (can tell whether it is connected,
    // send a line and close).
    IDCCChatSession *ChatConnection = nullptr;
    QString Nick;
};

// A tab without a connection.
class TOtherTabSheet : public TTabSheet
{
    Q_OBJECT

public:
    using TTabSheet::TTabSheet;
    void SetShown(bool value) override;
};

// The DCC transfers tab. Its list is filled by the transfers window.
class TDCCSendTabSheet : public TOtherTabSheet
{
    Q_OBJECT

public:
    explicit TDCCSendTabSheet(TMainForm *form);
    // Hides the transfers view as its action does.
    void CloseRequested() override;
    bool ShowsActivity() const override { return Activity; }
    TTransferList *FileTransferList = nullptr;
    // Unseen transfer activity: the caption is drawn in the highlight colour.
    bool Activity = false;
};

// Raw traffic and diagnostics.
class TDebugTabSheet : public TOtherTabSheet
{
    Q_OBJECT

public:
    explicit TDebugTabSheet(TMainForm *form);
    // Hides the debug view as its action does.
    void CloseRequested() override;
    QWidget *WheelTarget(QWidget *receiver) const override;
    TKlRichEdit *View = nullptr;
};
