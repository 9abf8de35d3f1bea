// Helpers of the dialog tests: a scratch settings folder with its own store and
// server list, and answering the modal boxes a dialog opens from within a click.
#pragma once

#include <gtest/gtest.h>

#include "ConfigUnit.h"
#include "ServerListUnit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class DialogsFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Config = std::make_unique<TMainConfig>(FDir.path());
        Servers = std::make_unique<TServerList>(FDir.path());
    }
    QString Folder() const { return FDir.path(); }

    TIRCServer *AddServer(const QString &name, const QString &network, const QString &country = QString(),
                          const QString &host = QStringLiteral("irc.example.org"))
    {
        auto server = std::make_unique<TIRCServer>();
        server->SetName(name);
        server->SetHost(host);
        server->SetNetwork(network);
        server->SetCountry(country);
        return Servers->Add(std::move(server));
    }

    std::unique_ptr<TMainConfig> Config;
    std::unique_ptr<TServerList> Servers;

private:
    QTemporaryDir FDir;
};

// Waits (on a timer, so it works from inside a nested modal loop) for the next
// modal widget of type T and hands it to action. Gives up after about 5 s;
// Seen() tells whether the widget appeared.
template <class T>
class TModalAnswer
{
public:
    explicit TModalAnswer(std::function<void(T *)> action) : FAction(std::move(action))
    {
        FTimer = new QTimer;
        FTimer->setInterval(10);
        QObject::connect(FTimer, &QTimer::timeout, FTimer, [this] {
            if (++FTicks > 500) {
                FTimer->stop();
                return;
            }
            if (T *widget = qobject_cast<T *>(QApplication::activeModalWidget())) {
                FTimer->stop();
                FSeen = true;
                FAction(widget);
            }
        });
        FTimer->start();
    }
    ~TModalAnswer() { delete FTimer; }
    TModalAnswer(const TModalAnswer &) = delete;
    TModalAnswer &operator=(const TModalAnswer &) = delete;

    bool Seen() const { return FSeen; }

private:
    std::function<void(T *)> FAction;
    QTimer *FTimer;
    int FTicks = 0;
    bool FSeen = false;
};

// Answers the next message box with button and keeps its text.
class TMessageBoxAnswer : public TModalAnswer<QMessageBox>
{
public:
    explicit TMessageBoxAnswer(QMessageBox::StandardButton button)
        : TModalAnswer<QMessageBox>([this, button](QMessageBox *box) {
              FText = box->text();
              box->button(button) ? box->button(button)->click() : box->reject();
          })
    {
    }
    QString Text() const { return FText; }

private:
    QString FText;
};
