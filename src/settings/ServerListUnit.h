// The user's catalogue of IRC servers: Servers.xml beside Config.xml.
#pragma once

#include "ConfigUnit.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <vector>

class TServerList;

// One entry. While it belongs to the list, setting Name, Host, Ports, Network,
// Country or the SASL login also sets the attribute of its element in the
// document. Attributes the entry does not know are kept as they are.
class TIRCServer
{
public:
    // A new entry with a fresh ID and the port text "6667".
    TIRCServer();
    // A copy takes the fields, not the bound element.
    TIRCServer(const TIRCServer &other);
    TIRCServer &operator=(const TIRCServer &other);

    QUuid ID() const { return FID; }
    void SetID(const QUuid &id) { FID = id; }
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
    QString IDText() const;

    QString Name() const { return FName; }
    void SetName(const QString &value);
    QString Host() const { return FHost; }
    void SetHost(const QString &value);
    QString Ports() const { return FPorts; }
    void SetPorts(const QString &value);
    QString Network() const { return FNetwork; }
    void SetNetwork(const QString &value);
    QString Country() const { return FCountry; }
    void SetCountry(const QString &value);
    // The SASL login (empty account: none). Stored as the attributes
    // "SaslAccount" and "SaslPassword", the password enciphered as the proxy
    // password is; an empty value removes its attribute.
    QString SaslAccount() const { return FSaslAccount; }
    void SetSaslAccount(const QString &value);
    QString SaslPassword() const { return FSaslPassword; }
    void SetSaslPassword(const QString &value);

    bool Bound() const { return bool(FElement); }

private:
    friend class TServerList;
    void SetAttribute(const char *name, const QString &value);
    void SetOptionalAttribute(const char *name, const QString &value);
    void WriteLogin();

    QUuid FID;
    QString FName;
    QString FHost;
    QString FPorts;
    QString FNetwork;
    QString FCountry;
    QString FSaslAccount;
    QString FSaslPassword;
    pugi::xml_node FElement;
};

class TServerList
{
public:
    // The single list over <AppData>/Servers.xml, created on first use. Used
    // from the window thread only.
    static TServerList *Instance();
    // The folder of the single list; call before first use (tests, tools).
    static void SetInstanceFolder(const QString &folder);
    static void DestroyInstance();

    // A list over <folder>/Servers.xml (the application data folder when empty).
    explicit TServerList(const QString &folder);
    ~TServerList();
    TServerList(const TServerList &) = delete;
    TServerList &operator=(const TServerList &) = delete;

    // Reads the entries of the document again.
    void Load();

    int Count() const { return int(FServers.size()); }
    TIRCServer *Items(int index) const { return FServers.at(size_t(index)).get(); }
    QList<TIRCServer *> Servers() const;
    QString FileName() const { return FDocument.FileName(); }

    // Appends the entry's element, saves the file and takes the entry.
    TIRCServer *Add(std::unique_ptr<TIRCServer> server);
    // Removes the element whose ID equals the entry's, saves, and removes and
    // destroys the first listed entry with the same ID. server may be a copy.
    void Delete(const TIRCServer *server);
    // Saves the file after listed entries were edited.
    bool Update();

    // The entry with that braced GUID, or null (also for a text that is no GUID).
    TIRCServer *FindByID(const QString &id) const;

    // Appends every network not yet in the list (letter case ignored), then
    // sorts the list by the locale, letter case ignored.
    void GetNetworks(QStringList *networkList) const;
    // Appends the entries of the network (and country, when given), then sorts
    // the whole list in server order. The list does not own the entries.
    void GetServersByNetwork(const QString &network, QList<TIRCServer *> *serverList,
                             const QString &country = QString()) const;

    // Server order: names beginning with "Random" first, then the locale's
    // order with letter case counting.
    static int CompareServers(const TIRCServer *item1, const TIRCServer *item2);
    static void SortServers(QList<TIRCServer *> &servers);

private:
    bool Save();

    TXMLConfig FDocument;
    std::vector<std::unique_ptr<TIRCServer>> FServers;
};
