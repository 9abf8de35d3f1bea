// Splits a received byte stream into lines: a line feed ends a line, a carriage
// return right before it is dropped. A line longer than the limit is cut at the
// limit and everything up to its line feed is discarded, so a peer that never
// sends a line feed cannot make the buffer grow beyond the limit.
#pragma once

#include <QByteArray>

#include <cstring>

class TLineSplitter {
public:
    explicit TLineSplitter(qsizetype maxLength) : FMax(maxLength) {}

    // Calls onLine(QByteArray &&line) for every line completed by these bytes.
    template <typename F>
    void Feed(const char *data, qsizetype size, F &&onLine)
    {
        const char *end = data + size;
        while (data < end) {
            const char *lf = static_cast<const char *>(std::memchr(data, '\n', size_t(end - data)));
            const char *stop = lf ? lf : end;
            Append(data, stop - data);
            if (!lf)
                return;
            data = lf + 1;
            if (FPartial.endsWith('\r') && !FCut)
                FPartial.chop(1);
            if (FPartial.size() > FMax)
                FPartial.truncate(FMax);
            onLine(std::move(FPartial));
            FPartial = QByteArray();
            FCut = false;
        }
    }

    // The unfinished last line, if any (for a peer that closes without a line feed).
    bool TakeRest(QByteArray &line)
    {
        if (FPartial.isEmpty() && !FCut)
            return false;
        if (FPartial.endsWith('\r') && !FCut)
            FPartial.chop(1);
        if (FPartial.size() > FMax)
            FPartial.truncate(FMax);
        line = std::move(FPartial);
        FPartial = QByteArray();
        FCut = false;
        return true;
    }

    qsizetype Buffered() const { return FPartial.size(); }

private:
    void Append(const char *p, qsizetype n)
    {
        if (FCut)
            return;
        // One byte beyond the limit is kept for a carriage return that may end the line.
        const qsizetype room = FMax + 1 - FPartial.size();
        if (n > room) {
            FPartial.append(p, room);
            FPartial.truncate(FMax);
            FCut = true;
            return;
        }
        FPartial.append(p, n);
    }

    qsizetype FMax;
    QByteArray FPartial;
    bool FCut = false; // the current line was cut; the rest up to its line feed is dropped
};
