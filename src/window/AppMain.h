// The application's start: creates the main window and the shared data
// module, runs the event loop and tears down in order.
#pragma once

#include <QApplication>

// Routes exceptions that escape an event handler to the main window's
// exception report instead of ending the process.
class TOrvaneApplication : public QApplication
{
    Q_OBJECT

public:
    TOrvaneApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Creates the forms in start-up order, shows the main window and runs the
// event loop; returns the exit code.
int RunOrvaneIRC(QApplication &app);
