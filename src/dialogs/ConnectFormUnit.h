// The connect dialog: pick a network and a server of the server list and
// confirm the identity used for registering.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TIRCServer;
class TMainConfig;
class TServerList;

// The port to connect to for an entry's port text, and whether to speak TLS.
struct TServerPort
{
    int Port = 6667;
    bool TLS = false;
    bool operator==(const TServerPort &other) const = default;
};

// The first port of a server entry's port text: "6667" gives 6667,
// "6660-6669" gives 6660, "6667,7000" gives 6667 and "+6697" gives 6697 over
// TLS. Entries are separated by commas, semicolons or blanks; the first entry
// that holds a port between 1 and 65535 counts. 6667 without TLS when none does.
TServerPort ParseServerPorts(const QString &ports);

class TConnectForm : public QDialog
{
    Q_OBJECT

public:
    // Reads the identity from config and the networks from servers; neither
    // is owned. Both must outlive the dialog.
    TConnectForm(TMainConfig *config, TServerList *servers, QWidget *parent = nullptr);
    ~TConnectForm() override;

    // The entry of the selected server item, or null when none is selected.
    TIRCServer *SelectedServer() const;
    bool ConnectNewTab() const;
    void SetConnectNewTab(bool value);

    // What "&Edit servers" runs before the networks are filled again: the
    // window opens its settings dialog on the server page there. Without a
    // handler the button opens the settings dialog on that page itself.
    void SetEditServersHandler(std::function<void()> handler);

    // Empties both boxes and lists the networks again, then their servers.
    void FillNetworks();
    // Lists the servers of the selected network.
    void FillServers();

    QComboBox *NetworkComboBox = nullptr;
    QComboBox *ServerComboBox = nullptr;
    QPushButton *EditServersButton = nullptr;
    QLineEdit *NicknameEdit = nullptr;
    QLineEdit *RealNameEdit = nullptr;
    QLineEdit *EmailEdit = nullptr;
    QLineEdit *UsernameEdit = nullptr;
    // The selected server's SASL login; changes are stored with the entry on OK.
    QLineEdit *SaslAccountEdit = nullptr;
    QLineEdit *SaslPasswordEdit = nullptr; // shown as dots
    QCheckBox *ConnectNewTabCheckBox = nullptr;
    QPushButton *ConnectButton = nullptr;
    QPushButton *CancelButton = nullptr;

public slots:
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void EditServersButtonClick();
    void ShowLogin();

    TMainConfig *FConfig;
    TServerList *FServerList;
    // The entries shown in ServerComboBox, in item order (not owned).
    QList<TIRCServer *> FServers;
    std::function<void()> FEditServersHandler;
};
