/*
 * Tests of the server list kept in Servers.xml. They cover loading a fixture, lookup by braced
 * GUID, grouping by network and country, the sort order, and adding, deleting and editing entries,
 * with changes written back to the file. The SettingsServerList fixture routes the message handler
 * into FMessages, so load problems and failed sort preconditions can be checked as text. Saved
 * files are compared against golden fixtures. An entry without an ID in the fixture gets a fresh
 * one at load, so FileWithNewId masks that ID before comparing.
 */
#include "SettingsTestSupport.h"

#include "ServerListUnit.h"
#include "UtilsUnit.h"

#include <memory>

namespace {

class SettingsServerList : public SettingsFolder
{
protected:
    void SetUp() override
    {
        SetShowMessageHandler([this](const QString &text) { FMessages << text; });
    }
    // Removes the handler because the lambda captures this fixture, which is destroyed after the
    // test.
    void TearDown() override { SetShowMessageHandler(nullptr); }

    // Each call copies the fixture over the scratch file, so a list opened this way always starts
    // from the unmodified fixture.
    std::unique_ptr<TServerList> OpenFixture()
    {
        CopyFixture("Servers.xml", "Servers.xml");
        return std::make_unique<TServerList>(Folder());
    }
    static QStringList Names(const QList<TIRCServer *> &servers)
    {
        QStringList names;
        for (const TIRCServer *s : servers)
            names << s->Name();
        return names;
    }
    QByteArray File() const { return ReadBytes(Path("Servers.xml")); }
    // The file with the ID the entry "No ID" was given at load written as {NEW}.
    std::string FileWithNewId(const TServerList &list) const
    {
        QByteArray file = File();
        for (const TIRCServer *s : list.Servers())
            if (s->Name() == "No ID")
                file.replace(s->IDText().toUtf8(), "{NEW}");
        return file.toStdString();
    }
    // Golden files are read from the fixture folder, not the scratch folder.
    QByteArray Golden(const char *name) const { return ReadBytes(SettingsFixture(name)); }

    QStringList FMessages;
};

TEST_F(SettingsServerList, MissingFileIsCreatedEmpty)
{
    TServerList list(Folder());
    EXPECT_EQ(list.Count(), 0);
    // A missing file is written at once with an empty root element.
    EXPECT_EQ(File(), QByteArray("<?xml version=\"1.0\"?>\n<IRCServers/>\n"));
    QStringList networks;
    list.GetNetworks(&networks);
    EXPECT_TRUE(networks.isEmpty());
    EXPECT_TRUE(FMessages.isEmpty());
}

TEST_F(SettingsServerList, LoadSkipsIncompleteAndUnreadableEntries)
{
    auto list = OpenFixture();
    // Entries keep their file order after load, and only the unreadable entry is reported, once.
    EXPECT_EQ(Names(list->Servers()),
              QStringList({"zeta", "Random EFnet server", "Alpha", "No ID", "random lower", "Beta", "Beta"}));
    EXPECT_EQ(FMessages, QStringList({"Could not read server Bad ID"}));

    // Index 1 is "Random EFnet server", the reference entry for the lookups below.
    const TIRCServer *random = list->Items(1);
    EXPECT_EQ(random->Host(), "irc.efnet.example");
    EXPECT_EQ(random->Ports(), "6667-6669");
    EXPECT_EQ(random->Network(), "EFnet");
    EXPECT_EQ(random->Country(), "");
    EXPECT_EQ(random->IDText(), "{0A1B2C3D-0000-4000-8000-00000000000B}");
    // Hex digits in lower case are read, and written back upper case.
    EXPECT_EQ(list->Items(2)->IDText(), "{0A1B2C3D-0000-4000-8000-00000000000C}");

    // FindByID: braced GUIDs in any letter case; other text finds nothing.
    EXPECT_EQ(list->FindByID("{0a1b2c3d-0000-4000-8000-00000000000b}"), random);
    EXPECT_EQ(list->FindByID("{0A1B2C3D-0000-4000-8000-000000000099}"), nullptr);
    EXPECT_EQ(list->FindByID(""), nullptr);
    EXPECT_EQ(list->FindByID("0A1B2C3D-0000-4000-8000-00000000000B"), nullptr);

    // An entry without ID gets one once: it is saved at once and found again
    // at the next load, where nothing more is written.
    const QString noId = list->Items(3)->IDText();
    // The ID given at load is written into the file straight away, which is why it survives a
    // reload.
    EXPECT_TRUE(File().contains("Country=\"\" ID=\"" + noId.toUtf8() + "\"/>"));
    const QByteArray saved = File();
    auto again = std::make_unique<TServerList>(Folder());
    EXPECT_EQ(again->Items(3)->IDText(), noId);
    EXPECT_EQ(again->FindByID(noId), again->Items(3));
    // A second load finds the ID in the file and writes nothing, leaving the bytes unchanged.
    EXPECT_EQ(File(), saved);
}

TEST_F(SettingsServerList, NetworksAndServerOrder)
{
    auto list = OpenFixture();
    QStringList networks;
    list->GetNetworks(&networks);
    // An entry with no network yields the empty string, which sorts before "EFnet".
    EXPECT_EQ(networks, QStringList({"", "EFnet"}));

    QList<TIRCServer *> servers;
    list->GetServersByNetwork("EFnet", &servers);
    // Within a network, names starting with "Random" (with a capital R) come first, then the rest
    // in locale order. Lower-case "random lower" is not moved to the front.
    EXPECT_EQ(Names(servers), QStringList({"Random EFnet server", "Beta", "Beta", "random lower", "zeta"}));

    servers.clear();
    // The third argument keeps only servers whose country is DE; both are named Beta but have
    // different hosts.
    list->GetServersByNetwork("EFnet", &servers, "DE");
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(Names(servers), QStringList({"Beta", "Beta"}));
    EXPECT_NE(servers[0]->Host(), servers[1]->Host());

    servers.clear();
    // Network names match with case, so "efnet" finds only the entry filed under that spelling.
    list->GetServersByNetwork("efnet", &servers);
    EXPECT_EQ(Names(servers), QStringList({"Alpha"}));

    // The locale order counts letter case; "Random" only at the very start.
    TIRCServer a, b;
    a.SetName("Randomly");
    b.SetName(" Random");
    // " Random" starts with a space, so only "Randomly" counts as starting with "Random" and sorts
    // first.
    EXPECT_LT(TServerList::CompareServers(&a, &b), 0);
    a.SetName("apple");
    b.SetName("Apple");
    EXPECT_NE(TServerList::CompareServers(&a, &b), 0);
    EXPECT_EQ(TServerList::CompareServers(&a, &a), 0);
    // The only message is the one from loading the fixture.
    EXPECT_TRUE(FMessages.size() == 1);
}

TEST_F(SettingsServerList, PreconditionsAndMissingEntries)
{
    auto list = OpenFixture();
    // A null output list fails a precondition and throws EAssertionFailed, whose text names the
    // method and the parameter.
    try {
        list->GetNetworks(nullptr);
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed &e) {
        EXPECT_STREQ(e.what(), "GetNetworks: NetworkList must be assigned");
    }
    try {
        list->GetServersByNetwork("EFnet", nullptr);
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed &e) {
        EXPECT_STREQ(e.what(), "GetServersByNetwork: ServerList must be assigned");
    }
    // Cleared so that only messages from SortServers remain.
    FMessages.clear();
    TIRCServer one;
    QList<TIRCServer *> servers = {nullptr, &one, nullptr};
    // Null items in the sort are reported through the message handler, not thrown, and the one
    // real entry ends up first. Which null gets reported depends on the comparison order.
    TServerList::SortServers(servers);
    EXPECT_EQ(servers.first(), &one);
    EXPECT_TRUE(FMessages.contains("SortServers: Item1 not assigned")
                || FMessages.contains("SortServers: Item2 not assigned"));
}

TEST_F(SettingsServerList, AddAppendsInAttributeOrderAndSaves)
{
    auto list = OpenFixture();
    auto server = std::make_unique<TIRCServer>();
    // A new entry's default port text is 6667.
    EXPECT_EQ(server->Ports(), "6667");
    server->SetID(QUuid::fromString(QStringLiteral("{12345678-9abc-4def-8123-456789abcdef}")));
    // The name holds characters that XML must escape; the reload below shows they come back
    // unchanged.
    server->SetName("New <one> & \"quoted\"");
    server->SetHost("new.example.org");
    server->SetNetwork("NewNet");
    server->SetCountry("NL");
    // Add takes ownership, saves the file at once and returns the stored entry; the count goes
    // from 7 to 8.
    TIRCServer *added = list->Add(std::move(server));
    EXPECT_EQ(list->Count(), 8);
    // The GUID was set with lower-case hex, and an upper-case lookup still finds it.
    EXPECT_EQ(list->FindByID("{12345678-9ABC-4DEF-8123-456789ABCDEF}"), added);
    EXPECT_EQ(FileWithNewId(*list), Golden("Servers.added.xml").toStdString());

    auto reloaded = std::make_unique<TServerList>(Folder());
    const TIRCServer *found = reloaded->FindByID(added->IDText());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Name(), "New <one> & \"quoted\"");
    EXPECT_EQ(found->Country(), "NL");
}

TEST_F(SettingsServerList, DeleteRemovesElementAndEntry)
{
    auto list = OpenFixture();
    // Deleting through a copy finds the listed entry by its ID.
    const TIRCServer copy(*list->Items(0));
    // The copy is a different object, so Delete has to locate the listed entry by matching its ID.
    list->Delete(&copy);
    EXPECT_EQ(list->Count(), 6);
    EXPECT_EQ(list->Items(0)->Name(), "Random EFnet server");
    EXPECT_EQ(FileWithNewId(*list), Golden("Servers.deleted.xml").toStdString());

    // An entry that had no ID was given one at load, so its element goes too
    // and it does not come back. The element of an entry with an ID in lower
    // case is not found: the entry leaves the list but the file keeps it.
    list->Delete(list->Items(2)); // "No ID"
    list->Delete(list->Items(1)); // "Alpha", lower-case ID in the file
    EXPECT_EQ(Names(list->Servers()), QStringList({"Random EFnet server", "random lower", "Beta", "Beta"}));
    EXPECT_EQ(File().toStdString(), Golden("Servers.deleted-noid.xml").toStdString());
    auto reloaded = std::make_unique<TServerList>(Folder());
    // "Alpha" returns on reload because its element stayed in the file.
    EXPECT_EQ(Names(reloaded->Servers()), QStringList({"Random EFnet server", "Alpha", "random lower", "Beta", "Beta"}));
}

TEST_F(SettingsServerList, EditedEntryIsSavedByUpdate)
{
    auto list = OpenFixture();
    TIRCServer *beta = list->FindByID("{0A1B2C3D-0000-4000-8000-00000000000E}");
    ASSERT_NE(beta, nullptr);
    // A copy is not bound: editing it changes nothing in the document.
    TIRCServer copy(*beta);
    EXPECT_FALSE(copy.Bound());
    // The golden comparison below shows that this host never reaches the file.
    copy.SetHost("copy.example.com");

    beta->SetName("Beta one");
    beta->SetHost("beta1.example.de");
    beta->SetPorts("+6697");
    beta->SetNetwork("EFnet");
    // "AT & DE" checks that the country attribute is escaped on save and read back intact.
    beta->SetCountry("AT & DE");
    // Edits to the bound entry are written by Update, which must report success.
    ASSERT_TRUE(list->Update());
    EXPECT_EQ(FileWithNewId(*list), Golden("Servers.edited.xml").toStdString());

    auto reloaded = std::make_unique<TServerList>(Folder());
    const TIRCServer *found = reloaded->FindByID(beta->IDText());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Host(), "beta1.example.de");
    EXPECT_EQ(found->Country(), "AT & DE");
}

TEST_F(SettingsServerList, SaslLoginIsStoredWithTheEntryPasswordEnciphered)
{
    auto list = OpenFixture();
    // Entries of a file without the attributes have no login.
    for (const TIRCServer *s : list->Servers()) {
        // A fixture without SASL attributes loads with an empty account and password for every
        // entry.
        EXPECT_TRUE(s->SaslAccount().isEmpty());
        EXPECT_TRUE(s->SaslPassword().isEmpty());
    }
    TIRCServer *beta = list->FindByID("{0A1B2C3D-0000-4000-8000-00000000000E}");
    ASSERT_NE(beta, nullptr);
    beta->SetSaslAccount("bob");
    beta->SetSaslPassword("s3cret pässword");
    auto server = std::make_unique<TIRCServer>();
    server->SetName("With login");
    server->SetHost("login.example.org");
    server->SetNetwork("NewNet");
    server->SetSaslAccount("carol");
    server->SetSaslPassword("carol-pw");
    const QString addedId = list->Add(std::move(server))->IDText();
    ASSERT_TRUE(list->Update());

    const QByteArray file = File();
    EXPECT_TRUE(file.contains("SaslAccount=\"bob\""));
    EXPECT_TRUE(file.contains("SaslAccount=\"carol\""));
    EXPECT_FALSE(file.contains("s3cret")) << "the password is never stored in the clear";
    EXPECT_FALSE(file.contains("carol-pw"));
    // The stored attribute equals EncryptPassword's output for the same text, so encryption gives
    // identical stored text each time for a given password.
    EXPECT_TRUE(file.contains("SaslPassword=\"" + TMainConfig::EncryptPassword("carol-pw").toUtf8() + "\""));

    auto reloaded = std::make_unique<TServerList>(Folder());
    const TIRCServer *found = reloaded->FindByID(beta->IDText());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->SaslAccount(), "bob");
    EXPECT_EQ(found->SaslPassword(), "s3cret pässword");
    const TIRCServer *added = reloaded->FindByID(addedId);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->SaslAccount(), "carol");
    EXPECT_EQ(added->SaslPassword(), "carol-pw");

    // Clearing the login removes the attributes again.
    reloaded->FindByID(beta->IDText())->SetSaslAccount(QString());
    reloaded->FindByID(beta->IDText())->SetSaslPassword(QString());
    ASSERT_TRUE(reloaded->Update());
    // Clearing both fields removes bob's attributes, leaving only carol's.
    EXPECT_EQ(File().count("SaslAccount="), 1);
    EXPECT_EQ(File().count("SaslPassword="), 1);
}

TEST_F(SettingsServerList, AttributesOfNewerBuildsAreKept)
{
    // A file written by a newer build: what this build does not know stays
    // in the file when an entry is edited and saved.
    WriteBytes(Path("Servers.xml"),
               "<?xml version=\"1.0\"?>\n<IRCServers>\n"
               "  <IRCServer Name=\"A\" Host=\"a.example\" Ports=\"6667\" Network=\"N\" Country=\"\" "
               "ID=\"{0A1B2C3D-0000-4000-8000-000000000001}\" Future=\"kept\" SaslMechanism=\"EXTERNAL\"/>\n"
               "</IRCServers>\n");
    TServerList list(Folder());
    ASSERT_EQ(list.Count(), 1);
    list.Items(0)->SetHost("b.example");
    list.Items(0)->SetSaslAccount("acc");
    ASSERT_TRUE(list.Update());
    const QByteArray file = File();
    // Attributes this build does not know, Future and SaslMechanism, survive when the entry is
    // rewritten.
    EXPECT_TRUE(file.contains("Future=\"kept\""));
    EXPECT_TRUE(file.contains("SaslMechanism=\"EXTERNAL\""));
    EXPECT_TRUE(file.contains("Host=\"b.example\""));
    EXPECT_TRUE(file.contains("SaslAccount=\"acc\""));
}

TEST_F(SettingsServerList, SingleInstanceUsesItsFolder)
{
    TServerList::SetInstanceFolder(Folder());
    TServerList *list = TServerList::Instance();
    // Instance returns the same object on each call until DestroyInstance.
    EXPECT_EQ(list, TServerList::Instance());
    EXPECT_EQ(list->FileName(), Path("Servers.xml"));
    TServerList::DestroyInstance();
    // Clearing the folder keeps later tests from opening this scratch folder through the instance.
    TServerList::SetInstanceFolder(QString());
}

} // namespace
