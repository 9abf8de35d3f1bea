// The settings store: Config.xml in the application data folder, read and
// written through one typed accessor per key.
#pragma once

#include "ConstantsUnit.h"

#include <QDateTime>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <pugixml.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

enum class TProxyVersion { svNoSocks, svSocks4, svSocks4A, svSocks5 };
enum class TProxyAuthentication { saNoAuthentication, saUsernamePassword };
enum class TPrivateMessageAction { pmOpen, pmCurrent, pmChannels };

// Member names as stored in the file ("svSocks5", "pmOpen", ...).
QString EnumToString(TProxyVersion value);
QString EnumToString(TProxyAuthentication value);
QString EnumToString(TPrivateMessageAction value);
bool StringToEnum(const QString &text, TProxyVersion &value);
bool StringToEnum(const QString &text, TProxyAuthentication &value);
bool StringToEnum(const QString &text, TPrivateMessageAction &value);

// Colours as text: a colour name ("clRed", "clWindowText") when the colour has
// one, else "$" and eight upper-case hex digits. Reading also takes a decimal
// number; names match in any letter case.
QString ColorToString(TColor color);
bool StringToColor(const QString &text, TColor &color);

// A generic XML file kept as a document in memory. Whitespace between
// elements is kept as read; elements added through AppendElement are indented.
class TXMLConfig
{
public:
    explicit TXMLConfig(const QString &fileName = QString(), const QString &rootName = QString());
    virtual ~TXMLConfig();
    TXMLConfig(const TXMLConfig &) = delete;
    TXMLConfig &operator=(const TXMLConfig &) = delete;

    // The last child of start named like the first part of the dotted path
    // which also holds the rest of the path; a path without a dot matches
    // direct children only. Returns an empty node when there is none.
    static pugi::xml_node SearchByNodeName(pugi::xml_node start, const QString &path);

    // Opens the file: creates it with an empty root when missing; moves a file
    // that cannot be parsed aside (".corrupt-<yyyyMMdd-hhmmss>") and starts a
    // fresh one. Failures are recorded in the event log. Returns true when a
    // document is loaded.
    bool Open();
    // Writes the whole document through a temporary file and an atomic rename,
    // so a failure leaves the previous file untouched. Failures are recorded in
    // the event log and returned as false.
    bool SaveToFile();

    QString FileName() const { return FFileName; }
    void SetFileName(const QString &fileName) { FFileName = fileName; }
    pugi::xml_document &Document()
    {
        BumpGeneration();
        return FDocument;
    }
    // Moves on with every change of any store's document (a write, a load, an
    // edit through Document()): a reader may keep what it read as long as this
    // has not moved.
    static quint64 Generation() { return FGeneration.load(std::memory_order_acquire); }
    pugi::xml_node Root() const { return FDocument.document_element(); }
    bool Active() const { return FActive; }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    // The file a corrupt document was moved to by the last Open (empty when none).
    QString MovedAsideTo() const { return FMovedAsideTo; }

    // Appends an element to parent, indented one step deeper than parent.
    static pugi::xml_node AppendElement(pugi::xml_node parent, const char *name);
    // Removes node and the indentation in front of it.
    static void RemoveElement(pugi::xml_node node);
    // The text content of node (all its text below, in document order).
    static QString NodeText(pugi::xml_node node);
    static bool HasText(pugi::xml_node node);
    // Replaces the children of node by one text node.
    static void SetNodeText(pugi::xml_node node, const QString &text);

protected:
    void NewDocument();
    static void BumpGeneration() { FGeneration.fetch_add(1, std::memory_order_acq_rel); }

    QString FFileName;
    QString FRootName;
    pugi::xml_document FDocument;
    bool FActive = false;
    bool FModified = false;
    bool FWritable = true;
    QString FMovedAsideTo;
    static inline std::atomic<quint64> FGeneration{1};
};

class TMainConfig;

// A list key's entries, owned by the store. Every change writes the whole
// list back to the document, each entry trimmed. Used from the window thread.
class TConfigStringList
{
public:
    TConfigStringList(TMainConfig *owner, const QString &key);

    QStringList Items() const { return FItems; }
    int Count() const { return FItems.count(); }
    QString At(int index) const { return FItems.value(index); }
    QString operator[](int index) const { return FItems.value(index); }
    int IndexOf(const QString &text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    bool Contains(const QString &text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return IndexOf(text, cs) >= 0;
    }

    void SetItems(const QStringList &items);
    void Add(const QString &text);
    void Insert(int index, const QString &text);
    void Delete(int index);
    void Move(int from, int to);
    void Put(int index, const QString &text);
    void Clear();
    // Reads the entries from the document again.
    void Reload();

private:
    void WriteBack();

    TMainConfig *FOwner;
    QString FKey;
    QStringList FItems;
};

class TMainConfig : public TXMLConfig
{
public:
    // The single store over <AppData>/Config.xml, created on first use.
    static TMainConfig *Instance();
    // The store when it exists, without creating it.
    static TMainConfig *ExistingInstance();
    // The folder of the single store; call before first use (tests, tools).
    static void SetInstanceFolder(const QString &folder);
    // Destroys the single store, which writes the file when it has changes.
    static void DestroyInstance();
    // The process-wide store lock.
    static QRecursiveMutex &Lock();

    // ChatFont only takes a font installed on this machine; the window layer
    // connects the check. Without it every name is taken.
    static void SetFontCheck(std::function<bool(const QString &)> check);

    // A store over <folder>/Config.xml.
    explicit TMainConfig(const QString &folder);
    ~TMainConfig() override;

    // Generic access by key ("Nickname", "JoinOnConnect.Channel"). ReadValue
    // returns the default, a QString or a QStringList; WriteValue takes bool,
    // int, QString or QStringList. Tests may write any key through it.
    QVariant ReadValue(const QString &key, const QVariant &defaultValue) const;
    void WriteValue(const QString &key, const QVariant &value);

    // Writes the document to the file; false when that failed (the file then
    // keeps its previous content).
    bool Save();
    bool Destroying() const { return FDestroying; }

    static QString EncodeText(const QString &text);
    static QString DecodeText(const QString &text);

    // The stored (enciphered) form of a proxy password and back.
    static QString EncryptPassword(const QString &password);
    static QString DecryptPassword(const QString &stored);

    QString GetSound(const QString &event) const;
    void SetSound(const QString &event, const QString &path);

    // --- identity (connect dialog)
    QString Nickname() const;           void SetNickname(const QString &value);
    QString RealName() const;           void SetRealName(const QString &value);
    QString Username() const;           void SetUsername(const QString &value);
    QString Email() const;              void SetEmail(const QString &value);
    QString LastNetwork() const;        void SetLastNetwork(const QString &value);
    QString LastServer() const;         void SetLastServer(const QString &value);

    // --- connection behaviour
    bool ConnectOnStartup() const;      void SetConnectOnStartup(bool value);
    bool ReconnectOnDisconnect() const;                     // file only
    int MaxReconnectRetries() const;                        // file only
    bool PerformUserhost() const;                           // file only
    QString DefaultQuitReason() const;  void SetDefaultQuitReason(const QString &value);
    QString LastKickReason() const;                         // file only

    // --- list keys (store-owned, changes are written back at once)
    TConfigStringList *CommandsOnConnect();   void SetCommandsOnConnect(const QStringList &value);
    TConfigStringList *JoinOnConnect();       void SetJoinOnConnect(const QStringList &value);
    TConfigStringList *FavouriteChannels();   void SetFavouriteChannels(const QStringList &value);
    TConfigStringList *RecentChannels();      void SetRecentChannels(const QStringList &value);
    // Senders ignored (nick!user@host masks) and the extra words that make a
    // channel line a mention besides the own nick.
    TConfigStringList *IgnoreList();          void SetIgnoreList(const QStringList &value);
    TConfigStringList *HighlightWords();      void SetHighlightWords(const QStringList &value);
    int MaxRecentChannels() const;                          // file only

    // --- behaviour
    TPrivateMessageAction OnPrivateMessageAction() const;
    void SetOnPrivateMessageAction(TPrivateMessageAction value);
    bool AlertOnPrivate() const;        void SetAlertOnPrivate(bool value);
    bool MinimizeToTray() const;        void SetMinimizeToTray(bool value);
    bool ConfirmURLNavigate() const;    void SetConfirmURLNavigate(bool value);
    bool CheckUpdateOnStartup() const;  void SetCheckUpdateOnStartup(bool value);
    bool NotifyOnHighlight() const;     void SetNotifyOnHighlight(bool value);
    bool ShowInvitesInCurrent() const;                      // file only
    bool ShowKeyInTitle() const;                            // file only

    // --- chat view
    bool Timestamp() const;             void SetTimestamp(bool value);
    QString TimestampFormat() const;    void SetTimestampFormat(const QString &value);
    bool StripColors() const;           void SetStripColors(bool value);
    bool StripStyles() const;           void SetStripStyles(bool value);
    bool UseImageSmilies() const;       void SetUseImageSmilies(bool value);
    QString ChatFont() const;           void SetChatFont(const QString &value); // checked
    int ChatFontSize() const;           void SetChatFontSize(int value);
    QString UserListFont() const;       void SetUserListFont(const QString &value);
    int UserListFontSize() const;       void SetUserListFontSize(int value);

    // --- colours
    TColor MessageColor() const;        void SetMessageColor(TColor value);
    TColor NoticeColor() const;         void SetNoticeColor(TColor value);
    TColor UserNoticeColor() const;     void SetUserNoticeColor(TColor value);
    TColor ActionColor() const;         void SetActionColor(TColor value);
    TColor KickColor() const;           void SetKickColor(TColor value);
    TColor WarningColor() const;        void SetWarningColor(TColor value);
    TColor HighlightColor() const;      void SetHighlightColor(TColor value); // a mention's background

    // --- toolbar
    bool ShowCaptions() const;          void SetShowCaptions(bool value);
    bool UseSmallImages() const;        void SetUseSmallImages(bool value);

    // --- chat views
    // The most lines a chat view holds, also while scrolled back.
    int MaxScrollbackLines() const;     void SetMaxScrollbackLines(int value);

    // --- debug view
    int MaxDebugLines() const;                              // file only
    bool StripCodesFromDebug() const;                       // file only

    // --- logging
    bool LogChannels() const;           void SetLogChannels(bool value);
    bool LogPrivate() const;            void SetLogPrivate(bool value);
    bool LogDCCChat() const;            void SetLogDCCChat(bool value);
    bool LogServer() const;             void SetLogServer(bool value);
    QString LogDirectory() const;       void SetLogDirectory(const QString &value);
    QString DateStringFormat() const;                       // file only

    // --- DCC
    QString DownloadDirectory() const;  void SetDownloadDirectory(const QString &value);
    int MinDCCPort() const;                                 // file only
    int MaxDCCPort() const;                                 // file only

    // --- proxy
    TProxyVersion ProxyVersion() const; void SetProxyVersion(TProxyVersion value);
    QString ProxyHost() const;          void SetProxyHost(const QString &value);
    int ProxyPort() const;              void SetProxyPort(int value);
    TProxyAuthentication ProxyAuthentication() const;
    void SetProxyAuthentication(TProxyAuthentication value);
    QString ProxyUsername() const;      void SetProxyUsername(const QString &value);
    QString ProxyPassword() const;      void SetProxyPassword(const QString &value); // enciphered in the file

    // --- ident responder
    bool UseIdentServer() const;                            // file only
    bool IdentServerAlwaysOn() const;                       // file only
    QString IdentServerIdentity() const;                    // file only
    QString IdentServerSystem() const;                      // file only

    // Defaults that depend on the machine.
    static QString DefaultLogDirectory();
    static QString DefaultDownloadDirectory();
    static const QString DefaultEmail;

private:
    static std::function<bool(const QString &)> FontCheckHook();
    QString ReadText(const QString &key, const QString &defaultValue) const;
    bool ReadBool(const QString &key, bool defaultValue) const;
    int ReadInt(const QString &key, int defaultValue) const;
    TColor ReadColor(const QString &key, TColor defaultValue) const;
    TConfigStringList *List(const QString &key);
    void SetList(const QString &key, const QStringList &value);

    bool FDestroying = false;
    std::map<QString, std::unique_ptr<TConfigStringList>> FLists;
};
