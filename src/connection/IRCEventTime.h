// The server's time of the received line an event comes from, carried with
// the event to the window thread (message tags, "server-time"): a handler
// that shows a line stamps it with the time the line was said, which for a
// bouncer's replayed lines is not now.
#pragma once

#include <QtGlobal>

// While a handler of a connection event runs: the server's time of its line in
// ms since 1970 UTC; -1 when the line had none, or outside such a handler.
qint64 EventServerTimeMs();

// Sets EventServerTimeMs for the calling thread for the scope's life.
class TEventServerTimeScope {
public:
    explicit TEventServerTimeScope(qint64 ms);
    ~TEventServerTimeScope();
    TEventServerTimeScope(const TEventServerTimeScope &) = delete;
    TEventServerTimeScope &operator=(const TEventServerTimeScope &) = delete;

private:
    qint64 FPrevious;
};
