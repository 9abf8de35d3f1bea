#include "ThrowSiteStack.h"

#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <typeinfo>

#if defined(__GNUG__) && defined(__linux__)
#include <dlfcn.h>
#define ORVANE_RECORD_THROWS 1
#endif

namespace {

constexpr std::size_t MaxFrames = 64;
constexpr std::size_t Kept = 8;

struct TThrowRecord
{
    const void *Object = nullptr;
    std::size_t Count = 0;
    // The frames, then a null one.
    std::array<boost::stacktrace::frame::native_frame_ptr_t, MaxFrames + 1> Frames{};
};

struct TThrowRing
{
    std::array<TThrowRecord, Kept> Records{};
    std::size_t Next = 0;
};

thread_local TThrowRing GRing;

QStringList FrameLines(const boost::stacktrace::frame::native_frame_ptr_t *frames, std::size_t count)
{
    QStringList lines;
    for (std::size_t i = 0; i < count && frames[i]; ++i) {
        const boost::stacktrace::frame frame(frames[i]);
        QString line = QStringLiteral("#%1 0x%2").arg(i).arg(quintptr(frame.address()), 16, 16, QLatin1Char('0'));
        const std::string name = frame.name();
        if (!name.empty())
            line += QStringLiteral(" in ") + QString::fromStdString(name);
        const std::size_t sourceLine = frame.source_line();
        if (sourceLine > 0) {
            line += QStringLiteral(" at ") + QString::fromStdString(frame.source_file()) + QLatin1Char(':')
                    + QString::number(sourceLine);
        }
        lines << line;
    }
    return lines;
}

} // namespace

#ifdef ORVANE_RECORD_THROWS
// Every throw comes here first: the stack is recorded, then the runtime's own
// throw goes on. (The type is left as void * so that this definition does not
// clash with the runtime's declaration.)
extern "C" [[noreturn]] void __cxa_throw(void *object, void *type, void (*destructor)(void *))
{
    TThrowRecord &record = GRing.Records[GRing.Next];
    GRing.Next = (GRing.Next + 1) % Kept;
    record.Object = object;
    // Skip this function; record no more than fits.
    record.Count =
        boost::stacktrace::safe_dump_to(1, record.Frames.data(), record.Frames.size() * sizeof(record.Frames[0]));
    using TThrow = void (*)(void *, void *, void (*)(void *));
    static const auto runtimeThrow = reinterpret_cast<TThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    runtimeThrow(object, type, destructor);
    __builtin_unreachable();
}
#endif

QStringList ThrowSiteStack(const void *thrownObject)
{
    if (!thrownObject)
        return {};
    // The newest record of that object.
    for (std::size_t i = 0; i < Kept; ++i) {
        const TThrowRecord &record = GRing.Records[(GRing.Next + Kept - 1 - i) % Kept];
        if (record.Object == thrownObject)
            return FrameLines(record.Frames.data(), record.Count);
    }
    return {};
}

QStringList ThrowSiteStack(const std::exception_ptr &error)
{
    if (!error)
        return {};
    // Rethrowing an exception_ptr does not go through __cxa_throw, so the
    // records stay as they are.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return ThrowSiteStack(dynamic_cast<const void *>(&e));
    } catch (...) {
    }
    return {};
}

QStringList CurrentStack()
{
    std::array<boost::stacktrace::frame::native_frame_ptr_t, MaxFrames + 1> frames{};
    const std::size_t count = boost::stacktrace::safe_dump_to(1, frames.data(), frames.size() * sizeof(frames[0]));
    return FrameLines(frames.data(), count);
}
