// The settings dialog on the main window's side: the Settings action opens it
// (the connect dialog's "&Edit servers" on its server page), and what OK or
// Apply wrote shows at once: the fonts of every chat view, input line and user
// list, the main toolbar's look and the tray icon. Line colours, timestamps,
// smileys and the other per-line settings are read again by the line
// formatting as soon as the settings have changed.
//
// One TMainFormSettings belongs to the main window (a child object of it).
#pragma once

#include "MainFormUnit.h"

#include <QObject>

#include <functional>

class TSettingsForm;

class TMainFormSettings : public QObject
{
    Q_OBJECT

public:
    // The settings part of a main window, created when missing; it wires the
    // Settings action.
    static TMainFormSettings *Attach(TMainForm *form);
    static TMainFormSettings *Of(TMainForm *form);

    // Opens the settings dialog modally over parent (the window when null) on
    // a page (-1: the first), then sets the toolbar look and the tray again.
    void SettingsActionExecute(int pageIndex = -1, QWidget *parent = nullptr);

    // Makes the window show the settings of the moment: fonts of the text
    // tabs, toolbar look, tray icon.
    void ApplyToWindow();

    // Runs the dialog in place of its exec() (tests, scripted use); returns
    // the modal result.
    std::function<int(TSettingsForm *dialog)> DialogExecHook;

private:
    explicit TMainFormSettings(TMainForm *form);

    TMainForm *FForm;
};
