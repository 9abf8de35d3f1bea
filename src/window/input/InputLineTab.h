// The input line inside a text tab: what it asks of the tab, its connection
// and the main window.
#pragma once

#include "InputSending.h"

#include <QByteArray>

#include <functional>

class TIRCTabSheet;
class TDCCChatTabSheet;
class TMainForm;

// Gives the tab's input line its callbacks: tab switching, the channel's
// nicks for completion, the sending context and actions, the question before
// many lines, the status bar. Called once, after the tab has made its input.
void AttachInputLine(TIRCTabSheet *tab);

// The sending context of a tab; false when the tab has no connection.
bool InputSendContext(TIRCTabSheet *tab, TSendContext &context);

// Performs one action of the sending plan for a tab.
void PerformSendAction(TIRCTabSheet *tab, const TSendAction &action);

// Runs one command line (its slash may be left out) as if it had been typed
// in the tab: the commands on connect take this path.
void RunTypedCommand(TIRCTabSheet *tab, const QString &command);

// Opens (or finds) the query tab of a nick on the tab's connection, brings it
// to the front and sends it the text, when given, with its echo.
void OpenQueryTab(TIRCTabSheet *from, const QByteArray &nick, const QByteArray &text);

// Activates the next shown tab of the main window (the previous one), going
// round at the end.
void SwitchToNeighbourTab(TMainForm *form, bool previous);

// The DCC chat connection of a DCC chat tab: whether it is open, and sending
// one line over it. Assigned by the DCC chat window; unassigned, a DCC chat
// tab has no open chat and its lines are dropped.
extern std::function<bool(TDCCChatTabSheet *tab)> InputLineChatConnected;
extern std::function<void(TDCCChatTabSheet *tab, const QByteArray &line)> InputLineChatSend;
