// The server editing dialog: the four user-visible fields of one server entry
// and its SASL login (account and password; no account means no login).
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class TIRCServer;
class TServerList;

class TEditServerForm : public QDialog
{
    Q_OBJECT

public:
    // Offers the networks of servers (may be null: then the list is empty).
    explicit TEditServerForm(TServerList *servers, QWidget *parent = nullptr);
    ~TEditServerForm() override;

    // Remembers the entry and fills the fields from it. The dialog never
    // changes the entry itself.
    void ShowServer(const TIRCServer *server);
    const TIRCServer *Server() const { return FServer; }

    QString ServerName() const;
    QString Host() const;
    QString Ports() const;
    QString Network() const;
    QString SaslAccount() const;
    QString SaslPassword() const;
    // Copies the fields into server (the caller does this after OK).
    void CopyTo(TIRCServer *server) const;

    QLineEdit *NameEdit = nullptr;
    QLineEdit *HostEdit = nullptr;
    QLineEdit *PortEdit = nullptr;
    QComboBox *NetworkComboBox = nullptr;
    QLineEdit *SaslAccountEdit = nullptr;
    QLineEdit *SaslPasswordEdit = nullptr; // shown as dots
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void OKButtonClick();

    const TIRCServer *FServer = nullptr;
};
