/*
 * Builds the window's tab pages. TTabSheet keeps the caption in step with the page control's tab
 * and the window button. TIRCTabSheet puts a chat view above an input line in a vertical splitter,
 * sizes them on first show, and keeps the input between its minimum height and a third of the
 * window. TChannelTabSheet moves the view into a horizontal splitter beside a user list fed by
 * TChannelUserProvider, which finds the channel record in the connection on demand and reads users
 * under the channel's lock. The query, DCC chat, transfer and debug tabs add only a caption, an
 * image or a single content widget.
 */
#include "TabSheets.h"

#include "ChatFormat.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "MainFormUnit.h"
#include "TransferListUnit.h"

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Each text tab's border on every side and the splitter handle widths, in pixels; InitialSizes
// subtracts the border twice from the tab's height or width.
constexpr int TabBorderWidth = 4;
constexpr int InputSplitterWidth = 4;
constexpr int UserSplitterWidth = 6;

// No margins and no spacing, so the single child fills its parent.
QVBoxLayout *NoMarginLayout(QWidget *w)
{
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace


// ---------------------------------------------------------------------------
// TTabSheet

TTabSheet::TTabSheet(TMainForm *form, const QString &caption, int imageIndex)
    : QWidget(nullptr)
    , FForm(form)
    , FCaption(caption)
    , FImageIndex(imageIndex)
{
}

TTabSheet::~TTabSheet()
{
    // Destroying lets SetAlert calls made during teardown return without touching the window.
    Destroying = true;
    // The window button goes with its tab.
    delete WindowButtonAction;
    WindowButtonAction = nullptr;
    // The button pointer is cleared as well, so any later check during teardown sees no button.
    WindowButton = nullptr;
}

void TTabSheet::SetCaption(const QString &caption)
{
    // The button follows the new caption only if it showed the old one. A button given its own
    // text through SetButtonCaption, for example one showing channel modes, keeps that text.
    const bool sameButton = ButtonCaption() == FCaption;
    FCaption = caption;
    // A tab that is not in the page control has index -1, and only the stored caption changes.
    const int index = FForm->IndexOfTab(this);
    if (index >= 0)
        FForm->MainPageControl->setTabText(index, caption);
    if (WindowButton && sameButton)
        WindowButton->setText(caption);
}

QString TTabSheet::ButtonCaption() const
{
    // Without a button, the plain caption stands in.
    return WindowButton ? WindowButton->text() : FCaption;
}

void TTabSheet::SetButtonCaption(const QString &caption)
{
    if (WindowButton)
        WindowButton->setText(caption);
}

void TTabSheet::SetShown(bool value)
{
    // Showing and hiding go through the window, which owns the page control.
    FForm->SetTabShown(this, value);
}

// ---------------------------------------------------------------------------
// TIRCTabSheet

int TIRCTabSheet::InputHeightFor(const QFont &chatFont)
{
    // The taller of the line height and the "Hj" bounding box (cap height plus descender) is
    // multiplied by 1.5, rounded up, and 2 is added; for example 16 px gives ceil(24) + 2 = 26.
    const QFontMetrics metrics(chatFont);
    const int textHeight = std::max(metrics.height(), metrics.boundingRect(QStringLiteral("Hj")).height());
    return int(std::ceil(textHeight * 1.5)) + 2;
}

// Connection is taken through the window's connection list; Network stays empty for a null
// connection.
TIRCTabSheet::TIRCTabSheet(TMainForm *form, TIRCThread *connection, const QString &caption, int imageIndex)
    : TTabSheet(form, caption, imageIndex)
    , Connection(form->Connections().Ref(connection))
    , Network(connection ? connection->Server.Network() : QString())
{
    const QFont chatFont = TMainForm::ChatFont();
    auto *layout = NoMarginLayout(this);
    layout->setContentsMargins(TabBorderWidth, TabBorderWidth, TabBorderWidth, TabBorderWidth);

    InputSplitter = new TKlSplitter(Qt::Vertical, this);
    InputSplitter->setObjectName(QStringLiteral("InputSplitter"));
    InputSplitter->setHandleWidth(InputSplitterWidth);
    // Children are not collapsible, so neither the view nor the input can be dragged down to zero.
    InputSplitter->setChildrenCollapsible(false);
    InputSplitter->setOpaqueResize(true);
    layout->addWidget(InputSplitter);

    ViewPanel = new QWidget(InputSplitter);
    ViewPanel->setObjectName(QStringLiteral("ViewPanel"));
    // WA_OpaquePaintEvent tells Qt the panel paints all of its pixels, so Qt skips erasing its
    // background first.
    ViewPanel->setAttribute(Qt::WA_OpaquePaintEvent);
    View = new TKlRichEdit(ViewPanel);
    View->setObjectName(QStringLiteral("View"));
    View->setFont(chatFont);
    NoMarginLayout(ViewPanel)->addWidget(View);

    InputPanel = new QWidget(InputSplitter);
    InputPanel->setObjectName(QStringLiteral("InputPanel"));
    Input = new TInputRichEdit(InputPanel);
    Input->setObjectName(QStringLiteral("Input"));
    Input->setFont(chatFont);
    NoMarginLayout(InputPanel)->addWidget(Input);

    const int inputHeight = InputHeightFor(chatFont);
    InputPanel->setMinimumHeight(inputHeight);
    InputSplitter->addWidget(ViewPanel);
    InputSplitter->addWidget(InputPanel);
    InputSplitter->setStretchFactor(0, 1);
    InputSplitter->setStretchFactor(1, 0);
    // These provisional sizes come from the window height and hold until the tab's own size is
    // known on first show; the view gets at least 1.
    InputSplitter->setSizes({std::max(1, form->height() - inputHeight), inputHeight});
    // After each drag, the input's limits and the put-back rule are applied.
    connect(InputSplitter, &QSplitter::splitterMoved, this, [this] { InputSplitterMoved(); });
}

TIRCTabSheet::~TIRCTabSheet() = default;

void TIRCTabSheet::showEvent(QShowEvent *event)
{
    TTabSheet::showEvent(event);
    // Sizes are set only once, on the first show where the tab is taller than its two borders,
    // which means layout has given it real geometry.
    if (!FSized && height() > 2 * TabBorderWidth) {
        FSized = true;
        InitialSizes();
        CheckSplitters();
    }
}

void TIRCTabSheet::InitialSizes()
{
    const int input = InputPanel->minimumHeight();
    // The view gets what is left after the input, the handle and both borders. For example, height
    // 400, input 26 and handle 4 give a total of 388, split into 362 and 26.
    const int total = std::max(input, height() - 2 * TabBorderWidth - InputSplitter->handleWidth());
    InputSplitter->setSizes({std::max(0, total - input), input});
}

void TIRCTabSheet::SetShown(bool value)
{
    FForm->SetTabShown(this, value);
}

void TIRCTabSheet::SetAlert(bool value)
{
    // No alert is set for a tab that is being destroyed, has no window button, or is not in the
    // page control.
    if (Destroying || !WindowButton || !FForm->MainPageControl || FForm->IndexOfTab(this) < 0)
        return;
    // Every line of a busy tab in the background sets the alert again: when
    // neither the alert nor the look it gives changes, nothing is repainted.
    const bool look = value && this != FForm->CurrentTab();
    // Clearing the alert also clears Mention.
    if (!value)
        Mention = false;
    if (Alert == value && AlertShown == look)
        return;
    Alert = value;
    FForm->UpdateTabLook(this);
}

bool TIRCTabSheet::PutBackSplitter(TKlSplitter *splitter)
{
    // Two panes are needed to move a handle between them.
    if (!splitter || splitter->count() < 2)
        return false;
    const bool vertical = splitter->orientation() == Qt::Vertical;
    const int extent = vertical ? splitter->height() : splitter->width();
    QList<int> sizes = splitter->sizes();
    const int handle = splitter->handleWidth();
    const int position = sizes.at(0);
    // Nothing is corrected while the splitter has no extent or the first pane plus the handle
    // still fits; only a first pane that pushes the handle past the end is moved back.
    if (extent <= 0 || position + handle <= extent)
        return false;
    // The handle is put back SplitterPutBack pixels inside the end, and the second pane takes the
    // rest of the two panes' total. For example, extent 500, handle 4 and a put-back of 20 give a
    // first pane of 476.
    const int put = std::max(0, extent - handle - TMainForm::SplitterPutBack);
    const int total = sizes.at(0) + sizes.at(1);
    sizes[0] = put;
    sizes[1] = std::max(0, total - put);
    splitter->setSizes(sizes);
    return true;
}

void TIRCTabSheet::CheckSplitters()
{
    const int minimum = InputPanel->minimumHeight();
    // The input can grow to a third of the window height but never below its minimum; for example,
    // window 600 and minimum 26 give 200.
    const int maximum = std::max(minimum, FForm->height() / 3);
    InputPanel->setMaximumHeight(maximum);
    const QList<int> sizes = InputSplitter->sizes();
    // An input size out of range is clamped, and the view takes the difference, so the two panes'
    // total is kept.
    if (sizes.size() == 2 && (sizes[1] > maximum || sizes[1] < minimum)) {
        const int total = sizes[0] + sizes[1];
        const int input = std::clamp(sizes[1], minimum, maximum);
        InputSplitter->setSizes({std::max(0, total - input), input});
    }
}

void TIRCTabSheet::InputSplitterMoved()
{
    CheckSplitters();
    // The view is repainted only when the handle was actually moved back.
    if (PutBackSplitter(InputSplitter))
        RefreshView();
}

void TIRCTabSheet::RefreshView()
{
    // Only a repaint of the viewport is scheduled; the content is left as it is.
    if (View)
        View->viewport()->update();
}

// ---------------------------------------------------------------------------

TServerTabSheet::TServerTabSheet(TMainForm *form, TIRCThread *connection, const QString &caption)
    : TIRCTabSheet(form, connection, caption, iiServer)
{
}

// ---------------------------------------------------------------------------
// TChannelUserProvider

TChannelUserProvider::TChannelUserProvider(TConnectionRef connection, const QByteArray &channelName)
    : FConnection(std::move(connection))
    , FChannelName(channelName)
{
}

void TChannelUserProvider::SetConnection(TConnectionRef connection)
{
    FConnection = std::move(connection);
    // Changing the connection or the channel name drops the cached record, so the next Resolve
    // looks it up again.
    FChannel.reset();
}

void TChannelUserProvider::SetChannelName(const QByteArray &channelName)
{
    FChannelName = channelName;
    FChannel.reset();
}

void TChannelUserProvider::Refresh()
{
    // Refresh looks the channel up at once and can store null when the channel is gone.
    FChannel = FConnection ? FConnection->FindChannel(FChannelName) : nullptr;
}

std::shared_ptr<TIRCChannel> TChannelUserProvider::Resolve() const
{
    // The first record found is cached, and a null result is looked up again on each call.
    if (!FChannel && FConnection)
        FChannel = FConnection->FindChannel(FChannelName);
    return FChannel;
}

std::shared_ptr<TIRCChannel> TChannelUserProvider::Channel() const
{
    return Resolve();
}

int TChannelUserProvider::UserCount() const
{
    // The count is asked for on each refresh: the channel is looked up again,
    // since the model starts a fresh record when the user joins again.
    if (FConnection)
        FChannel = FConnection->FindChannel(FChannelName);
    // The local copy keeps the record alive while its lock is held, even if another call replaces
    // FChannel.
    const std::shared_ptr<TIRCChannel> channel = FChannel;
    if (!channel)
        return 0;
    // TUsersLock holds the channel's user lock for the rest of the scope.
    TIRCChannel::TUsersLock users(*channel);
    return users->Count();
}

bool TChannelUserProvider::UserAt(int index, TKlUserRow &row) const
{
    const std::shared_ptr<TIRCChannel> channel = Resolve();
    if (!channel || index < 0)
        return false;
    TIRCChannel::TUsersLock users(*channel);
    // Each call takes a fresh lock, so an index taken from an earlier UserCount can lie past the
    // end if users left in between; that case returns false.
    if (index >= users->Count())
        return false;
    const QByteArray nick = users->Strings(index);
    row.Nick = DecodeIrcText(nick);
    // User modes have a lock of their own, taken inside the users lock and released explicitly
    // after the lookup. A nick with no mode entry is neither op nor voice.
    const TIRCUserModes &modes = channel->LockUserModes();
    const TIRCUserMode *mode = modes.Find(nick);
    row.IsOp = mode && mode->Op;
    row.IsVoice = mode && mode->Voice;
    channel->UnlockUserModes();
    return true;
}

int TChannelUserProvider::FindUserByInitial(QChar ch, int from) const
{
    const std::shared_ptr<TIRCChannel> channel = Resolve();
    if (!channel)
        return -1;
    // Case folding lets "a" match a nick starting with "A".
    const QChar wanted = ch.toCaseFolded();
    TIRCChannel::TUsersLock users(*channel);
    const int count = users->Count();
    // The search starts at from, with a negative value treated as 0, and does not wrap; -1 means
    // no later nick matches.
    for (int i = std::max(0, from); i < count; ++i) {
        const QByteArray nick = users->Strings(i);
        if (nick.isEmpty())
            continue;
        // An ASCII first byte is compared directly; otherwise the whole nick is decoded to get its
        // first character, and an empty decoding is skipped.
        const uchar first = uchar(nick.at(0));
        QChar c;
        if (first < 0x80)
            c = QChar(first);
        else {
            const QString decoded = DecodeIrcText(nick);
            if (decoded.isEmpty())
                continue;
            c = decoded.at(0);
        }
        if (c.toCaseFolded() == wanted)
            return i;
    }
    return -1;
}

int TChannelUserProvider::IndexOf(const QString &nickname) const
{
    const std::shared_ptr<TIRCChannel> channel = Resolve();
    if (!channel)
        return -1;
    TIRCChannel::TUsersLock users(*channel);
    // The nickname is searched as its UTF-8 bytes; -1 without a channel.
    return users->IndexOf(nickname.toUtf8());
}

// ---------------------------------------------------------------------------
// TChannelTabSheet

TChannelTabSheet::TChannelTabSheet(TMainForm *form, TIRCThread *connection, const QByteArray &name)
    : TIRCTabSheet(form, connection, DecodeIrcText(name), iiChannel)
    , ChannelName(DecodeIrcText(name))
    , FChannelBytes(name)
    , FProvider(std::make_unique<TChannelUserProvider>(Connection, name))
{
    // Created without a parent; replaceWidget below reparents it into the input splitter.
    UserSplitter = new TKlSplitter(Qt::Horizontal);
    UserSplitter->setObjectName(QStringLiteral("UserSplitter"));
    UserSplitter->setHandleWidth(UserSplitterWidth);
    UserSplitter->setChildrenCollapsible(false);
    UserSplitter->setOpaqueResize(true);
    // The view's panel moves into the user splitter, at the left of the users.
    InputSplitter->replaceWidget(0, UserSplitter);
    UserSplitter->addWidget(ViewPanel);

    UserPanel = new QWidget(UserSplitter);
    UserPanel->setObjectName(QStringLiteral("UserPanel"));
    UserPanel->setMinimumWidth(UserPanelWidth);
    UserList = new TKlStringTree(UserPanel);
    UserList->setObjectName(QStringLiteral("UserList"));
    UserList->setFont(TMainForm::UserListFont());
    // The tab owns the provider through a unique_ptr, and the destructor detaches it from the list
    // before the provider goes.
    UserList->SetProvider(FProvider.get());
    NoMarginLayout(UserPanel)->addWidget(UserList);
    UserSplitter->addWidget(UserPanel);
    UserSplitter->setStretchFactor(0, 1);
    UserSplitter->setStretchFactor(1, 0);
    // These provisional widths come from the window width and hold until InitialSizes runs on
    // first show.
    UserSplitter->setSizes({std::max(1, form->width() - UserPanelWidth), UserPanelWidth});
    connect(UserSplitter, &QSplitter::splitterMoved, this, [this] { UserSplitterMoved(); });
}

TChannelTabSheet::~TChannelTabSheet()
{
    // The list must not read the channel while it goes.
    if (UserList)
        UserList->SetProvider(nullptr);
}

void TChannelTabSheet::SetAlert(bool value)
{
    TIRCTabSheet::SetAlert(value);
    // A channel alert also switches the tray icon to index 1; clearing the alert does not switch
    // it back here.
    if (value && !Destroying && WindowButton && FForm->IndexOfTab(this) >= 0)
        FForm->SetTrayIconIndex(1);
}

void TChannelTabSheet::CheckSplitters()
{
    TIRCTabSheet::CheckSplitters();
    // The user panel is kept between UserPanelWidth and half the window width; for example, a
    // window 1000 wide caps it at 500.
    const int maximum = std::max(UserPanelWidth, FForm->width() / 2);
    UserPanel->setMaximumWidth(maximum);
    const QList<int> sizes = UserSplitter->sizes();
    if (sizes.size() == 2 && (sizes[1] > maximum || sizes[1] < UserPanelWidth)) {
        const int total = sizes[0] + sizes[1];
        const int users = std::clamp(sizes[1], int(UserPanelWidth), maximum);
        UserSplitter->setSizes({std::max(0, total - users), users});
    }
}

void TChannelTabSheet::InitialSizes()
{
    TIRCTabSheet::InitialSizes();
    // The view's width is what remains after the users' minimum width, the handle and both
    // borders.
    const int total = std::max(int(UserPanelWidth), width() - 2 * TabBorderWidth - UserSplitter->handleWidth());
    UserSplitter->setSizes({std::max(0, total - UserPanelWidth), int(UserPanelWidth)});
}

void TChannelTabSheet::UserSplitterMoved()
{
    CheckSplitters();
    if (PutBackSplitter(UserSplitter))
        RefreshView();
}

void TChannelTabSheet::RefreshView()
{
    TIRCTabSheet::RefreshView();
    if (UserList)
        UserList->viewport()->update();
}

void TChannelTabSheet::RefreshUserList()
{
    // The order matters: the provider looks the channel up again before the list asks for rows,
    // and the title is updated last, from the refreshed count.
    FProvider->Refresh();
    UserList->UsersChanged();
    FForm->UpdateWindowTitle(this);
}

// ---------------------------------------------------------------------------

TUserTabSheet::TUserTabSheet(TMainForm *form, TIRCThread *connection, const QString &nick)
    : TIRCTabSheet(form, connection, nick, iiQuery)
{
}

void TUserTabSheet::SetAlert(bool value)
{
    TIRCTabSheet::SetAlert(value);
    if (value && !Destroying && WindowButton && FForm->IndexOfTab(this) >= 0)
        FForm->SetTrayIconIndex(1);
}

// The caption has " [DCC]" after the nick, while Nick keeps the bare name.
TDCCChatTabSheet::TDCCChatTabSheet(TMainForm *form, TIRCThread *connection, const QString &nick)
    : TIRCTabSheet(form, connection, nick + QStringLiteral(" [DCC]"), iiDCCChat)
    , Nick(nick)
{
}

// ---------------------------------------------------------------------------

void TOtherTabSheet::SetShown(bool value)
{
    FForm->SetTabShown(this, value);
}

TDCCSendTabSheet::TDCCSendTabSheet(TMainForm *form)
    : TOtherTabSheet(form, QStringLiteral("DCC Transfers"), iiTransfers)
{
    auto *layout = NoMarginLayout(this);
    FileTransferList = new TTransferList(this);
    layout->addWidget(FileTransferList);
}

TDebugTabSheet::TDebugTabSheet(TMainForm *form)
    : TOtherTabSheet(form, QStringLiteral("Debug"), iiDebug)
{
    auto *layout = NoMarginLayout(this);
    View = new TKlRichEdit(this);
    View->setObjectName(QStringLiteral("DebugView"));
    // FixedSys is asked for by name; the TypeWriter hint lets Qt pick another monospaced face when
    // it is absent.
    QFont font(QStringLiteral("FixedSys"), 10);
    font.setStyleHint(QFont::TypeWriter);
    View->setFont(font);
    View->SetPopupMenu(nullptr);
    layout->addWidget(View);
}
