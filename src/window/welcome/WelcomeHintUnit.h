// TWelcomeHint: what an empty main window shows in its page area before the
// first conversation opens: what to do first, a button for the connect
// dialog and, while a demo server runs, one that connects straight to it.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

class TWelcomeHint : public QWidget {
    Q_OBJECT

public:
    explicit TWelcomeHint(QWidget *parent = nullptr);

    // "host:port" of the demo server; empty hides its button.
    void SetDemoServer(const QString &address);
    QString DemoServer() const { return FDemoServer; }

    // The demo server named by the environment (ORVANE_DEMO_SERVER, which
    // the demo script sets), or empty.
    static QString DemoServerFromEnvironment();
    // Splits "host:port"; false when it is not of that form.
    static bool SplitAddress(const QString &address, QString &host, QString &port);

    QPushButton *ConnectButton() const { return FConnectButton; }
    QPushButton *DemoButton() const { return FDemoButton; }

signals:
    void ConnectRequested();
    void DemoServerRequested(const QString &address);

private:
    QString FDemoServer;
    QPushButton *FConnectButton = nullptr;
    QPushButton *FDemoButton = nullptr;
};
