// The keys of Config.xml: one typed accessor per key, with its default.
#include "ConfigUnit.h"

#include <QDir>

#include "UtilsUnit.h"

// --------------------------------------------------------------- conversions

QString TMainConfig::ReadText(const QString &key, const QString &defaultValue) const
{
    // Values are expected as strings; anything ReadValue returns with another type gives
    // defaultValue.
    const QVariant v = ReadValue(key, defaultValue);
    return v.typeId() == QMetaType::QString ? v.toString() : defaultValue;
}

bool TMainConfig::ReadBool(const QString &key, bool defaultValue) const
{
    // The bool default passed to ReadValue is not a string, so if ReadValue hands that default
    // back, the type check returns defaultValue unchanged.
    const QVariant v = ReadValue(key, defaultValue);
    if (v.typeId() != QMetaType::QString)
        return defaultValue;
    const QString s = v.toString();
    // Accepted: "True" or "False" in any letter case, or a decimal integer where any nonzero value
    // is true. So "1" and "-2" give true, "0" gives false and "yes" gives the default.
    if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const qlonglong n = s.toLongLong(&ok, 10);
    return ok ? n != 0 : defaultValue;
}

int TMainConfig::ReadInt(const QString &key, int defaultValue) const
{
    const QVariant v = ReadValue(key, defaultValue);
    if (v.typeId() != QMetaType::QString)
        return defaultValue;
    bool ok = false;
    // Base 10 only: "0x10", or a number outside the range of int, fails toInt and yields the
    // default.
    const int n = v.toString().toInt(&ok, 10);
    return ok ? n : defaultValue;
}

TColor TMainConfig::ReadColor(const QString &key, TColor defaultValue) const
{
    const QVariant v = ReadValue(key, QVariant());
    TColor color = defaultValue;
    // A missing value, a value that is not a string, or a text StringToColor rejects all yield
    // defaultValue.
    if (v.typeId() != QMetaType::QString || !StringToColor(v.toString(), color))
        return defaultValue;
    return color;
}

namespace {

// Works for any enum type with a StringToEnum overload. The setters below write EnumToString's
// text, so the two must agree on spelling.
template <typename E>
E ReadEnum(const TMainConfig *config, const QString &key, E defaultValue)
{
    const QVariant v = config->ReadValue(key, QVariant());
    E value = defaultValue;
    if (v.typeId() != QMetaType::QString || !StringToEnum(v.toString(), value))
        return defaultValue;
    return value;
}

} // namespace

QString TMainConfig::DefaultLogDirectory()
{
    // Beside the executable is not writable for an installed program, so the
    // logs go below the application data folder.
    try {
        // Any std::exception from AppDataFolder falls back to a Logs folder in the home directory.
        return QDir(AppDataFolder()).filePath(QStringLiteral("Logs"));
    } catch (const std::exception &) {
        return QDir(QDir::homePath()).filePath(QStringLiteral("Logs"));
    }
}

QString TMainConfig::DefaultDownloadDirectory()
{
    QString dir = QDir::tempPath();
    // The slash is added only when missing: "/tmp" becomes "/tmp/".
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// ------------------------------------------------------------------- keys

#define TEXT_KEY(Name, Default) \
    QString TMainConfig::Name() const { return ReadText(QStringLiteral(#Name), Default); }
// #Name turns the accessor's name into the stored key, so renaming an accessor changes the key and
// loses values saved under the old one. The _W forms add a Set accessor; keys declared without it
// get no setter here.
#define TEXT_KEY_W(Name, Default) \
    TEXT_KEY(Name, Default) \
    void TMainConfig::Set##Name(const QString &value) { WriteValue(QStringLiteral(#Name), value); }
#define BOOL_KEY(Name, Default) \
    bool TMainConfig::Name() const { return ReadBool(QStringLiteral(#Name), Default); }
#define BOOL_KEY_W(Name, Default) \
    BOOL_KEY(Name, Default) \
    void TMainConfig::Set##Name(bool value) { WriteValue(QStringLiteral(#Name), value); }
#define INT_KEY(Name, Default) \
    int TMainConfig::Name() const { return ReadInt(QStringLiteral(#Name), Default); }
#define INT_KEY_W(Name, Default) \
    INT_KEY(Name, Default) \
    void TMainConfig::Set##Name(int value) { WriteValue(QStringLiteral(#Name), value); }
#define COLOR_KEY(Name, Default) \
    TColor TMainConfig::Name() const { return ReadColor(QStringLiteral(#Name), Default); }
// Colors are stored as ColorToString text, which ReadColor parses back through StringToColor.
#define COLOR_KEY_W(Name, Default) \
    COLOR_KEY(Name, Default) \
    void TMainConfig::Set##Name(TColor value) { WriteValue(QStringLiteral(#Name), ColorToString(value)); }
#define ENUM_KEY_W(Type, Name, Default) \
    Type TMainConfig::Name() const { return ReadEnum(this, QStringLiteral(#Name), Default); } \
    void TMainConfig::Set##Name(Type value) { WriteValue(QStringLiteral(#Name), EnumToString(value)); }
// Adjacent string literals join into one key, such as "IgnoreList.Mask"; both accessors pass that
// key to List and SetList.
#define LIST_KEY_W(Head, Tail) \
    TConfigStringList *TMainConfig::Head() { return List(QStringLiteral(#Head "." #Tail)); } \
    void TMainConfig::Set##Head(const QStringList &value) { SetList(QStringLiteral(#Head "." #Tail), value); }

// Default is expanded into each accessor's body, so it is evaluated on every read. For example,
// DefaultLogDirectory() and DefaultDownloadDirectory() run each time their key is read.
TEXT_KEY_W(Nickname, QStringLiteral("JohnDoe"))
TEXT_KEY_W(RealName, QStringLiteral("JohnDoe"))
TEXT_KEY_W(Username, QStringLiteral("johndoe"))
TEXT_KEY_W(Email, DefaultEmail)
TEXT_KEY_W(LastNetwork, QString())
TEXT_KEY_W(LastServer, QString())

BOOL_KEY_W(ConnectOnStartup, false)
BOOL_KEY(ReconnectOnDisconnect, true)
INT_KEY(MaxReconnectRetries, 3)
BOOL_KEY(PerformUserhost, true)
TEXT_KEY_W(DefaultQuitReason, QStringLiteral("Orvane IRC"))
TEXT_KEY(LastKickReason, QStringLiteral("Orvane IRC"))

LIST_KEY_W(CommandsOnConnect, Command)
LIST_KEY_W(JoinOnConnect, Channel)
LIST_KEY_W(FavouriteChannels, Channel)
LIST_KEY_W(RecentChannels, Channel)
LIST_KEY_W(IgnoreList, Mask)
LIST_KEY_W(HighlightWords, Word)
INT_KEY(MaxRecentChannels, 5)

ENUM_KEY_W(TPrivateMessageAction, OnPrivateMessageAction, TPrivateMessageAction::pmOpen)
BOOL_KEY_W(AlertOnPrivate, false)
BOOL_KEY_W(MinimizeToTray, false)
BOOL_KEY_W(ConfirmURLNavigate, true)
BOOL_KEY_W(CheckUpdateOnStartup, true)
BOOL_KEY_W(NotifyOnHighlight, true)
BOOL_KEY(ShowInvitesInCurrent, false)
BOOL_KEY(ShowKeyInTitle, false)

BOOL_KEY_W(Timestamp, true)
TEXT_KEY_W(TimestampFormat, QStringLiteral("[t]"))
BOOL_KEY_W(StripColors, false)
BOOL_KEY_W(StripStyles, false)
BOOL_KEY_W(UseImageSmilies, true)
TEXT_KEY(ChatFont, QStringLiteral("FixedSys"))
INT_KEY_W(ChatFontSize, 10)
TEXT_KEY_W(UserListFont, QStringLiteral("FixedSys"))
INT_KEY_W(UserListFontSize, 10)

COLOR_KEY_W(MessageColor, clWindowText)
COLOR_KEY_W(NoticeColor, clGreen)
COLOR_KEY_W(UserNoticeColor, RGBColor(127, 0, 0))
COLOR_KEY_W(ActionColor, RGBColor(156, 0, 156))
COLOR_KEY_W(KickColor, clRed)
COLOR_KEY_W(WarningColor, clRed)
COLOR_KEY_W(HighlightColor, RGBColor(255, 236, 160))

BOOL_KEY_W(ShowCaptions, true)
BOOL_KEY_W(UseSmallImages, false)

INT_KEY_W(MaxScrollbackLines, 100000)

INT_KEY(MaxDebugLines, 500)
BOOL_KEY(StripCodesFromDebug, true)

BOOL_KEY_W(LogChannels, false)
BOOL_KEY_W(LogPrivate, false)
BOOL_KEY_W(LogDCCChat, false)
BOOL_KEY_W(LogServer, false)
TEXT_KEY_W(LogDirectory, DefaultLogDirectory())
TEXT_KEY(DateStringFormat, QStringLiteral("yyyy-mm-dd hh:nn:ss"))

TEXT_KEY_W(DownloadDirectory, DefaultDownloadDirectory())
INT_KEY(MinDCCPort, 1024)
INT_KEY(MaxDCCPort, 8192)

ENUM_KEY_W(TProxyVersion, ProxyVersion, TProxyVersion::svNoSocks)
TEXT_KEY_W(ProxyHost, QString())
INT_KEY_W(ProxyPort, 1080)
ENUM_KEY_W(TProxyAuthentication, ProxyAuthentication, TProxyAuthentication::saNoAuthentication)
TEXT_KEY_W(ProxyUsername, QString())

BOOL_KEY(UseIdentServer, true)
BOOL_KEY(IdentServerAlwaysOn, false)
TEXT_KEY(IdentServerIdentity, QStringLiteral("johndoe"))
TEXT_KEY(IdentServerSystem, QStringLiteral("WIN32"))

void TMainConfig::SetChatFont(const QString &value)
{
    // The hook is copied under Lock() and called after the lock is released, so the check never
    // runs with the mutex held. With no hook set, any font name is written; a name the hook
    // rejects is dropped without a write or an error.
    std::function<bool(const QString &)> check;
    {
        QMutexLocker locker(&Lock());
        check = FontCheckHook();
    }
    if (check && !check(value))
        return;
    WriteValue(QStringLiteral("ChatFont"), value);
}

QString TMainConfig::ProxyPassword() const
{
    // ReadText gives the stored text, empty when absent, and DecryptPassword turns it back into
    // the password.
    return DecryptPassword(ReadText(QStringLiteral("ProxyPassword"), QString()));
}

void TMainConfig::SetProxyPassword(const QString &value)
{
    // Only the EncryptPassword form reaches the config, and ProxyPassword reverses it.
    WriteValue(QStringLiteral("ProxyPassword"), EncryptPassword(value));
}
