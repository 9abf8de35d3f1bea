#include "MainFormSettings.h"

#include "GlobalDataModuleUnit.h"
#include "InputRichEditUnit.h"
#include "MainFormLifecycle.h"
#include "SettingsFormUnit.h"
#include "TabSheets.h"

#include "ConfigUnit.h"
#include "KlRichEdit.h"
#include "KlStringTree.h"
#include "ServerListUnit.h"

#include <QAction>

namespace {

constexpr const char *SettingsObjectName = "MainFormSettings";

} // namespace

TMainFormSettings::TMainFormSettings(TMainForm *form)
    : QObject(form)
    , FForm(form)
{
    setObjectName(QLatin1String(SettingsObjectName));
    if (form->SettingsAction)
        connect(form->SettingsAction, &QAction::triggered, this, [this] { SettingsActionExecute(); });
}

TMainFormSettings *TMainFormSettings::Of(TMainForm *form)
{
    if (!form)
        return nullptr;
    return form->findChild<TMainFormSettings *>(QLatin1String(SettingsObjectName), Qt::FindDirectChildrenOnly);
}

TMainFormSettings *TMainFormSettings::Attach(TMainForm *form)
{
    if (!form)
        return nullptr;
    if (TMainFormSettings *existing = Of(form))
        return existing;
    return new TMainFormSettings(form);
}

void TMainFormSettings::SettingsActionExecute(int pageIndex, QWidget *parent)
{
    if (FForm->Closing)
        return;
    TSettingsForm dialog(TMainConfig::Instance(), TServerList::Instance(), parent ? parent : FForm);
    dialog.setObjectName(QStringLiteral("SettingsForm"));
    dialog.SetPageIndex(pageIndex);
    dialog.ImageProvider = [](int index) { return TGlobalDataModule::Instance()->LargeImage(index); };
    dialog.OnApplied = [this] { ApplyToWindow(); };
    if (DialogExecHook)
        DialogExecHook(&dialog);
    else
        dialog.exec();
    if (FForm->Closing)
        return;
    if (TMainFormLifecycle *lifecycle = TMainFormLifecycle::Of(FForm))
        lifecycle->SettingsClosed();
}

void TMainFormSettings::ApplyToWindow()
{
    if (FForm->Closing)
        return;
    const QFont chatFont = TMainForm::ChatFont();
    const QFont userListFont = TMainForm::UserListFont();
    const int inputHeight = TIRCTabSheet::InputHeightFor(chatFont);
    for (TTabSheet *tab : FForm->Tabs()) {
        auto *text = qobject_cast<TIRCTabSheet *>(tab);
        if (!text)
            continue;
        if (text->View)
            text->View->setFont(chatFont);
        if (text->Input) {
#ifdef ORVANE_HAVE_INPUT_LINE
            text->Input->SetChatFont(chatFont);
#else
            text->Input->setFont(chatFont);
#endif
        }
        if (text->InputPanel)
            text->InputPanel->setMinimumHeight(inputHeight);
        if (auto *channel = qobject_cast<TChannelTabSheet *>(tab); channel && channel->UserList)
            channel->UserList->setFont(userListFont);
    }
    if (TMainFormLifecycle *lifecycle = TMainFormLifecycle::Of(FForm)) {
        lifecycle->ApplyToolbarLook();
        lifecycle->UpdateTrayActive();
    }
}
