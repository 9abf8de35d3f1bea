// Finding, creating, showing, activating and closing tabs.
#include "MainFormUnit.h"
#include "ChatLogUnit.h"

#include "ConfigUnit.h"
#include "DCCWindowUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "InputLineTab.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// The close button drawn on the active tab.
class TTabCloseButton : public QAbstractButton
{
public:
    // The size comes from the style's close-indicator metrics, but it is never smaller than 12 by
    // 12 pixels.
    explicit TTabCloseButton(QWidget *parent = nullptr)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("TabCloseButton"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setToolTip(QStringLiteral("Close"));
        const int w = style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, this);
        const int h = style()->pixelMetric(QStyle::PM_TabCloseIndicatorHeight, nullptr, this);
        setFixedSize(std::max(w, 12), std::max(h, 12));
    }

protected:
    // Drawn raised while hovered and neither checked nor pressed, and sunken while pressed. It is
    // always drawn selected, because it only appears on the active tab.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QStyleOption opt;
        opt.initFrom(this);
        if (isEnabled() && underMouse() && !isChecked() && !isDown())
            opt.state |= QStyle::State_Raised;
        if (isDown())
            opt.state |= QStyle::State_Sunken;
        opt.state |= QStyle::State_Selected;
        style()->drawPrimitive(QStyle::PE_IndicatorTabClose, &opt, &p, this);
    }
    // Repaints on entering and leaving, because the raised look depends on underMouse.
    void enterEvent(QEnterEvent *event) override
    {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Looking tabs up

int TMainForm::TabCount() const
{
    return MainPageControl ? MainPageControl->count() : 0;
}

TTabSheet *TMainForm::Tab(int index) const
{
    // An out-of-range index gives null, and so does a page that is not a TTabSheet, through
    // qobject_cast.
    if (!MainPageControl || index < 0 || index >= MainPageControl->count())
        return nullptr;
    return qobject_cast<TTabSheet *>(MainPageControl->widget(index));
}

int TMainForm::IndexOfTab(const TTabSheet *tab) const
{
    if (!tab || !MainPageControl)
        return -1;
    // The const_cast is needed only because QTabWidget::indexOf takes a non-const pointer; nothing
    // is modified.
    return MainPageControl->indexOf(const_cast<TTabSheet *>(tab));
}

// Skips pages that are not TTabSheet, so the list can be shorter than TabCount.
QList<TTabSheet *> TMainForm::Tabs() const
{
    QList<TTabSheet *> tabs;
    for (int i = 0; i < TabCount(); ++i)
        if (TTabSheet *tab = Tab(i))
            tabs.append(tab);
    return tabs;
}

// Null while the current tab is not a text tab, or while no tab is current.
TIRCThread *TMainForm::CurrentConnection() const
{
    if (TIRCTabSheet *tab = CurrentTextTab())
        return tab->Connection;
    return nullptr;
}

TIRCTabSheet *TMainForm::CurrentTextTab() const
{
    return FCurrentTab ? FCurrentTab->AsTextTab() : nullptr;
}

// The cache is searched first. A hit needs the exact, case-sensitive name, a live tab on the same
// connection, and caption data still at the address recorded, so a replaced caption is not matched
// from the cache.
TIRCTabSheet *TMainForm::FindTab(TIRCThread *connection, const QString &name) const
{
    for (const TFoundTab &found : FFoundTabs) {
        if (found.Tab && found.Name == name && !found.Tab->Destroying && found.Tab->Connection == connection
            && found.Tab->Caption().constData() == found.Caption.constData())
            return found.Tab;
    }
    // The full scan compares captions without regard to case. A hit is written to the ring slot
    // FNextFoundTab, which then advances and wraps to 0 after the last slot, overwriting the
    // oldest entry.
    for (int i = 0; i < TabCount(); ++i) {
        TTabSheet *page = Tab(i);
        TIRCTabSheet *tab = page ? page->AsTextTab() : nullptr;
        if (tab && !tab->Destroying && tab->Connection == connection
            && tab->Caption().compare(name, Qt::CaseInsensitive) == 0) {
            FFoundTabs[FNextFoundTab] = {tab, name, tab->Caption()};
            FNextFoundTab = (FNextFoundTab + 1) % FFoundTabs.size();
            return tab;
        }
    }
    return nullptr;
}

TChannelTabSheet *TMainForm::FindChannelTab(TIRCThread *connection, const QString &name) const
{
    TIRCTabSheet *tab = FindTab(connection, name);
    return tab ? tab->AsChannelTab() : nullptr;
}

TUserTabSheet *TMainForm::FindQueryTab(TIRCThread *connection, const QString &nick) const
{
    // Null when no tab has that name, or when the tab found is not a query tab, such as a channel
    // tab of the same name.
    return dynamic_cast<TUserTabSheet *>(FindTab(connection, nick));
}

TServerTabSheet *TMainForm::FindServerTab(TIRCThread *connection) const
{
    // Searches from the last tab backwards, so the tab furthest right wins. A null connection
    // matches a server tab of any connection.
    for (int i = TabCount() - 1; i >= 0; --i) {
        auto *tab = dynamic_cast<TServerTabSheet *>(Tab(i));
        if (tab && !tab->Destroying && (!connection || tab->Connection == connection))
            return tab;
    }
    return nullptr;
}

bool TMainForm::HasChannelTabs(TIRCThread *connection) const
{
    // A null connection asks whether any live channel tab exists at all.
    for (int i = 0; i < TabCount(); ++i) {
        TTabSheet *page = Tab(i);
        TChannelTabSheet *tab = page ? page->AsChannelTab() : nullptr;
        if (tab && !tab->Destroying && (!connection || tab->Connection == connection))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Creating tabs

void TMainForm::InitTextTab(TIRCTabSheet *tab)
{
    TKlRichEdit *view = tab->View;
    // The view classifies words, asks whether links need confirmation and shows the question
    // through this window. This is wired before the tab is added to the page control.
    view->SetWordClassifier([this](const QString &word) { return ClassifyWord(word); });
    view->SetConfirmQuery([] { return TMainConfig::Instance()->ConfirmURLNavigate(); });
    // The link question goes through the window's dialog service.
    view->SetConfirmHandler([this](const QString &question) { return Dialogs().Confirm(this, question); });
    // The QPointer makes the view's signals do nothing once the tab has been deleted.
    QPointer<TIRCTabSheet> guard(tab);
    connect(view, &TKlRichEdit::HoverWordChanged, this, [this, guard](const QString &word) {
        if (guard)
            ViewHoverWordChanged(guard, word);
    });
    connect(view, &TKlRichEdit::WordClicked, this, [this, guard](const QString &word) {
        if (guard)
            ViewWordClicked(guard, word);
    });
    AttachInputLine(tab);
}

void TMainForm::AddPage(TTabSheet *tab, bool dropDown)
{
    // The button first, so that the activation of a first page finds it.
    AddWindowButton(tab, dropDown);
    // The page gets the small image for the tab's image index and its current caption. Colours,
    // pressed button and close button are then brought in line.
    MainPageControl->addTab(tab, TGlobalDataModule::Instance()->SmallImage(tab->ImageIndex()), tab->Caption());
    UpdateTabColors();
    UpdateButtonPressed();
    UpdateCloseButton();
}

TChannelTabSheet *TMainForm::CreateChannelTab(TIRCThread *connection, const QByteArray &name)
{
    if (!connection || FClosing)
        return nullptr;
    // A connection that is ending gets no new channel tab.
    const TIRCThreadState state = connection->State();
    // Only Connecting, Connected and Registered connections get a new channel tab.
    if (state == TIRCThreadState::Disconnecting || state == TIRCThreadState::Disconnected)
        return nullptr;
    auto *tab = new TChannelTabSheet(this, connection, name);
    tab->Connected = true;
    InitTextTab(tab);
    tab->View->SetPopupMenu(ChannelPopupMenu);
    tab->UserList->SetPopupMenu(UserPopupMenu);
    QPointer<TChannelTabSheet> guard(tab);
    // A double-click on a user opens or reuses a query on the channel's connection, then activates
    // it. It does nothing if the channel tab or its connection is gone.
    connect(tab->UserList, &TKlStringTree::UserDoubleClicked, this, [this, guard](int, const QString &nick) {
        if (!guard || !guard->Connection)
            return;
        TUserTabSheet *query = FindQueryTab(guard->Connection, nick);
        if (!query)
            query = CreateQueryTab(guard->Connection, nick);
        if (query)
            WindowButtonClick(query);
    });
    // The tab is added and its splitters set before activation, so activation finds a complete
    // page.
    AddPage(tab, true);
    tab->CheckSplitters();
    // Activated through its button unless the user is holding a mouse button.
    if (!(QGuiApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton)))
        WindowButtonClick(tab);
    return tab;
}

TChannelTabSheet *TMainForm::CreateChannelTab(TIRCThread *connection, const QString &name)
{
    return CreateChannelTab(connection, name.toUtf8());
}

TUserTabSheet *TMainForm::CreateQueryTab(TIRCThread *connection, const QString &nick)
{
    if (FClosing)
        return nullptr;
    // Unlike CreateChannelTab, this does not check the connection's state.
    auto *tab = new TUserTabSheet(this, connection, nick);
    tab->Connected = true;
    InitTextTab(tab);
    tab->View->SetPopupMenu(UserPopupMenu);
    AddPage(tab, true);
    tab->CheckSplitters();
    return tab;
}

TServerTabSheet *TMainForm::CreateServerTab(TIRCThread *connection, const QString &caption)
{
    if (FClosing)
        return nullptr;
    auto *tab = new TServerTabSheet(this, connection, caption);
    InitTextTab(tab);
    AddPage(tab, true);
    tab->CheckSplitters();
    return tab;
}

TDCCChatTabSheet *TMainForm::CreateDCCChatTab(TIRCThread *connection, const QString &nick)
{
    if (FClosing)
        return nullptr;
    auto *tab = new TDCCChatTabSheet(this, connection, nick);
    tab->Connected = false;
    InitTextTab(tab);
    // DCC chat tabs are the only ones added with dropDown false, and they start with Connected
    // false.
    AddPage(tab, false);
    tab->CheckSplitters();
    return tab;
}

// ---------------------------------------------------------------------------
// Showing, hiding, freeing

TTabSheet *TMainForm::NeighbourToActivate(int hiddenIndex) const
{
    // The tab after a first tab, else the one before (the nearest shown one).
    auto shown = [this](int i) {
        // Counts only tabs that are shown and not being destroyed.
        TTabSheet *t = Tab(i);
        return t && t->Shown && !t->Destroying ? t : nullptr;
    };
    if (hiddenIndex == 0) {
        for (int i = 1; i < TabCount(); ++i)
            if (TTabSheet *t = shown(i))
                return t;
        return nullptr;
    }
    // With tabs 0 to 4 and tab 2 hidden, the search checks 1 and 0, then 3 and 4.
    for (int i = hiddenIndex - 1; i >= 0; --i)
        if (TTabSheet *t = shown(i))
            return t;
    for (int i = hiddenIndex + 1; i < TabCount(); ++i)
        if (TTabSheet *t = shown(i))
            return t;
    return nullptr;
}

void TMainForm::SetTabShown(TTabSheet *tab, bool value)
{
    const int index = IndexOfTab(tab);
    // Does nothing for a tab not in the page control, or one already in the requested state.
    if (!tab || index < 0 || tab->Shown == value)
        return;
    if (!value) {
        // The neighbour is made current before the tab is hidden, so the choice follows
        // NeighbourToActivate rather than the page control's own pick.
        if (MainPageControl->currentIndex() == index) {
            if (TTabSheet *next = NeighbourToActivate(index))
                MainPageControl->setCurrentIndex(IndexOfTab(next));
        }
        tab->Shown = false;
        MainPageControl->setTabVisible(index, false);
        if (tab->WindowButtonAction)
            tab->WindowButtonAction->setVisible(false);
        // The index is still current, or none is current, only when no shown neighbour exists. The
        // form then records no current tab.
        if (MainPageControl->currentIndex() == index || MainPageControl->currentIndex() < 0) {
            // Nothing else is shown.
            FCurrentTab = nullptr;
            MainPageControlChange();
        }
    } else {
        tab->Shown = true;
        MainPageControl->setTabVisible(index, true);
        // Back as the last tab; its button follows to the end of the toolbar.
        const int last = TabCount() - 1;
        // With five tabs, showing the tab at index 1 moves it to index 4.
        if (index != last)
            MainPageControl->tabBar()->moveTab(index, last);
        if (tab->WindowButtonAction)
            tab->WindowButtonAction->setVisible(true);
        // The tab that has just been shown is also activated.
        WindowButtonClick(tab);
    }
}

void TMainForm::FreeTab(TTabSheet *tab)
{
    if (!tab || tab->Destroying || IndexOfTab(tab) < 0)
        return;
    // Hidden first, so a neighbour becomes current, and marked Destroying after that. From then
    // on, every guard that checks Destroying ignores the tab.
    SetTabShown(tab, false);
    tab->Destroying = true;
    if (auto *text = dynamic_cast<TIRCTabSheet *>(tab); text && FChatLogs)
        FChatLogs->CloseLogOf(text);
    // Clears every form pointer to the tab before it goes, so no method reaches it after deletion.
    if (tab == FDebugTab)
        FDebugTab = nullptr;
    if (tab == FTransfersTab)
        FTransfersTab = nullptr;
    if (PopupTab == tab)
        PopupTab = nullptr;
    RemoveWindowButton(tab);
    // The index is looked up again after the steps above rather than reused.
    const int index = IndexOfTab(tab);
    if (index >= 0)
        MainPageControl->removeTab(index);
    tab->hide();
    // The deletion is deferred, so signals and events already under way can still reach a live
    // object.
    tab->deleteLater();
    // The activation state is refreshed only when this tab was current or no tabs remain.
    if (FCurrentTab == tab || TabCount() == 0) {
        FCurrentTab = nullptr;
        MainPageControlChange();
    }
}

void TMainForm::ActivateTab(TTabSheet *tab)
{
    WindowButtonClick(tab);
}

// ---------------------------------------------------------------------------
// Activation

void TMainForm::PageControlCurrentChanged(int)
{
    MainPageControlChange();
}

void TMainForm::MainPageControlChange()
{
    // 1. The card frame only while there are tabs.
    const bool empty = TabCount() == 0;
    // Document mode, which has no card frame, is on exactly when there are no tabs. It is set only
    // on change.
    if (MainPageControl->documentMode() != empty)
        MainPageControl->setDocumentMode(empty);
    // 2. The active tab; before every change the one that was active is remembered.
    const int index = MainPageControl->currentIndex();
    TTabSheet *tab = index >= 0 ? Tab(index) : nullptr;
    if (tab && (tab->Destroying || !tab->Shown))
        tab = nullptr;
    // FPreviousTab keeps the last live tab that was active before this change. Reselecting the
    // same tab leaves it alone.
    if (FLastCurrent && FLastCurrent != tab && !FLastCurrent->Destroying)
        FPreviousTab = FLastCurrent;
    FLastCurrent = tab;
    FCurrentTab = tab;
    if (!tab) {
        UpdateButtonPressed();
        UpdateCloseButton();
        return;
    }
    // 3. A text tab: alert off, input focused, tab, view and user list repainted.
    if (TIRCTabSheet *text = tab->AsTextTab()) {
        text->SetAlert(false);
        text->Input->update();
        if (isVisible() && text->Input->isEnabled())
            text->Input->setFocus();
        // The view erases its background only while the window is maximized.
        text->View->SetEraseBackground(isMaximized());
        text->CheckSplitters();
        text->update();
        text->RefreshView();
    }
    // 4. The title.
    UpdateWindowTitle(tab);
    // 5. Only the active tab's button is pressed.
    UpdateButtonPressed();
    UpdateCloseButton();
    UpdateTabColors();
}

// Only the current tab carries a close button, and none are shown while the form is closing.
// Buttons are created on demand and removed from all other tabs.
void TMainForm::UpdateCloseButton()
{
    QTabBar *bar = MainPageControl->tabBar();
    const int current = MainPageControl->currentIndex();
    for (int i = 0; i < bar->count(); ++i) {
        QWidget *button = bar->tabButton(i, QTabBar::RightSide);
        if (i == current && !FClosing) {
            if (!button) {
                auto *close = new TTabCloseButton();
                // A guarded pointer, so a click on a button whose tab has been deleted does
                // nothing.
                QPointer<TTabSheet> tab = Tab(i);
                connect(close, &QAbstractButton::clicked, this, [this, tab] {
                    if (tab)
                        CloseTab(tab);
                });
                bar->setTabButton(i, QTabBar::RightSide, close);
            }
        } else if (button) {
            bar->setTabButton(i, QTabBar::RightSide, nullptr);
            // Detached from the bar, then hidden and deleted later, because the button may be the
            // sender of the click now being handled.
            button->hide();
            button->deleteLater();
        }
    }
}

void TMainForm::UpdateTabColors()
{
    QTabBar *bar = MainPageControl->tabBar();
    const QColor text = palette().color(QPalette::WindowText);
    const QColor highlight = palette().color(QPalette::Highlight);
    for (int i = 0; i < bar->count(); ++i) {
        TTabSheet *tab = Tab(i);
        QColor color = text;
        // A background tab with activity uses MentionTextColor for a mention and the palette
        // highlight otherwise. The current tab and quiet tabs use the window text colour.
        if (tab && tab != FCurrentTab && tab->ShowsActivity())
            color = tab->ShowsMention() ? MentionTextColor : highlight;
        if (bar->tabTextColor(i) != color)
            bar->setTabTextColor(i, color);
    }
}

void TMainForm::UpdateTabLook(TTabSheet *tab)
{
    if (!tab || tab->Destroying)
        return;
    if (tab->WindowButton) {
        // Only a text tab that is not current and has activity counts as alerted.
        const bool alert = tab->IsTextTab() && tab->ShowsActivity() && tab != FCurrentTab;
        QPalette pal = WindowsTabToolbar->palette();
        const bool mention = alert && tab->ShowsMention();
        const QColor color = mention ? MentionTextColor
            : alert                  ? pal.color(QPalette::Highlight)
                                     : pal.color(QPalette::WindowText);
        pal.setColor(QPalette::ButtonText, color);
        pal.setColor(QPalette::WindowText, color);
        tab->WindowButton->setPalette(pal);
        // The alert state is also stored as "alert" and "mention" properties on the button, and in
        // AlertShown.
        tab->WindowButton->setProperty("alert", alert);
        tab->WindowButton->setProperty("mention", mention);
        tab->AlertShown = alert;
    }
    // The tab bar's colours are refreshed even for a tab without a window button.
    UpdateTabColors();
    MainPageControl->tabBar()->update();
}

// ---------------------------------------------------------------------------
// FClosing tabs

void TMainForm::MainPageControlClose()
{
    // FCurrentTab may be null, and CloseTab then returns at once.
    CloseTab(FCurrentTab);
}

void TMainForm::CloseTab(TTabSheet *tab)
{
    if (FClosing || !tab || tab->Destroying || IndexOfTab(tab) < 0)
        return;
    // The tab decides how it closes through CloseRequested. Afterwards FCurrentTab is cleared if
    // no tabs remain.
    tab->CloseRequested();
    if (TabCount() == 0)
        FCurrentTab = nullptr;
}

void TMainForm::CloseChatConnection(TDCCChatTabSheet *tab)
{
    // Only forwarded while a DCC window exists.
    if (FDCCWindow)
        FDCCWindow->CloseChatConnection(tab);
}
