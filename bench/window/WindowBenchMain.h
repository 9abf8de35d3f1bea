// The main of the window benchmarks: an offscreen application named like the
// client, with its registry values and data files in a temporary folder.
#pragma once

#include "UtilsUnit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <functional>

inline int RunWindowBenchmarks(int argc, char **argv, const std::function<void()> &beforeShutdown = {})
{
    // The client's own start: the same string copies as the client.
    PreferNarrowStringCopies(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Keep the window's registry values and data files out of the user's own.
    if (home.isValid()) {
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane IRC"));
    QApplication::setOrganizationName(QString());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (beforeShutdown)
        beforeShutdown();
    benchmark::Shutdown();
    return 0;
}
