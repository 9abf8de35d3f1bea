/*
 * Tests the connect dialog, the server editing dialog and the parsing of a server's port text. The
 * fixtures come from DialogsFolder, which supplies Config and Servers stored in a test folder;
 * tests add entries with AddServer, build a TConnectForm from both, and check how the network and
 * server boxes follow the last network and server held in Config. Accepting the connect dialog
 * writes the network, the server's id text and the identity back to Config, and writes the chosen
 * server's login to the server list; Cancel or Escape leaves both unchanged. The edit-server tests
 * check that fields reach an entry only through CopyTo and that OK refuses an empty name or host.
 */
#include "DialogsTestSupport.h"

#include "ConnectFormUnit.h"
#include "EditServerFormUnit.h"
#include "SettingsFormUnit.h"
#include "UtilsUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

// Returns the combo box texts in display order, so the tests compare both the contents and the
// order.
QStringList Items(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

TEST(DialogsServerPorts, FirstPortOfThePortText)
{
    struct Case
    {
        const char *ports;
        int port;
        bool tls;
    };
    // The first item that is a valid port wins: "6697,+7000" gives 6697 without TLS, while
    // "x,+6697" skips the letter and gives 6697 with TLS. A range such as "6660-6669" gives its
    // lower end. With no valid item, as for "", "0", "70000" or "++6697", the result is 6667
    // without TLS.
    const Case cases[] = {
        {"6667", 6667, false},
        {"6660-6669", 6660, false},
        {"6667,7000", 6667, false},
        {"+6697", 6697, true},
        {"+6697-6699", 6697, true},
        {" 7000 ", 7000, false},
        {"6697,+7000", 6697, false},
        {"7000; 6667", 7000, false},
        {"6665 6666", 6665, false},
        {"x,+6697", 6697, true},
        {"", 6667, false},
        {"abc", 6667, false},
        {"+", 6667, false},
        {"+abc", 6667, false},
        {"0", 6667, false},
        {"70000", 6667, false},
        {"65535", 65535, false},
        {"6667x", 6667, false},
        {"++6697", 6667, false},
    };
    for (const Case &c : cases) {
        const TServerPort port = ParseServerPorts(QString::fromLatin1(c.ports));
        EXPECT_EQ(port.Port, c.port) << c.ports;
        EXPECT_EQ(port.TLS, c.tls) << c.ports;
    }
}

class DialogsConnect : public DialogsFolder
{
protected:
    // Stores an identity in Config so tests can see it in the dialog and check whether OK
    // overwrites it.
    void SetUp() override
    {
        DialogsFolder::SetUp();
        Config->SetNickname(QStringLiteral("alice"));
        Config->SetRealName(QStringLiteral("Alice Liddell"));
        Config->SetEmail(QStringLiteral("alice@example.org"));
        Config->SetUsername(QStringLiteral("al"));
    }
};

TEST_F(DialogsConnect, EmptyServerListLeavesBothBoxesEmptyAndOKSelectsNoServer)
{
    Config->SetLastServer(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    TConnectForm form(Config.get(), Servers.get());
    EXPECT_EQ(form.windowTitle(), "Connect");
    EXPECT_EQ(form.NetworkComboBox->count(), 0);
    EXPECT_EQ(form.ServerComboBox->count(), 0);
    // A new form starts with "connect in a new tab" on.
    EXPECT_TRUE(form.ConnectNewTab());
    EXPECT_EQ(form.NicknameEdit->text(), "alice");
    EXPECT_EQ(form.RealNameEdit->text(), "Alice Liddell");
    EXPECT_EQ(form.EmailEdit->text(), "alice@example.org");
    EXPECT_EQ(form.UsernameEdit->text(), "al");

    form.show();
    // OK accepts even with nothing to connect to, and SelectedServer is then null.
    QTest::mouseClick(form.ConnectButton, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.SelectedServer(), nullptr);
    EXPECT_EQ(Config->LastNetwork(), "");
    // Without a selected server the last server stays as it was.
    EXPECT_EQ(Config->LastServer(), "{00000000-0000-0000-0000-000000000001}");
}

TEST_F(DialogsConnect, LastNetworkAndLastServerChooseTheSelection)
{
    // Servers of one network are added out of order, and one has a country, to check sorting and
    // the country suffix.
    AddServer(QStringLiteral("Zeta"), QStringLiteral("Libera"), QStringLiteral("NL"));
    TIRCServer *alpha = AddServer(QStringLiteral("Alpha"), QStringLiteral("Libera"));
    AddServer(QStringLiteral("Random server"), QStringLiteral("Libera"));
    TIRCServer *other = AddServer(QStringLiteral("Other"), QStringLiteral("EFnet"), QStringLiteral("US"));
    AddServer(QStringLiteral("Beta"), QStringLiteral("OFTC"));

    struct Case
    {
        QString lastNetwork;
        QString lastServer;
        QString network;
        QString server;
    };
    const Case cases[] = {
        // The network is found without regard to case; a listed last server is selected.
        {QStringLiteral("LIBERA"), alpha->IDText(), QStringLiteral("Libera"), QStringLiteral("Alpha")},
        {QStringLiteral("libera"), alpha->IDText().toLower(), QStringLiteral("Libera"), QStringLiteral("Alpha")},
        // A last server of another network leaves the first server selected.
        {QStringLiteral("Libera"), other->IDText(), QStringLiteral("Libera"), QStringLiteral("Random server")},
        {QStringLiteral("Libera"), QStringLiteral("not a guid"), QStringLiteral("Libera"), QStringLiteral("Random server")},
        // An unknown network selects the first one.
        {QStringLiteral("Undernet"), QString(), QStringLiteral("EFnet"), QStringLiteral("Other, US")},
        {QString(), other->IDText(), QStringLiteral("EFnet"), QStringLiteral("Other, US")},
    };
    // A new form for each case, because the selection is made from Config when the form is built.
    for (const Case &c : cases) {
        Config->SetLastNetwork(c.lastNetwork);
        Config->SetLastServer(c.lastServer);
        TConnectForm form(Config.get(), Servers.get());
        // Each network is listed once, sorted by name.
        EXPECT_EQ(Items(form.NetworkComboBox), QStringList({"EFnet", "Libera", "OFTC"}));
        EXPECT_EQ(form.NetworkComboBox->currentText(), c.network) << c.lastNetwork.toStdString();
        EXPECT_EQ(form.ServerComboBox->currentText(), c.server) << c.lastServer.toStdString();
        ASSERT_NE(form.SelectedServer(), nullptr);
        EXPECT_EQ(form.SelectedServer()->Network(), c.network);
    }

    // Names with a country carry ", " and the country; the order puts "Random" first.
    Config->SetLastNetwork(QStringLiteral("Libera"));
    TConnectForm form(Config.get(), Servers.get());
    EXPECT_EQ(Items(form.ServerComboBox), QStringList({"Random server", "Alpha", "Zeta, NL"}));

    // Picking another network lists its servers and selects the first.
    form.NetworkComboBox->setCurrentIndex(2);
    EXPECT_EQ(Items(form.ServerComboBox), QStringList({"Beta"}));
    EXPECT_EQ(form.SelectedServer()->Name(), "Beta");
}

TEST_F(DialogsConnect, OKStoresTheChoiceAndIdentityCancelAndEscapeKeepThem)
{
    AddServer(QStringLiteral("Alpha"), QStringLiteral("Libera"));
    TIRCServer *beta = AddServer(QStringLiteral("Beta"), QStringLiteral("Libera"), QStringLiteral("DE"));
    AddServer(QStringLiteral("Gamma"), QStringLiteral("OFTC"));
    Config->SetLastNetwork(QStringLiteral("OFTC"));
    Config->SetLastServer(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    const QByteArray fileBefore = [&] {
        QFile file(QDir(Folder()).filePath(QStringLiteral("Config.xml")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // Makes the same edits on each form: the network chosen by its text, then the second server of
    // that network, which is Beta because Alpha sorts first, and then new identity values.
    auto edit = [&](TConnectForm &form) {
        form.NetworkComboBox->setCurrentIndex(form.NetworkComboBox->findText(QStringLiteral("Libera")));
        form.ServerComboBox->setCurrentIndex(1);
        form.NicknameEdit->setText(QStringLiteral("bob"));
        form.RealNameEdit->setText(QStringLiteral("Bob"));
        form.EmailEdit->setText(QStringLiteral("bob@example.org"));
        form.UsernameEdit->setText(QStringLiteral("bobby"));
    };
    // Checks that Config still holds the values set before any dialog ran.
    auto unchanged = [&] {
        EXPECT_EQ(Config->LastNetwork(), "OFTC");
        EXPECT_EQ(Config->LastServer(), "{11111111-2222-3333-4444-555555555555}");
        EXPECT_EQ(Config->Nickname(), "alice");
        EXPECT_EQ(Config->RealName(), "Alice Liddell");
        EXPECT_EQ(Config->Email(), "alice@example.org");
        EXPECT_EQ(Config->Username(), "al");
    };

    {
        TConnectForm form(Config.get(), Servers.get());
        form.show();
        edit(form);
        QTest::mouseClick(form.CancelButton, Qt::LeftButton);
        EXPECT_EQ(form.result(), QDialog::Rejected);
        unchanged();
    }
    {
        // Escape in any field presses Cancel.
        TConnectForm form(Config.get(), Servers.get());
        form.show();
        edit(form);
        QTest::keyClick(form.EmailEdit, Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), QDialog::Rejected);
        unchanged();
    }
    {
        TConnectForm form(Config.get(), Servers.get());
        // Turning new tab off before OK shows that ConnectNewTab reports the choice.
        form.SetConnectNewTab(false);
        form.show();
        edit(form);
        // Enter in an edit presses the default button.
        QTest::keyClick(form.NicknameEdit, Qt::Key_Return);
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_FALSE(form.ConnectNewTab());
        // OK stores the network name and the selected server's id text, which begins with a brace.
        EXPECT_EQ(form.SelectedServer(), beta);
        EXPECT_EQ(Config->LastNetwork(), "Libera");
        EXPECT_EQ(Config->LastServer(), beta->IDText());
        EXPECT_TRUE(Config->LastServer().startsWith('{'));
        EXPECT_EQ(Config->Nickname(), "bob");
        EXPECT_EQ(Config->RealName(), "Bob");
        EXPECT_EQ(Config->Email(), "bob@example.org");
        EXPECT_EQ(Config->Username(), "bobby");
    }
    // The dialog itself writes nothing to the file.
    QFile file(QDir(Folder()).filePath(QStringLiteral("Config.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes of the file match those read before the dialogs ran.
    EXPECT_EQ(file.readAll(), fileBefore);
}

TEST_F(DialogsConnect, ShowsTheSelectedServersLoginAndStoresAChangeOnOK)
{
    TIRCServer *alpha = AddServer(QStringLiteral("Alpha"), QStringLiteral("Libera"));
    TIRCServer *beta = AddServer(QStringLiteral("Beta"), QStringLiteral("Libera"));
    beta->SetSaslAccount(QStringLiteral("carol"));
    beta->SetSaslPassword(QStringLiteral("carol-pw"));
    Servers->Update();
    {
        TConnectForm form(Config.get(), Servers.get());
        form.show();
        // Alpha is selected first and has no login; changing the server reloads the account and
        // password fields.
        EXPECT_EQ(form.SelectedServer(), alpha);
        EXPECT_EQ(form.SaslAccountEdit->text(), "");
        form.ServerComboBox->setCurrentIndex(1);
        EXPECT_EQ(form.SaslAccountEdit->text(), "carol");
        EXPECT_EQ(form.SaslPasswordEdit->text(), "carol-pw");
        EXPECT_EQ(form.SaslPasswordEdit->echoMode(), QLineEdit::Password);
        // Cancel keeps the entry's login.
        form.SaslAccountEdit->setText(QStringLiteral("mallory"));
        QTest::mouseClick(form.CancelButton, Qt::LeftButton);
        EXPECT_EQ(beta->SaslAccount(), "carol");
    }
    {
        TConnectForm form(Config.get(), Servers.get());
        form.show();
        // This time OK writes the typed login into the selected entry alone, and beta keeps its
        // own.
        form.ServerComboBox->setCurrentIndex(0);
        form.SaslAccountEdit->setText(QStringLiteral("dave"));
        form.SaslPasswordEdit->setText(QStringLiteral("dave-pw"));
        QTest::mouseClick(form.ConnectButton, Qt::LeftButton);
        ASSERT_EQ(form.result(), QDialog::Accepted);
    }
    EXPECT_EQ(alpha->SaslAccount(), "dave");
    EXPECT_EQ(alpha->SaslPassword(), "dave-pw");
    EXPECT_EQ(beta->SaslAccount(), "carol");
    // Stored in the server list at once.
    TServerList reread(Folder());
    EXPECT_EQ(reread.FindByID(alpha->IDText())->SaslAccount(), "dave");
    EXPECT_EQ(reread.FindByID(alpha->IDText())->SaslPassword(), "dave-pw");
}

TEST_F(DialogsConnect, EditServersRunsTheHandlerThenListsTheNetworksAgain)
{
    AddServer(QStringLiteral("Alpha"), QStringLiteral("Libera"));
    Config->SetLastNetwork(QStringLiteral("Libera"));
    TConnectForm form(Config.get(), Servers.get());
    EXPECT_EQ(form.EditServersButton->text(), "&Edit servers");
    int calls = 0;
    // The handler adds servers while the dialog is open; afterwards the form lists the networks
    // again and keeps the current one.
    form.SetEditServersHandler([&] {
        ++calls;
        AddServer(QStringLiteral("Aardvark"), QStringLiteral("Libera"), QStringLiteral("SE"));
        AddServer(QStringLiteral("Gamma"), QStringLiteral("OFTC"));
    });
    form.show();
    QTest::mouseClick(form.EditServersButton, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Items(form.NetworkComboBox), QStringList({"Libera", "OFTC"}));
    EXPECT_EQ(form.NetworkComboBox->currentText(), "Libera");
    // Aardvark sorts before Alpha and shows its country.
    EXPECT_EQ(Items(form.ServerComboBox), QStringList({"Aardvark, SE", "Alpha"}));
}

TEST_F(DialogsConnect, EditServersWithoutHandlerOpensTheSettingsOnTheServerPage)
{
    TConnectForm form(Config.get(), Servers.get());
    form.show();
    int page = -1;
    QString title;
    // The settings dialog adds a server through the server editing dialog.
    TModalAnswer<TSettingsForm> settings([&](TSettingsForm *dialog) {
        page = dialog->ActivePage();
        title = dialog->TitleText();
        // The hook receives the server editor, fills its fields and returns Accepted as its
        // result.
        dialog->EditServerExecHook = [](TEditServerForm *edit) {
            edit->NameEdit->setText(QStringLiteral("Local"));
            edit->HostEdit->setText(QStringLiteral("127.0.0.1"));
            edit->PortEdit->setText(QStringLiteral("+6697"));
            edit->NetworkComboBox->setEditText(QStringLiteral("Home"));
            return int(QDialog::Accepted);
        };
        // Queued on a zero timer so the clicks run once the settings dialog is running its own
        // loop: add a server, then Cancel.
        QTimer::singleShot(0, dialog, [dialog] {
            QTest::mouseClick(dialog->AddServerButton, Qt::LeftButton);
            dialog->CancelButton->click();
        });
    });
    QTest::mouseClick(form.EditServersButton, Qt::LeftButton);
    EXPECT_TRUE(settings.Seen());
    EXPECT_EQ(page, TSettingsForm::ServersPage);
    EXPECT_EQ(title, "Servers");
    // The added server stays even though the settings dialog was cancelled, and the connect form
    // then lists its network and server.
    ASSERT_EQ(Servers->Count(), 1);
    EXPECT_EQ(Servers->Items(0)->Ports(), "+6697");
    EXPECT_EQ(Items(form.NetworkComboBox), QStringList({"Home"}));
    EXPECT_EQ(Items(form.ServerComboBox), QStringList({"Local"}));
}

class DialogsEditServer : public DialogsFolder
{
};

TEST_F(DialogsEditServer, ShowsTheEntryOffersTheNetworksAndCopiesBack)
{
    AddServer(QStringLiteral("A"), QStringLiteral("OFTC"));
    AddServer(QStringLiteral("B"), QStringLiteral("libera"));
    TIRCServer entry;
    entry.SetName(QStringLiteral("Home"));
    entry.SetHost(QStringLiteral("127.0.0.1"));
    entry.SetPorts(QStringLiteral("6660-6669"));
    entry.SetNetwork(QStringLiteral("Private"));
    entry.SetCountry(QStringLiteral("NL"));

    TEditServerForm form(Servers.get());
    EXPECT_EQ(form.windowTitle(), "Edit server");
    // Network names come from the listed servers and are sorted without regard to case, so
    // "libera" comes before "OFTC".
    EXPECT_EQ(Items(form.NetworkComboBox), QStringList({"libera", "OFTC"}));
    // ShowServer fills the fields from the entry; a network that is not listed still shows as the
    // box's text.
    form.ShowServer(&entry);
    EXPECT_EQ(form.Server(), &entry);
    EXPECT_EQ(form.NameEdit->text(), "Home");
    EXPECT_EQ(form.HostEdit->text(), "127.0.0.1");
    EXPECT_EQ(form.PortEdit->text(), "6660-6669");
    EXPECT_EQ(form.NetworkComboBox->currentText(), "Private");

    form.show();
    form.NameEdit->setText(QStringLiteral("Home 2"));
    // Port text is not checked, and any text is copied as typed.
    form.PortEdit->setText(QStringLiteral("any text"));
    form.NetworkComboBox->setCurrentIndex(1);
    // Editing leaves the entry alone until the caller copies the fields.
    EXPECT_EQ(entry.Name(), "Home");
    QTest::mouseClick(form.OKButton, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // CopyTo writes the edits into the entry, and the country keeps its value.
    form.CopyTo(&entry);
    EXPECT_EQ(entry.Name(), "Home 2");
    EXPECT_EQ(entry.Host(), "127.0.0.1");
    EXPECT_EQ(entry.Ports(), "any text");
    EXPECT_EQ(entry.Network(), "OFTC");
    EXPECT_EQ(entry.Country(), "NL");
}

TEST_F(DialogsEditServer, SaslFieldsShowAndCopyTheLogin)
{
    TIRCServer entry;
    entry.SetName(QStringLiteral("Home"));
    entry.SetHost(QStringLiteral("127.0.0.1"));
    entry.SetSaslAccount(QStringLiteral("alice"));
    entry.SetSaslPassword(QStringLiteral("alice-pw"));
    TEditServerForm form(Servers.get());
    form.ShowServer(&entry);
    EXPECT_EQ(form.SaslAccountEdit->text(), "alice");
    EXPECT_EQ(form.SaslPasswordEdit->text(), "alice-pw");
    EXPECT_EQ(form.SaslPasswordEdit->echoMode(), QLineEdit::Password);
    form.show();
    form.SaslAccountEdit->clear();
    // Keys are typed into the account with blanks around it; the password keeps the blank inside
    // it.
    QTest::keyClicks(form.SaslAccountEdit, QStringLiteral(" bob "));
    form.SaslPasswordEdit->clear();
    QTest::keyClicks(form.SaslPasswordEdit, QStringLiteral("bob pw"));
    QTest::mouseClick(form.OKButton, Qt::LeftButton);
    ASSERT_EQ(form.result(), QDialog::Accepted);
    form.CopyTo(&entry);
    EXPECT_EQ(entry.SaslAccount(), "bob"); // blanks around an account name go
    EXPECT_EQ(entry.SaslPassword(), "bob pw");
}

TEST_F(DialogsEditServer, OKRefusesAnEmptyNameOrHostWithAnErrorBox)
{
    struct Case
    {
        QString name;
        QString host;
        QString error; // empty: the dialog closes with OK
    };
    // Name is checked before host, so with both empty the name is reported; a single blank counts
    // as filled.
    const Case cases[] = {
        {QString(), QStringLiteral("h"), QStringLiteral("Name can't be empty")},
        {QString(), QString(), QStringLiteral("Name can't be empty")},
        {QStringLiteral("n"), QString(), QStringLiteral("Host can't be empty")},
        {QStringLiteral(" "), QStringLiteral("h"), QString()},
        {QStringLiteral("n"), QStringLiteral(" "), QString()},
    };
    for (const Case &c : cases) {
        TEditServerForm form(Servers.get());
        form.show();
        form.NameEdit->setText(c.name);
        form.HostEdit->setText(c.host);
        form.PortEdit->clear();
        // Answers a message box with Ok and records whether one appeared and what it said.
        TMessageBoxAnswer answer(QMessageBox::Ok);
        QTest::mouseClick(form.OKButton, Qt::LeftButton);
        if (c.error.isEmpty()) {
            EXPECT_FALSE(answer.Seen());
            EXPECT_EQ(form.result(), QDialog::Accepted);
            EXPECT_FALSE(form.isVisible());
        } else {
            EXPECT_TRUE(answer.Seen());
            EXPECT_EQ(answer.Text(), c.error);
            // After the error the form stays open for correction.
            EXPECT_TRUE(form.isVisible());
        }
    }

    TEditServerForm form(Servers.get());
    form.show();
    // Escape in the host field rejects and hides the form.
    QTest::keyClick(form.HostEdit, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

} // namespace
