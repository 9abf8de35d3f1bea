/*
 * Connects the Settings action and the lifecycle's server-editing hook to one modal settings
 * dialog built over the global config and server list. While the dialog runs, each Apply or OK
 * calls ApplyToWindow through OnApplied. ApplyToWindow pushes the ignore masks and fonts to the
 * connections and text tabs, then refreshes the toolbar and tray through the lifecycle.
 * RouteQuestions assigns the dialog's question hooks only for the answer functions the window's
 * dialog service has set.
 */
#include "MainFormSettings.h"

#include "IgnoreListUnit.h"
#include "DialogServiceUnit.h"
#include "EditServerFormUnit.h"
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

TMainFormSettings::TMainFormSettings(TMainForm *form, TMainFormLifecycle *lifecycle)
    : QObject(form)
    , FForm(form)
    , FLifecycle(lifecycle)
{
    setObjectName(QStringLiteral("MainFormSettings"));
    // The lambda drops the triggered signal's bool, so the defaults apply: the first page, with
    // the window as parent.
    if (form->SettingsAction)
        connect(form->SettingsAction, &QAction::triggered, this, [this] { SettingsActionExecute(); });
    if (lifecycle)
        lifecycle->EditServersHandler = [this](QWidget *parent) {
            SettingsActionExecute(TSettingsForm::ServersPage, parent);
        };
}

void TMainFormSettings::SettingsActionExecute(int pageIndex, QWidget *parent)
{
    // Closing is checked both before and after the modal run, because the window can start closing
    // while the dialog's event loop runs; in that case the lifecycle is not called.
    if (FForm->Closing())
        return;
    TSettingsForm dialog(TMainConfig::Instance(), TServerList::Instance(), parent ? parent : FForm);
    dialog.setObjectName(QStringLiteral("SettingsForm"));
    dialog.SetPageIndex(pageIndex);
    dialog.ImageProvider = [](int index) { return TGlobalDataModule::Instance()->LargeImage(index); };
    // The dialog is a local that is destroyed before this method returns, so the captured this
    // cannot outlive the object.
    dialog.OnApplied = [this] { ApplyToWindow(); };
    RouteQuestions(&dialog);
    FForm->Dialogs().Exec(&dialog);
    if (FForm->Closing())
        return;
    if (FLifecycle)
        FLifecycle->SettingsClosed();
}

void TMainFormSettings::RouteQuestions(TSettingsForm *dialog) const
{
    const TDialogService &service = FForm->Dialogs();
    if (service.DialogAnswer)
        dialog->EditServerExecHook = [&service](TEditServerForm *edit) { return service.Exec(edit); };
    if (service.InputAnswer)
        dialog->InputQueryHook = [&service, dialog](const QString &caption, const QString &prompt, QString &text) {
            return service.Input(dialog, caption, prompt, text);
        };
    if (service.MessageAnswer)
        dialog->MessageHook = [&service, dialog](QMessageBox::Icon icon, const QString &caption, const QString &text,
                                                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) {
            // Any icon other than Critical, Warning or Information, including Question, becomes
            // mtConfirmation.
            const TMsgDlgType kind = icon == QMessageBox::Critical      ? mtError
                                     : icon == QMessageBox::Warning     ? mtWarning
                                     : icon == QMessageBox::Information ? mtInformation
                                                                        : mtConfirmation;
            TMsgDlgButtons asked = 0;
            if (buttons & QMessageBox::Yes)
                asked |= mbYes;
            if (buttons & QMessageBox::No)
                asked |= mbNo;
            if (buttons & QMessageBox::Ok)
                asked |= mbOK;
            if (buttons & QMessageBox::Cancel)
                asked |= mbCancel;
            // Only Yes, No and Ok come back as themselves, and every other result maps to Cancel.
            // The default-button argument is unnamed and unused.
            switch (service.Message(dialog, caption, text, asked, kind)) {
            case mrYes: return QMessageBox::Yes;
            case mrNo: return QMessageBox::No;
            case mrOk: return QMessageBox::Ok;
            default: return QMessageBox::Cancel;
            }
        };
}

void TMainFormSettings::ApplyToWindow()
{
    if (FForm->Closing())
        return;
    // The ignore list as the dialog left it.
    QList<QByteArray> masks;
    // Stored masks are converted to UTF-8 bytes and replace every mask in the connections' ignore
    // list.
    for (const QString &mask : TMainConfig::Instance()->IgnoreList()->Items())
        masks << mask.toUtf8();
    FForm->Connections().IgnoreList().SetMasks(masks);
    const QFont chatFont = TMainForm::ChatFont();
    const QFont userListFont = TMainForm::UserListFont();
    // The input height is computed once from the chat font and applied to every text tab.
    const int inputHeight = TIRCTabSheet::InputHeightFor(chatFont);
    for (TTabSheet *tab : FForm->Tabs()) {
        // Tabs that are not TIRCTabSheet have no view, input or user list to update.
        auto *text = qobject_cast<TIRCTabSheet *>(tab);
        if (!text)
            continue;
        if (text->View)
            text->View->setFont(chatFont);
        if (text->Input)
            text->Input->SetChatFont(chatFont);
        if (text->InputPanel)
            text->InputPanel->setMinimumHeight(inputHeight);
        if (auto *channel = qobject_cast<TChannelTabSheet *>(tab); channel && channel->UserList)
            channel->UserList->setFont(userListFont);
    }
    if (FLifecycle) {
        FLifecycle->ApplyToolbarLook();
        FLifecycle->UpdateTrayActive();
    }
}
