// The call stack of the place where an exception was thrown.
//
// Every throw in the process records the return addresses of its call stack
// (Boost.Stacktrace, no allocation), kept per thread for the last few thrown
// objects. Names, files and lines are looked up only when a report asks.
#pragma once

#include <QStringList>

#include <exception>

// The stack recorded when the given object was thrown on this thread (for a
// std::exception, dynamic_cast<const void *>(&e)), as readable lines: for each
// frame its number, address and, where the debug information knows them, the
// routine's name, file and line. Empty when none was recorded for it.
QStringList ThrowSiteStack(const void *thrownObject);
// The same for the exception an exception_ptr holds.
QStringList ThrowSiteStack(const std::exception_ptr &error);
// The stack of the caller, in the same form.
QStringList CurrentStack();
