// Orvane IRC: application entry.
#include "CommandLineUnit.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#ifdef ORVANE_HAVE_MAIN_FORM
#include "AppMain.h"
#include "MainFormLifecycle.h"
#endif

int main(int argc, char **argv)
{
    if (const int code = HandleCommandLine(argc, argv); code >= 0)
        return code;
#ifdef ORVANE_HAVE_MAIN_FORM
    TOrvaneApplication app(argc, argv);
#else
    QApplication app(argc, argv);
#endif
    QApplication::setApplicationName(QStringLiteral("Orvane IRC"));
    QApplication::setOrganizationName(QString());
    QApplication::setWindowIcon(ApplicationIcon());
#ifdef ORVANE_HAVE_MAIN_FORM
    // Connecting, reconnecting, the tray and the first show take over the
    // main window as it comes up.
    InstallMainFormLifecycle(app);
    return RunOrvaneIRC(app);
#else
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Orvane IRC"));
    w.setCentralWidget(new QLabel(QStringLiteral("Orvane IRC")));
    w.resize(640, 400);
    w.show();
    return app.exec();
#endif
}
