// A plain editor of the server list: add, edit and delete entries through the
// server editing dialog. The connect dialog opens it from "&Edit servers"
// while the window offers no other server editing.
#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;
class TIRCServer;
class TServerList;

class TServerListEditForm : public QDialog
{
    Q_OBJECT

public:
    explicit TServerListEditForm(TServerList *servers, QWidget *parent = nullptr);
    ~TServerListEditForm() override;

    // Lists the entries again, keeping the selected one when it still exists.
    void FillServers();
    // The entry of the selected row, or null.
    TIRCServer *SelectedServer() const;

    QListWidget *ServerListBox = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *EditButton = nullptr;
    QPushButton *DeleteButton = nullptr;
    QPushButton *CloseButton = nullptr;

private:
    void AddButtonClick();
    void EditButtonClick();
    void DeleteButtonClick();
    void UpdateButtons();

    TServerList *FServerList;
};
