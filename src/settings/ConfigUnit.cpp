// TXMLConfig: the XML file kept in memory; TMainConfig: the single store,
// its lock and generic access by key.
#include "ConfigUnit.h"
#include "LogUnit.h"
#include "UtilsUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <cstring>

namespace {

// Whitespace text, the declaration, comments, processing instructions and the doctype are kept in
// the tree, so a save writes them back as read and AppendElement can copy the indentation already
// there.
constexpr unsigned ParseOptions = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration
    | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;
const char Indent[] = "  ";

QString FromUtf8(const char *text)
{
    return QString::fromUtf8(text);
}

// An empty string counts as blank.
bool IsBlank(const char *text)
{
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    return true;
}

bool IsBlankText(pugi::xml_node node)
{
    return node && node.type() == pugi::node_pcdata && IsBlank(node.value());
}

// Collects the serialised document.
struct TByteWriter : pugi::xml_writer
{
    QByteArray data;
    // pugixml hands over the output in pieces, and they are appended in the order given.
    void write(const void *bytes, size_t size) override
    {
        data.append(static_cast<const char *>(bytes), qsizetype(size));
    }
};

void Failure(const QString &message)
{
    TLog::Event(0, llStoreFailure, message);
}

} // namespace

// ---------------------------------------------------------------- TXMLConfig

TXMLConfig::TXMLConfig(const QString &fileName, const QString &rootName)
    : FFileName(fileName), FRootName(rootName)
{
}

TXMLConfig::~TXMLConfig() = default;

// Only the first dot splits the path: "Sounds.Join" looks at the "Sounds" children and then for
// "Join" under them. Each matching child overwrites result, so the answer comes from the last
// match alone, even when that match holds nothing for the rest of the path.
pugi::xml_node TXMLConfig::SearchByNodeName(pugi::xml_node start, const QString &path)
{
    pugi::xml_node result;
    if (!start)
        return result;
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    const QByteArray head = (dot < 0 ? path : path.left(dot)).toUtf8();
    const QString rest = dot < 0 ? QString() : path.mid(dot + 1);
    for (pugi::xml_node child : start.children()) {
        if (child.type() != pugi::node_element || std::strcmp(child.name(), head.constData()) != 0)
            continue;
        result = dot < 0 ? child : SearchByNodeName(child, rest);
    }
    return result;
}

// Leaves a declaration with version 1.0 and an empty root named FRootName; callers set FActive and
// FWritable themselves.
void TXMLConfig::NewDocument()
{
    FDocument.reset();
    pugi::xml_node declaration = FDocument.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    FDocument.append_child(FRootName.toUtf8().constData());
}

bool TXMLConfig::Open()
{
    // Every path that returns sets FActive, so only an exception leaves the store inactive.
    // FWritable ends false exactly when the file on disk must stay as it is: no file name, an
    // unreadable file, or a corrupt file that could not be renamed.
    FActive = false;
    FWritable = true;
    FModified = false;
    FMovedAsideTo.clear();
    FDocument.reset();
    // Readers that kept values from the previous document must see that it changed.
    BumpGeneration();

    if (FFileName.isEmpty()) {
        NewDocument();
        FActive = true;
        FWritable = false;
        Failure(QStringLiteral("No file for the %1 document").arg(FRootName));
        return false;
    }

    // A missing file is created at once from the empty document, and the result of that save does
    // not change the return value.
    if (!QFileInfo::exists(FFileName)) {
        NewDocument();
        FActive = true;
        SaveToFile();
        return true;
    }

    QFile file(FFileName);
    QByteArray data;
    bool readOk = file.open(QIODevice::ReadOnly);
    if (readOk) {
        data = file.readAll();
        readOk = file.error() == QFileDevice::NoError;
    }
    if (!readOk) {
        // The file is there but unreadable: work on an empty document in
        // memory and never write over what the user has.
        Failure(QStringLiteral("Could not read %1: %2").arg(FFileName, file.errorString()));
        NewDocument();
        FActive = true;
        FWritable = false;
        return false;
    }
    file.close();

    const pugi::xml_parse_result parsed =
        FDocument.load_buffer(data.constData(), size_t(data.size()), ParseOptions, pugi::encoding_auto);
    // The assignment yields true, so this returns true.
    if (parsed && FDocument.document_element())
        return FActive = true;

    // A parse that succeeds but finds no root element is handled like a corrupt file.
    const QString reason = parsed ? QStringLiteral("no root element") : FromUtf8(parsed.description());
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = FFileName + QStringLiteral(".corrupt-") + stamp;
    // When the stamped name is taken, the suffixes -1, -2 and so on are tried until a free name is
    // found, e.g. Config.xml.corrupt-<stamp>-1.
    for (int i = 1; QFileInfo::exists(aside); ++i)
        aside = FFileName + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(i);
    NewDocument();
    FActive = true;
    // The empty document is in place before the rename, so the store can be used whatever happens
    // to the file.
    if (!QFile::rename(FFileName, aside)) {
        Failure(QStringLiteral("Could not parse %1 (%2) nor move it aside; it is left as it is")
                    .arg(FFileName, reason));
        FWritable = false;
        return false;
    }
    FMovedAsideTo = aside;
    Failure(QStringLiteral("Could not parse %1 (%2); it was moved to %3").arg(FFileName, reason, aside));
    SaveToFile();
    return true;
}

bool TXMLConfig::SaveToFile()
{
    // Refuses while Open has left the store read-only, so content on disk that was never read or
    // renamed stays as it is.
    if (!FWritable) {
        Failure(QStringLiteral("%1 was not saved: its previous content could not be read")
                    .arg(FFileName.isEmpty() ? FRootName : FFileName));
        return false;
    }
    TByteWriter writer;
    // Top-level text (the line breaks between the declaration and the root) is skipped and
    // replaced by one newline after each node. format_raw adds no indentation of its own, so the
    // whitespace text nodes kept inside the root give the layout.
    for (pugi::xml_node node : FDocument.children()) {
        if (node.type() == pugi::node_pcdata)
            continue;
        node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
        writer.data.append('\n');
    }

    // Unbuffered, so that a short write shows here: a buffered QSaveFile may
    // commit a truncated file when its final flush fails.
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        Failure(QStringLiteral("Could not save %1: %2").arg(FFileName, file.errorString()));
        return false;
    }
#ifdef Q_OS_UNIX
    // The settings hold the proxy password: readable by the user only, also
    // when an older file was readable by others.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    const char *data = writer.data.constData();
    // write may put out fewer bytes than asked; the loop goes on until all bytes are written or a
    // call reports zero or an error.
    qint64 left = writer.data.size();
    while (left > 0) {
        const qint64 written = file.write(data, left);
        if (written <= 0) {
            Failure(QStringLiteral("Could not save %1: %2").arg(FFileName, file.errorString()));
            // Cancelling first makes the commit that follows discard the temporary file, so the
            // previous file stays as it was.
            file.cancelWriting();
            file.commit();
            return false;
        }
        data += written;
        left -= written;
    }
    if (!file.commit()) {
        Failure(QStringLiteral("Could not save %1: %2").arg(FFileName, file.errorString()));
        return false;
    }
    // Only a fully committed write clears the modified flag.
    FModified = false;
    return true;
}

pugi::xml_node TXMLConfig::AppendElement(pugi::xml_node parent, const char *name)
{
    int depth = 0;
    // Counts the element ancestors of parent. For the root element the document node stops the
    // loop, so depth is 0 and a new child gets a newline and two spaces.
    for (pugi::xml_node p = parent.parent(); p && p.type() == pugi::node_element; p = p.parent())
        ++depth;
    std::string inner = "\n";
    for (int i = 0; i <= depth; ++i)
        inner += Indent;
    // Follow the indentation the siblings already have.
    for (pugi::xml_node c = parent.last_child(); c; c = c.previous_sibling())
        if (c.type() == pugi::node_element) {
            // When whitespace text comes just before the last element child, that exact text is
            // used instead, so the tabs or widths already in the file carry on.
            if (IsBlankText(c.previous_sibling()))
                inner = c.previous_sibling().value();
            break;
        }

    pugi::xml_node last = parent.last_child();
    // parent ends with its closing indentation: the new indentation and element go in before it,
    // and that closing text stays last.
    if (IsBlankText(last)) {
        parent.insert_child_before(pugi::node_pcdata, last).set_value(inner.c_str());
        return parent.insert_child_before(name, last);
    }
    // Otherwise parent has no trailing whitespace, as in an empty <Config/>. The indentation, the
    // element and a closing break at parent's own depth are appended, giving <Config>, newline,
    // two spaces, <Name/>, newline, </Config>.
    std::string outer = "\n";
    for (int i = 0; i < depth; ++i)
        outer += Indent;
    parent.append_child(pugi::node_pcdata).set_value(inner.c_str());
    pugi::xml_node element = parent.append_child(name);
    parent.append_child(pugi::node_pcdata).set_value(outer.c_str());
    return element;
}

void TXMLConfig::RemoveElement(pugi::xml_node node)
{
    pugi::xml_node parent = node.parent();
    if (!parent)
        return;
    // Only whitespace text directly before node is removed; any text after it stays.
    pugi::xml_node before = node.previous_sibling();
    if (IsBlankText(before))
        parent.remove_child(before);
    parent.remove_child(node);
}

QString TXMLConfig::NodeText(pugi::xml_node node)
{
    // Comments and processing instructions add nothing, and child elements are descended into, so
    // <a>x<b>y</b></a> gives "xy".
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
        return FromUtf8(node.value());
    QString text;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata
            || child.type() == pugi::node_element)
            text += NodeText(child);
    return text;
}

bool TXMLConfig::HasText(pugi::xml_node node)
{
    return !NodeText(node).isEmpty();
}

void TXMLConfig::SetNodeText(pugi::xml_node node, const QString &text)
{
    // Every child goes, elements included; with empty text the node is left without children.
    while (node.first_child())
        node.remove_child(node.first_child());
    if (!text.isEmpty())
        node.append_child(pugi::node_pcdata).set_value(text.toUtf8().constData());
}

// ------------------------------------------------------ enumerations, colours

namespace {

// Names match in any letter case; value is left unchanged when nothing matches.
template <typename E, size_t N>
bool FindEnum(const QString &text, const std::pair<E, const char *> (&names)[N], E &value)
{
    for (const auto &n : names)
        if (text.compare(QLatin1String(n.second), Qt::CaseInsensitive) == 0) {
            value = n.first;
            return true;
        }
    return false;
}

// A value with no entry in the table is written as its number.
template <typename E, size_t N>
QString EnumName(E value, const std::pair<E, const char *> (&names)[N])
{
    for (const auto &n : names)
        if (n.first == value)
            return QLatin1String(n.second);
    return QString::number(int(value));
}

const std::pair<TProxyVersion, const char *> ProxyVersionNames[] = {
    {TProxyVersion::svNoSocks, "svNoSocks"},
    {TProxyVersion::svSocks4, "svSocks4"},
    {TProxyVersion::svSocks4A, "svSocks4A"},
    {TProxyVersion::svSocks5, "svSocks5"},
};
const std::pair<TProxyAuthentication, const char *> ProxyAuthenticationNames[] = {
    {TProxyAuthentication::saNoAuthentication, "saNoAuthentication"},
    {TProxyAuthentication::saUsernamePassword, "saUsernamePassword"},
};
const std::pair<TPrivateMessageAction, const char *> PrivateMessageActionNames[] = {
    {TPrivateMessageAction::pmOpen, "pmOpen"},
    {TPrivateMessageAction::pmCurrent, "pmCurrent"},
    {TPrivateMessageAction::pmChannels, "pmChannels"},
};

// The colour names, in the order that decides which name a value is written with.
const std::pair<TColor, const char *> ColorNames[] = {
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
    {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
    {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"}, {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"}, {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"}, {clBackground, "clBackground"}, {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"}, {clBtnShadow, "clBtnShadow"}, {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"}, {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"}, {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"}, {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"}, {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"}, {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"}, {clMenu, "clMenu"}, {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"}, {clMenuText, "clMenuText"}, {clNone, "clNone"},
    {clScrollBar, "clScrollBar"}, {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"}, {clWindowFrame, "clWindowFrame"}, {clWindowText, "clWindowText"},
};

} // namespace

QString EnumToString(TProxyVersion value) { return EnumName(value, ProxyVersionNames); }
QString EnumToString(TProxyAuthentication value) { return EnumName(value, ProxyAuthenticationNames); }
QString EnumToString(TPrivateMessageAction value) { return EnumName(value, PrivateMessageActionNames); }
bool StringToEnum(const QString &text, TProxyVersion &value) { return FindEnum(text, ProxyVersionNames, value); }
bool StringToEnum(const QString &text, TProxyAuthentication &value)
{
    return FindEnum(text, ProxyAuthenticationNames, value);
}
bool StringToEnum(const QString &text, TPrivateMessageAction &value)
{
    return FindEnum(text, PrivateMessageActionNames, value);
}

QString ColorToString(TColor color)
{
    // The first entry with the colour's value wins. A value no entry has becomes "$" and eight
    // upper-case hex digits, e.g. 0x123456 gives "$00123456".
    for (const auto &n : ColorNames)
        if (n.first == color)
            return QLatin1String(n.second);
    return QLatin1Char('$') + QString::number(color, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

bool StringToColor(const QString &text, TColor &color)
{
    for (const auto &n : ColorNames)
        if (text.compare(QLatin1String(n.second), Qt::CaseInsensitive) == 0) {
            color = n.first;
            return true;
        }
    bool ok = false;
    qlonglong value = 0;
    // At most eight hex digits after "$" and no sign, so "$FFFFFFFF" is taken while "$-1" and a
    // bare "$" are not.
    if (text.startsWith(QLatin1Char('$'))) {
        const QString digits = text.mid(1);
        if (digits.isEmpty() || digits.size() > 8)
            return false;
        value = digits.toLongLong(&ok, 16);
        if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+')))
            ok = false;
    } else {
        // Decimal text must lie within the signed and unsigned 32-bit ranges taken together. The
        // cast below wraps negative values, so "-1" reads as 0xFFFFFFFF.
        value = text.toLongLong(&ok, 10);
        ok = ok && value >= -2147483648LL && value <= 4294967295LL;
    }
    if (!ok)
        return false;
    color = TColor(quint32(value));
    return true;
}

// -------------------------------------------------------------- TMainConfig

namespace {

// Read without the lock on the fast path of Instance; set and cleared only while Lock is held.
std::atomic<TMainConfig *> instance{nullptr};
QString instanceFolder;
// Set and read under Lock; empty until SetFontCheck is called.
std::function<bool(const QString &)> fontCheck;

// Destroys the single store at process end unless the application did so.
struct TInstanceGuard
{
    // Calling Lock here makes its function-local mutex complete before this guard, so the mutex is
    // destroyed after the guard and DestroyInstance can still lock it at process end.
    TInstanceGuard() { TMainConfig::Lock(); }
    ~TInstanceGuard() { TMainConfig::DestroyInstance(); }
} instanceGuard;

QString ValueToText(const QVariant &value)
{
    // Booleans are stored as "True" and "False"; every other type goes through QVariant::toString.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

void SplitKey(const QString &key, QByteArray &head, QByteArray &tail)
{
    // Splits at the first dot only: "JoinOnConnect.Channel" gives head JoinOnConnect and tail
    // Channel, and a key without a dot gives an empty tail.
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    head = (dot < 0 ? key : key.left(dot)).toUtf8();
    tail = dot < 0 ? QByteArray() : key.mid(dot + 1).toUtf8();
}

} // namespace

const QString TMainConfig::DefaultEmail = QStringLiteral("johndoe@example.com");

QRecursiveMutex &TMainConfig::Lock()
{
    static QRecursiveMutex lock;
    return lock;
}

TMainConfig *TMainConfig::Instance()
{
    // Checked once without the lock and again under it, so two first callers still create only one
    // store.
    if (TMainConfig *existing = instance.load())
        return existing;
    QMutexLocker locker(&Lock());
    if (!instance.load()) {
        // instanceFolder is read under the same lock SetInstanceFolder takes; setting it after
        // this point does not move the existing store.
        auto *created = new TMainConfig(instanceFolder);
        instance.store(created);
    }
    return instance.load();
}

TMainConfig *TMainConfig::ExistingInstance()
{
    return instance.load();
}

void TMainConfig::SetInstanceFolder(const QString &folder)
{
    QMutexLocker locker(&Lock());
    instanceFolder = folder;
}

void TMainConfig::DestroyInstance()
{
    QMutexLocker locker(&Lock());
    // exchange clears the pointer before the delete, so a later Instance call creates a new store.
    TMainConfig *existing = instance.exchange(nullptr);
    delete existing;
}

void TMainConfig::SetFontCheck(std::function<bool(const QString &)> check)
{
    QMutexLocker locker(&Lock());
    fontCheck = std::move(check);
}

std::function<bool(const QString &)> TMainConfig::FontCheckHook()
{
    QMutexLocker locker(&Lock());
    return fontCheck;
}

TMainConfig::TMainConfig(const QString &folder)
    : TXMLConfig(QString(), QStringLiteral("Config"))
{
    QMutexLocker locker(&Lock());
    try {
        // An empty folder argument means the application data folder.
        const QString dir = folder.isEmpty() ? AppDataFolder() : folder;
        FFileName = QDir(dir).filePath(ConfigFileName);
        Open();
    } catch (const std::exception &e) {
        Failure(QString::fromLocal8Bit(e.what()));
    }
    // Open sets FActive on every path it returns by, so this runs only after an exception. With no
    // file name, Open builds an empty document that is marked not writable.
    if (!FActive) {
        // No file to go with: keep an empty document in memory, never written.
        FFileName.clear();
        Open();
    }
}

TMainConfig::~TMainConfig()
{
    QMutexLocker locker(&Lock());
    // Set under the lock. ReadValue, WriteValue and the sound methods check it both before and
    // after locking, so calls that were waiting on the lock return their default or do nothing.
    FDestroying = true;
    // Unsaved changes are written once here; a failure is only logged.
    if (FActive && FModified)
        SaveToFile();
    FLists.clear();
}

QVariant TMainConfig::ReadValue(const QString &key, const QVariant &defaultValue) const
{
    if (FDestroying)
        return defaultValue;
    QMutexLocker locker(&Lock());
    if (FDestroying)
        return defaultValue;
    const pugi::xml_node root = Root();
    if (!root)
        return defaultValue;
    QByteArray head, tail;
    SplitKey(key, head, tail);
    const pugi::xml_node element = root.child(head.constData());
    if (!element)
        return defaultValue;
    // A value attribute wins over child elements. Otherwise the children named by the key's tail
    // that hold text form the list, so "JoinOnConnect.Channel" reads each <Channel> under
    // <JoinOnConnect>. Children with no match give an empty list, and an element with neither
    // gives the default.
    if (const pugi::xml_attribute value = element.attribute("value"))
        return DecodeText(FromUtf8(value.value()));
    if (element.first_child()) {
        QStringList items;
        for (pugi::xml_node child : element.children())
            if (child.type() == pugi::node_element && tail == child.name() && HasText(child))
                items.append(DecodeText(NodeText(child)));
        return items;
    }
    return defaultValue;
}

void TMainConfig::WriteValue(const QString &key, const QVariant &value)
{
    if (FDestroying)
        return;
    QMutexLocker locker(&Lock());
    if (FDestroying)
        return;
    pugi::xml_node root = Root();
    if (!root)
        return;
    QByteArray head, tail;
    SplitKey(key, head, tail);
    pugi::xml_node element = root.child(head.constData());
    if (!element)
        element = AppendElement(root, head.constData());
    // For a list every child is replaced, and each entry becomes one element named by the tail. An
    // empty list leaves an empty element, which reads back as the default.
    if (value.typeId() == QMetaType::QStringList) {
        // A stale value attribute would hide the list when it is read back.
        element.remove_attribute("value");
        while (element.first_child())
            element.remove_child(element.first_child());
        for (const QString &entry : value.toStringList())
            SetNodeText(AppendElement(element, tail.constData()), EncodeText(entry));
    } else {
        // A scalar only sets the attribute. Children left from an earlier list stay but are
        // hidden, since the attribute is read first.
        pugi::xml_attribute attribute = element.attribute("value");
        if (!attribute)
            attribute = element.append_attribute("value");
        // EncodeText runs before pugixml escapes on output, so text is escaped twice in the file:
        // "a&b" is stored as a&amp;amp;b, and DecodeText undoes the inner layer when it is read.
        attribute.set_value(EncodeText(ValueToText(value)).toUtf8().constData());
    }
    FModified = true;
    BumpGeneration();
}

bool TMainConfig::Save()
{
    QMutexLocker locker(&Lock());
    // An inactive store has no loaded document to write.
    if (!FActive)
        return false;
    return SaveToFile();
}

QString TMainConfig::EncodeText(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    s.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return s;
}

QString TMainConfig::DecodeText(const QString &text)
{
    // &amp; is replaced last. The text "&lt;" is encoded as "&amp;lt;", which the earlier
    // replacements leave alone and the last turns back into "&lt;" rather than "<". Entities match
    // in any letter case.
    QString s = text;
    s.replace(QLatin1String("&lt;"), QLatin1String("<"), Qt::CaseInsensitive);
    s.replace(QLatin1String("&gt;"), QLatin1String(">"), Qt::CaseInsensitive);
    s.replace(QLatin1String("&apos;"), QLatin1String("'"), Qt::CaseInsensitive);
    s.replace(QLatin1String("&quot;"), QLatin1String("\""), Qt::CaseInsensitive);
    s.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
    return s;
}

QString TMainConfig::GetSound(const QString &event) const
{
    if (FDestroying)
        return QString();
    QMutexLocker locker(&Lock());
    // A dotted event leads further down: "a.b" finds <b> under <a> under <Sounds>.
    const pugi::xml_node found = SearchByNodeName(Root(), QStringLiteral("Sounds.") + event);
    return found ? DecodeText(NodeText(found)) : QString();
}

void TMainConfig::SetSound(const QString &event, const QString &path)
{
    if (FDestroying)
        return;
    QMutexLocker locker(&Lock());
    pugi::xml_node root = Root();
    if (!root || FDestroying)
        return;
    pugi::xml_node sounds = SearchByNodeName(root, QStringLiteral("Sounds"));
    if (!sounds)
        sounds = AppendElement(root, "Sounds");
    pugi::xml_node element = SearchByNodeName(sounds, event);
    if (!element)
        element = AppendElement(sounds, event.toUtf8().constData());
    SetNodeText(element, EncodeText(path));
    FModified = true;
    BumpGeneration();
}

// ------------------------------------------------------- list keys

TConfigStringList *TMainConfig::List(const QString &key)
{
    QMutexLocker locker(&Lock());
    // operator[] inserts an empty pointer for a new key. The list is made on first request, and
    // its pointer stays valid until the store is destroyed.
    auto &list = FLists[key];
    if (!list)
        list = std::make_unique<TConfigStringList>(this, key);
    return list.get();
}

void TMainConfig::SetList(const QString &key, const QStringList &value)
{
    List(key)->SetItems(value);
}

TConfigStringList::TConfigStringList(TMainConfig *owner, const QString &key)
    : FOwner(owner), FKey(key)
{
    // Loads the entries at once through the owner, which takes the store lock.
    Reload();
}

void TConfigStringList::Reload()
{
    FItems = FOwner->ReadValue(FKey, QStringList()).toStringList();
    // Entries are trimmed on reading, just as WriteBack trims them on writing.
    for (QString &item : FItems)
        item = item.trimmed();
}

int TConfigStringList::IndexOf(const QString &text, Qt::CaseSensitivity cs) const
{
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems.at(i).compare(text, cs) == 0)
            return i;
    return -1;
}

void TConfigStringList::WriteBack()
{
    // Trims in place, so Items() shows the trimmed entries afterwards, then writes the whole list.
    // The document is marked modified but not saved to the file.
    for (QString &item : FItems)
        item = item.trimmed();
    FOwner->WriteValue(FKey, FItems);
}

void TConfigStringList::SetItems(const QStringList &items)
{
    FItems = items;
    WriteBack();
}

void TConfigStringList::Add(const QString &text)
{
    FItems.append(text);
    WriteBack();
}

void TConfigStringList::Insert(int index, const QString &text)
{
    // Out-of-range positions are clamped: index 10 on three entries appends, and -2 inserts at the
    // front.
    FItems.insert(qBound(0, index, int(FItems.size())), text);
    WriteBack();
}

void TConfigStringList::Delete(int index)
{
    // An invalid index is ignored, and nothing is written back.
    if (index < 0 || index >= FItems.size())
        return;
    FItems.removeAt(index);
    WriteBack();
}

void TConfigStringList::Move(int from, int to)
{
    // Both positions must be existing indices; QList::move then takes the entry out and puts it at
    // position to.
    if (from < 0 || from >= FItems.size() || to < 0 || to >= FItems.size())
        return;
    FItems.move(from, to);
    WriteBack();
}

void TConfigStringList::Put(int index, const QString &text)
{
    if (index < 0 || index >= FItems.size())
        return;
    FItems[index] = text;
    WriteBack();
}

void TConfigStringList::Clear()
{
    // Clearing writes an empty list, which ReadValue later answers with the caller's default.
    FItems.clear();
    WriteBack();
}
