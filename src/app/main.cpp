// Orvane IRC: application entry.
#include "AppMain.h"
#include "CommandLineUnit.h"
#include "UtilsUnit.h"

int main(int argc, char **argv)
{
    PreferNarrowStringCopies(argv);
    // --help and --version answer before anything needs a display.
    if (const int code = HandleCommandLine(argc, argv); code >= 0)
        return code;
    TOrvaneApplication app(argc, argv);
    QApplication::setWindowIcon(ApplicationIcon());
    return RunOrvaneIRC(app);
}
