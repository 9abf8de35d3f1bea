/*
 * Holds a per-thread server time that nested scopes set and then restore in reverse order.
 */
#include "IRCEventTime.h"

namespace {
// Starts at -1 until a scope sets it.
thread_local qint64 tEventServerTimeMs = -1;
} // namespace

qint64 EventServerTimeMs()
{
    return tEventServerTimeMs;
}

TEventServerTimeScope::TEventServerTimeScope(qint64 ms)
    : FPrevious(tEventServerTimeMs)
{
    tEventServerTimeMs = ms;
}

TEventServerTimeScope::~TEventServerTimeScope()
{
    tEventServerTimeMs = FPrevious;
}
