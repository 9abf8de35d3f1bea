/*
 * Mirrors the IRCServer elements of the servers XML document into TIRCServer objects owned by a
 * lazily created TServerList. Each loaded or added object keeps a handle to its element, so its
 * setters change the XML attribute together with the field. The file on disk changes only when
 * Save runs, either directly or through Update, Add, Delete or a Load that assigned IDs.
 * SetInstanceFolder takes effect only if it is called before the first Instance.
 */
#include "ServerListUnit.h"
#include "LogUnit.h"
#include "UtilsUnit.h"

#include <QCollator>
#include <QDir>

#include <algorithm>
#include <cstring>

namespace {

// Load skips any IRCServer element missing one of these and leaves it in the document unchanged.
const char *const RequiredAttributes[] = {"Name", "Host", "Ports", "Network", "Country"};

TServerList *instance = nullptr;
QString instanceFolder;

// A missing attribute yields an empty string.
QString Attribute(pugi::xml_node element, const char *name)
{
    return QString::fromUtf8(element.attribute(name).value());
}

} // namespace

// ---------------------------------------------------------------- TIRCServer

TIRCServer::TIRCServer()
    : FID(QUuid::createUuid()), FPorts(QStringLiteral("6667"))
{
}

// FElement is not copied, so a copy is detached from the XML and its setters change only its
// fields.
TIRCServer::TIRCServer(const TIRCServer &other)
    : FID(other.FID), FName(other.FName), FHost(other.FHost), FPorts(other.FPorts),
      FNetwork(other.FNetwork), FCountry(other.FCountry), FSaslAccount(other.FSaslAccount),
      FSaslPassword(other.FSaslPassword)
{
}

// This object keeps its own element, and every field except FID goes through the setters, so a
// loaded target has its attributes rewritten. FID is copied, but the element's ID attribute is
// left as it was.
TIRCServer &TIRCServer::operator=(const TIRCServer &other)
{
    if (this != &other) {
        FID = other.FID;
        SetName(other.FName);
        SetHost(other.FHost);
        SetPorts(other.FPorts);
        SetNetwork(other.FNetwork);
        SetCountry(other.FCountry);
        SetSaslAccount(other.FSaslAccount);
        SetSaslPassword(other.FSaslPassword);
    }
    return *this;
}

QString TIRCServer::IDText() const
{
    return GUIDToString(FID);
}

void TIRCServer::SetAttribute(const char *name, const QString &value)
{
    // A detached object, such as one not yet added or a copy, keeps only the field value.
    if (!FElement)
        return;
    pugi::xml_attribute attribute = FElement.attribute(name);
    if (!attribute)
        attribute = FElement.append_attribute(name);
    attribute.set_value(value.toUtf8().constData());
}

void TIRCServer::SetOptionalAttribute(const char *name, const QString &value)
{
    if (!FElement)
        return;
    // An empty value removes the attribute instead of writing an empty one.
    if (value.isEmpty())
        FElement.remove_attribute(name);
    else
        SetAttribute(name, value);
}

void TIRCServer::SetSaslAccount(const QString &value)
{
    FSaslAccount = value;
    SetOptionalAttribute("SaslAccount", value);
}

void TIRCServer::SetSaslPassword(const QString &value)
{
    FSaslPassword = value;
    // The attribute holds the encrypted text, while the field keeps the plain password.
    SetOptionalAttribute("SaslPassword", TMainConfig::EncryptPassword(value));
}

// Pushes the current login fields into the element. Add calls this once the element is attached.
void TIRCServer::WriteLogin()
{
    SetSaslAccount(FSaslAccount);
    SetSaslPassword(FSaslPassword);
}

void TIRCServer::SetName(const QString &value)
{
    FName = value;
    SetAttribute("Name", value);
}

void TIRCServer::SetHost(const QString &value)
{
    FHost = value;
    SetAttribute("Host", value);
}

void TIRCServer::SetPorts(const QString &value)
{
    FPorts = value;
    SetAttribute("Ports", value);
}

void TIRCServer::SetNetwork(const QString &value)
{
    FNetwork = value;
    SetAttribute("Network", value);
}

void TIRCServer::SetCountry(const QString &value)
{
    FCountry = value;
    SetAttribute("Country", value);
}

// --------------------------------------------------------------- TServerList

TServerList *TServerList::Instance()
{
    if (!instance)
        instance = new TServerList(instanceFolder);
    return instance;
}

void TServerList::SetInstanceFolder(const QString &folder)
{
    instanceFolder = folder;
}

void TServerList::DestroyInstance()
{
    // The next Instance after this builds a fresh list and rereads the file.
    delete instance;
    instance = nullptr;
}

TServerList::TServerList(const QString &folder)
    : FDocument(QString(), QStringLiteral("IRCServers"))
{
    // If the folder lookup throws, the failure is logged and the document is opened with no file
    // name set.
    try {
        const QString dir = folder.isEmpty() ? AppDataFolder() : folder;
        FDocument.SetFileName(QDir(dir).filePath(ServersFileName));
    } catch (const std::exception &e) {
        TLog::Event(0, llStoreFailure, QString::fromLocal8Bit(e.what()));
    }
    FDocument.Open();
    Load();
}

TServerList::~TServerList() = default;

void TServerList::Load()
{
    // Load rebuilds the list from scratch, so the clear frees every TIRCServer pointer handed out
    // earlier.
    FServers.clear();
    bool idsGiven = false;
    for (pugi::xml_node element : FDocument.Root().children()) {
        if (element.type() != pugi::node_element || std::strcmp(element.name(), "IRCServer") != 0)
            continue;
        bool complete = true;
        for (const char *name : RequiredAttributes)
            complete = complete && element.attribute(name);
        if (!complete)
            continue;
        auto server = std::make_unique<TIRCServer>();
        if (const pugi::xml_attribute id = element.attribute("ID")) {
            QUuid parsed;
            // An unreadable ID shows a message and skips the entry, leaving its element in the
            // document.
            if (!StringToGUID(QString::fromUtf8(id.value()), parsed)) {
                ShowMessage(QStringLiteral("Could not read server ") + Attribute(element, "Name"));
                continue;
            }
            server->FID = parsed;
        } else {
            // An entry without ID keeps the one it was made with from now on,
            // so it can be found again (last server) and deleted for good.
            element.append_attribute("ID") = server->IDText().toUtf8().constData();
            idsGiven = true;
        }
        server->FName = Attribute(element, "Name");
        server->FHost = Attribute(element, "Host");
        server->FPorts = Attribute(element, "Ports");
        server->FNetwork = Attribute(element, "Network");
        server->FCountry = Attribute(element, "Country");
        server->FSaslAccount = Attribute(element, "SaslAccount");
        server->FSaslPassword = TMainConfig::DecryptPassword(Attribute(element, "SaslPassword"));
        server->FElement = element;
        FServers.push_back(std::move(server));
    }
    // The file is rewritten only when IDs were added, so a plain load leaves it untouched.
    if (idsGiven)
        Save();
}

QList<TIRCServer *> TServerList::Servers() const
{
    QList<TIRCServer *> list;
    for (const auto &server : FServers)
        list.append(server.get());
    return list;
}

bool TServerList::Save()
{
    return FDocument.SaveToFile();
}

TIRCServer *TServerList::Add(std::unique_ptr<TIRCServer> server)
{
    if (!server)
        throw EAssertionFailed("Add: Server must be assigned");
    pugi::xml_node root = FDocument.Root();
    // Without a root element, the server is kept in memory only and is never written.
    if (root) {
        pugi::xml_node element = TXMLConfig::AppendElement(root, "IRCServer");
        element.append_attribute("Name") = server->FName.toUtf8().constData();
        element.append_attribute("Host") = server->FHost.toUtf8().constData();
        element.append_attribute("Ports") = server->FPorts.toUtf8().constData();
        element.append_attribute("Network") = server->FNetwork.toUtf8().constData();
        element.append_attribute("Country") = server->FCountry.toUtf8().constData();
        element.append_attribute("ID") = server->IDText().toUtf8().constData();
        server->FElement = element;
        // Going through the setters omits empty login attributes and stores the password
        // encrypted.
        server->WriteLogin();
        Save();
    }
    FServers.push_back(std::move(server));
    return FServers.back().get();
}

void TServerList::Delete(const TIRCServer *server)
{
    if (!server)
        return;
    // The ID is copied first because server may point to the owned entry that erase destroys
    // below.
    const QUuid id = server->FID;
    const QByteArray idText = server->IDText().toUtf8();
    pugi::xml_node root = FDocument.Root();
    for (pugi::xml_node element : root.children())
        if (element.type() == pugi::node_element && idText == element.attribute("ID").value()) {
            TXMLConfig::RemoveElement(element);
            break;
        }
    Save();
    // server may be the entry itself: it is not touched after this.
    for (auto it = FServers.begin(); it != FServers.end(); ++it)
        if ((*it)->FID == id) {
            // This destroys the object, so pointers to it from Servers or Add no longer point to
            // valid memory.
            FServers.erase(it);
            break;
        }
}

// The setters have already written their attributes into the document, so saving it is all that
// remains.
bool TServerList::Update()
{
    return Save();
}

TIRCServer *TServerList::FindByID(const QString &id) const
{
    QUuid parsed;
    // Matching is done on the parsed QUuid, so two texts that parse to the same GUID find the same
    // server.
    if (!StringToGUID(id, parsed))
        return nullptr;
    for (const auto &server : FServers)
        if (server->FID == parsed)
            return server.get();
    return nullptr;
}

void TServerList::GetNetworks(QStringList *networkList) const
{
    if (!networkList)
        throw EAssertionFailed("GetNetworks: NetworkList must be assigned");
    // Duplicates are dropped without regard to case, including names already in the list, and the
    // first spelling seen is kept. For example, "EFnet" followed by "efnet" leaves only "EFnet".
    // The whole list is then sorted case-insensitively.
    for (const auto &server : FServers)
        if (!networkList->contains(server->FNetwork, Qt::CaseInsensitive))
            networkList->append(server->FNetwork);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(networkList->begin(), networkList->end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

void TServerList::GetServersByNetwork(const QString &network, QList<TIRCServer *> *serverList,
                                      const QString &country) const
{
    if (!serverList)
        throw EAssertionFailed("GetServersByNetwork: ServerList must be assigned");
    // Here network and country must match in exact case, and an empty country accepts every
    // country. Entries already in the list are sorted along with the new ones.
    for (const auto &server : FServers)
        if (server->FNetwork == network && (country.isEmpty() || server->FCountry == country))
            serverList->append(server.get());
    SortServers(*serverList);
}

namespace {

int Compare(const QCollator &collator, const TIRCServer *item1, const TIRCServer *item2)
{
    // A null item compares after a non-null one. With item1 null and item2 set, the result is 1 -
    // 0 = 1; two nulls give 0.
    if (!item1 || !item2) {
        ShowMessage(item1 ? QStringLiteral("SortServers: Item2 not assigned")
                          : QStringLiteral("SortServers: Item1 not assigned"));
        // Missing entries go last.
        return int(!item1) - int(!item2);
    }
    const QString random = QStringLiteral("Random");
    // The prefix test is case-sensitive. For example, "Random EU" sorts before "Alpha", while two
    // "Random" names fall back to collation.
    const bool random1 = item1->Name().startsWith(random);
    const bool random2 = item2->Name().startsWith(random);
    if (random1 && !random2)
        return -1;
    if (random2 && !random1)
        return 1;
    const int c = collator.compare(item1->Name(), item2->Name());
    // The collator's result is clamped to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QCollator ServerCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

} // namespace

int TServerList::CompareServers(const TIRCServer *item1, const TIRCServer *item2)
{
    return Compare(ServerCollator(), item1, item2);
}

void TServerList::SortServers(QList<TIRCServer *> &servers)
{
    const QCollator collator = ServerCollator();
    // The Compare result is turned into the less-than test that std::sort expects.
    std::sort(servers.begin(), servers.end(),
              [&](const TIRCServer *a, const TIRCServer *b) { return Compare(collator, a, b) < 0; });
}
