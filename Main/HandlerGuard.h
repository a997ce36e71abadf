#pragma once
/// \brief Runs an event handler so that an error it raises never unwinds through Qt: the error
/// goes to the application's exception handler on the next turn of the event loop.
#include <exception>
#include <utility>

/// Hands an error to the application's exception handler, after the current event has ended.
void PostToExceptionHandler(std::exception_ptr error);

template <typename Handler>
void RunHandler(Handler &&handler)
{
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        PostToExceptionHandler(std::current_exception());
    }
}
