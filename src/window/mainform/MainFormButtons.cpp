// The "IRC Windows" toolbar: one button per tab, in tab order.
#include "MainFormUnit.h"

#include "GlobalDataModuleUnit.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

void TMainForm::AddWindowButton(TTabSheet *tab, bool dropDown)
{
    auto *button = new QToolButton(WindowsTabToolbar);
    button->setObjectName(QStringLiteral("WindowButton"));
    button->setText(tab->Caption());
    button->setIcon(TGlobalDataModule::Instance()->SmallImage(tab->ImageIndex()));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    QPointer<TTabSheet> guard(tab);
    if (dropDown) {
        // The drop-down carries the menu of the tab's kind while it is open.
        auto *menu = new QMenu(button);
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        connect(menu, &QMenu::aboutToShow, this, [this, guard, menu] {
            if (guard)
                WindowButtonMenuAboutToShow(guard, menu);
        });
        connect(menu, &QMenu::aboutToHide, this, [this, menu] {
            // Unlinked once the chosen item has run.
            QTimer::singleShot(0, menu, [this, menu] {
                menu->clear();
                ControlSubmenu->menuAction()->setVisible(true);
                CloseUserPopupItem->setVisible(true);
            });
        });
    }
    connect(button, &QToolButton::clicked, this, [this, guard] {
        if (guard)
            WindowButtonClick(guard);
    });
    tab->WindowButton = button;
    tab->WindowButtonAction = WindowsTabToolbar->addWidget(button);
    tab->WindowButtonAction->setObjectName(QStringLiteral("WindowButtonAction"));
    UpdateTabLook(tab);
}

void TMainForm::RemoveWindowButton(TTabSheet *tab)
{
    if (!tab->WindowButtonAction)
        return;
    if (FPressedTab == tab)
        FPressedTab = nullptr;
    QAction *action = tab->WindowButtonAction;
    tab->WindowButtonAction = nullptr;
    tab->WindowButton = nullptr;
    WindowsTabToolbar->removeAction(action);
    // The action takes its button along; later, since a click handler
    // further up the stack may still run on the button.
    action->deleteLater();
}

void TMainForm::MoveWindowButton(int from, int to)
{
    QList<QAction *> actions = WindowsTabToolbar->actions();
    if (from < 0 || from >= actions.size() || to < 0 || to >= actions.size() || from == to)
        return;
    QAction *action = actions.takeAt(from);
    WindowsTabToolbar->removeAction(action);
    if (to < actions.size())
        WindowsTabToolbar->insertAction(actions.at(to), action);
    else
        WindowsTabToolbar->addAction(action);
}

void TMainForm::PageControlTabMoved(int from, int to)
{
    // Tab order and button order always agree.
    MoveWindowButton(from, to);
}

int TMainForm::PreviousTabIndex() const
{
    return IndexOfTab(FPreviousTab);
}

void TMainForm::UpdateButtonPressed()
{
    FPressedTab = FCurrentTab;
    for (int i = 0; i < TabCount(); ++i) {
        TTabSheet *tab = Tab(i);
        if (tab && tab->WindowButton) {
            const bool pressed = tab == FCurrentTab;
            if (tab->WindowButton->isChecked() != pressed)
                tab->WindowButton->setChecked(pressed);
            UpdateTabLook(tab);
        }
    }
}

void TMainForm::WindowButtonClick(TTabSheet *tab)
{
    if (FClosing || !tab || tab->Destroying || IndexOfTab(tab) < 0)
        return;
    TTabSheet *pressed = FPressedTab;
    // Clicking the pressed button again switches back to the tab that was
    // active before.
    if (pressed == tab) {
        TTabSheet *previous = FPreviousTab;
        if (previous && previous != tab && !previous->Destroying && previous->Shown && IndexOfTab(previous) >= 0) {
            WindowButtonClick(previous);
            return;
        }
    } else if (pressed) {
        // The pressed button is released; its tab is the previous one now.
        FPreviousTab = pressed;
    }
    FPressedTab = tab;
    const int index = IndexOfTab(tab);
    if (MainPageControl->currentIndex() != index)
        MainPageControl->setCurrentIndex(index); // runs the activation steps
    else
        MainPageControlChange();
    UpdateButtonPressed();
}

void TMainForm::WindowButtonMenuAboutToShow(TTabSheet *tab, QMenu *menu)
{
    menu->clear();
    PopupTab = tab;
    TIRCTabSheet *irc = tab->AsTextTab();
    PopupConnection = irc ? irc->Connection : TConnectionRef();
    QMenu *source = tab->ButtonMenuTemplate();
    if (!source)
        return;
    if (source == UserPopupMenu) {
        SelectedNicks = QStringList{tab->Caption()};
        ControlSubmenu->menuAction()->setVisible(false);
        CloseUserPopupItem->setVisible(true);
    } else if (source == ChannelPopupMenu) {
        PopupChannel = tab->Caption();
    }
    menu->addActions(source->actions());
}
