// Private to the connection layer: how TIRCThread hands an event to the
// window thread.
#pragma once

#include "IRCEventHandover.h"
#include "IRCThreadUnit.h"

// Each call carries its own copies of the arguments and of the handler, so a
// later event never changes an earlier one, and a call that the window thread
// is still running stays intact even when the raising side has been released.
template <typename Handler, typename... Args>
void TIRCThread::Raise(bool dropErrors, const Handler &handler, const Args &...args)
{
    if (!handler)
        return;
    TEventHandover &handover = TEventHandover::Instance();
    if (handover.IsWindowThread()) {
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
    HandOver([this, fn = handler, ... a = args]() { fn(this, a...); }, dropErrors);
}
