// The settings dialog on the main window's side: the Settings action opens it
// (the connect dialog's "&Edit servers" on its server page), and what OK or
// Apply wrote shows at once: the fonts of every chat view, input line and user
// list, the main toolbar's look and the tray icon. Line colours, timestamps,
// smileys and the other per-line settings are read again by the line
// formatting as soon as the settings have changed.
//
// One TMainFormSettings belongs to the main window (a child object of it);
// the window's dialog service runs the dialog and answers its questions when
// its answer functions are assigned.
#pragma once

#include "MainFormUnit.h"

#include <QObject>

class TMainFormLifecycle;
class TSettingsForm;

class TMainFormSettings : public QObject
{
    Q_OBJECT

public:
    // Wires the Settings action and the lifecycle's server editing (the
    // lifecycle may be null: then the toolbar look and the tray stay as they are).
    TMainFormSettings(TMainForm *form, TMainFormLifecycle *lifecycle);

    // Opens the settings dialog modally over parent (the window when null) on
    // a page (-1: the first), then sets the toolbar look and the tray again.
    void SettingsActionExecute(int pageIndex = -1, QWidget *parent = nullptr);

    // Makes the window show the settings of the moment: fonts of the text
    // tabs, toolbar look, tray icon.
    void ApplyToWindow();

private:
    // The dialog's questions through the window's dialog service, where it answers them.
    void RouteQuestions(TSettingsForm *dialog) const;

    TMainForm *FForm;
    TMainFormLifecycle *FLifecycle;
};
