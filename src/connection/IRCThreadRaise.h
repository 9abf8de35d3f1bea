// Private to the connection layer: how TIRCThread hands an event to the
// window thread.
#pragma once

#include "IRCEventHandover.h"
#include "IRCEventTime.h"
#include "IRCThreadUnit.h"

// Each call carries its own copies of the arguments and of the handler, so a
// later event never changes an earlier one, and a call that the window thread
// is still running stays intact even when the raising side has been released.
template <typename Handler, typename... Args>
void TIRCThread::Raise(bool dropErrors, const Handler &handler, const Args &...args)
{
    if (!handler)
        return;
    // The server's time of the line, when it has one, goes with the event.
    const qint64 lineTime = Engine ? Engine->LineTimeMs() : -1;
    TEventHandover &handover = TEventHandover::Instance();
    if (handover.IsWindowThread()) {
        TEventServerTimeScope time(lineTime);
        if (dropErrors) {
            try {
                handler(this, args...);
            } catch (...) {
            }
        } else {
            handler(this, args...);
        }
        return;
    }
    HandOver(
        [this, fn = handler, lineTime, ... a = args]() {
            TEventServerTimeScope time(lineTime);
            fn(this, a...);
        },
        dropErrors);
}
