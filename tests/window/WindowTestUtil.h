// Small helpers shared by the window layer's tests.
#pragma once

#include "TabSheets.h"
#include "KlRichEdit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTest>

namespace windowtest {

// Serves the window thread's event loop until cond holds or ms have passed;
// the result is cond's last answer.
template <typename Cond>
bool ServeUntil(Cond cond, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > ms)
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(2);
    }
    return true;
}

// The lines of a tab's view.
inline QStringList ViewLines(const TIRCTabSheet *tab)
{
    QStringList lines;
    if (!tab)
        return lines;
    for (int i = 0; i < tab->View->LineCount(); ++i)
        lines << tab->View->LineText(i);
    return lines;
}

} // namespace windowtest
