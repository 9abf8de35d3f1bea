// Assigning a connection's event handler without losing one assigned before:
// several parts of the window (presentation, actions, lifecycle) attach to
// the same events of a connection.
#pragma once

#include <utility>

// Our handler first, then the one assigned before (when there was one).
template <typename Event, typename Handler>
void Chain(Event &event, Handler handler)
{
    Event previous = std::move(event);
    if (!previous) {
        event = std::move(handler);
        return;
    }
    event = [handler = std::move(handler), previous = std::move(previous)](const auto &...args) {
        handler(args...);
        previous(args...);
    };
}
