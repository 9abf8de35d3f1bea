// The command line of the executable: --help and --version answer and end the
// program before any window or display is needed; every other argument is
// left to Qt (-platform, -style, ...).
#pragma once

#include "VersionUnit.h" // the version text --version shows

#include <QIcon>
#include <QString>
#include <QStringList>

// What the command line asks for.
struct TCommandLineResult {
    enum TAction { caRun, caHelp, caVersion };
    TAction Action = caRun;
    // The text to print for caHelp and caVersion.
    QString Text;
};

// Reads the arguments (the program's name first, as in argv).
TCommandLineResult ParseCommandLine(const QStringList &arguments);


// For the entry, before the application object exists: prints the help or
// the version and returns 0, or returns -1 when the program is to run.
int HandleCommandLine(int argc, char **argv);

// The application icon (drawn in every size from the built-in picture, or
// from the icon theme when the package installed it there).
QIcon ApplicationIcon();
