/*
 * Turns the input's lines into a sending plan: an ordered list of actions (raw sends, says, chat
 * sends, commands for the interpreter, echoes, clearing the view) that the caller performs in
 * turn. PlanSending plans the command lines first, then the plain lines, but plain lines only when
 * the context is connected. Channel and query messages are cut by SplitMessage into pieces that
 * fit one IRC line, using a byte budget from MessageTextBudget. SplitMessage walks uncuttable
 * units, prefers to break at the last blank, and tracks formatting in TStyleState so each later
 * piece reopens with the styles in effect where it starts.
 */
#include "InputSending.h"

#include "InputCommands.h"

#include "IdIRC.h"

#include <algorithm>

namespace {

constexpr QChar Blank = QLatin1Char(' ');
constexpr char16_t ccItalic = 0x1D;
constexpr char16_t ccReverse = 0x16;
constexpr char16_t ccPlain = 0x0F;
// An IRC line with its CR LF.
constexpr int MaxLineBytes = 512;
// The smallest piece a long message is cut into, whatever the budget says.
constexpr int MinTextBudget = 16;

inline bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The command word and what follows its first blank.
struct TCommandWords
{
    QString Word;
    QString Rest;
    bool HasRest = false;
};

// HasRest tells "/part" (no blank) from "/part " (a blank with nothing after it); both have an
// empty Rest, but only the second counts as having arguments.
TCommandWords CutCommand(const QString &line)
{
    TCommandWords words;
    const qsizetype blank = line.indexOf(Blank);
    if (blank < 0) {
        words.Word = line;
    } else {
        words.Word = line.left(blank);
        words.Rest = line.mid(blank + 1);
        words.HasRest = true;
    }
    return words;
}

QString FirstWord(const QString &text)
{
    const qsizetype blank = text.indexOf(Blank);
    return blank < 0 ? text : text.left(blank);
}

// What follows the first blank, or nothing.
QString AfterFirstWord(const QString &text)
{
    const qsizetype blank = text.indexOf(Blank);
    return blank < 0 ? QString() : text.mid(blank + 1);
}

TSendAction Action(TSendActionKind kind, const QByteArray &data = QByteArray())
{
    TSendAction action;
    action.Kind = kind;
    action.Data = data;
    return action;
}

TSendAction Echo(TLineKind kind, const QString &text, const QString &nick)
{
    TSendAction action;
    action.Kind = TSendActionKind::Echo;
    action.EchoKind = kind;
    action.EchoText = text;
    action.EchoNick = nick;
    return action;
}

// For example, nick "ann" and text "waves" give "* ann waves".
QString ActionEchoText(const QString &nick, const QString &text)
{
    return QStringLiteral("* %1 %2").arg(nick, text);
}

// "/me <target> <text>": the action is echoed and, when it is longer than
// one message can carry, handed to the interpreter in several pieces.
void PlanMe(const QByteArray &target, const QString &text, const TSendContext &context, TSendPlan &plan)
{
    const QByteArray nick = context.OwnNick.toUtf8();
    // sizeof counts each literal's terminating null, hence the two -1s; the 1 passed as tailBytes
    // next leaves room for one byte after the text.
    const int head = int(sizeof("PRIVMSG ") - 1 + target.size() + sizeof(" :\x01" "ACTION ") - 1);
    const int budget = MessageTextBudget(head, 1, int(nick.size()));
    const QStringList pieces = SplitMessage(text, budget);
    for (const QString &piece : pieces) {
        // Each piece is echoed locally, then handed to the interpreter as "/me <target> <piece>",
        // so echoes and commands alternate piece by piece.
        plan.Actions.push_back(Echo(lkAction, ActionEchoText(context.OwnNick, piece), QString()));
        plan.Actions.push_back(
            Action(TSendActionKind::ExecuteCommand, QByteArray("/me ") + target + ' ' + piece.toUtf8()));
    }
}

void PlanCommand(const QString &line, const TSendContext &context, TSendPlan &plan)
{
    // Trimmed and case-insensitive, so " /CLEAR " also only clears the view, and nothing else is
    // planned for that line.
    if (line.trimmed().compare(QLatin1String("/clear"), Qt::CaseInsensitive) == 0) {
        plan.Actions.push_back(Action(TSendActionKind::ClearView));
        return;
    }
    const TCommandWords words = CutCommand(line);

    // An action in a DCC chat goes to the peer over the chat itself.
    if (context.Kind == TInputTabKind::DCCChat && words.Word == QLatin1String("/me")) {
        // When the chat is not connected the line is dropped: no echo and no action.
        if (context.ChatConnected) {
            plan.Actions.push_back(Echo(lkAction, ActionEchoText(context.OwnNick, words.Rest), QString()));
            plan.Actions.push_back(
                Action(TSendActionKind::ChatSend, "\x01" "ACTION " + words.Rest.toUtf8() + "\x01"));
        }
        return;
    }

    // The commands the window answers itself or fills in.
    if (PlanWindowCommand(words.Word, words.Rest, context, plan.Actions))
        return;

    // Channel and query tabs put their name in where the user left it out.
    const bool named = context.Kind == TInputTabKind::Channel || context.Kind == TInputTabKind::Query;
    QByteArray target;       // the command's first argument, when it names one
    QString afterTarget;     // what follows it
    bool inserted = false;
    // In tab "#a": "/kick bob" gives target "#a" with afterTarget "bob"; "/part" alone gives
    // target "#a"; "/kick #b bob" keeps "#b" as the target and "bob" as afterTarget.
    if (named && IsNameTakingCommand(words.Word)) {
        if (!words.HasRest) {
            inserted = true;
        } else {
            const QString second = FirstWord(words.Rest);
            if (!IsChannel(second.toUtf8())) {
                inserted = true;
                afterTarget = words.Rest;
            } else {
                target = second.toUtf8();
                afterTarget = AfterFirstWord(words.Rest);
            }
        }
        if (inserted)
            target = context.TargetBytes();
    }

    // Compared case-sensitively, unlike IsNameTakingCommand, so "/ME hi" falls through to the
    // generic path and goes out as "/ME #a hi".
    if (named && words.Word == QLatin1String("/me")) {
        if (!inserted) {
            // A target of the user's own: "/me #other waves".
            PlanMe(target, afterTarget, context, plan);
        } else if (!words.HasRest) {
            // A bare "/me" echoes the action with empty text and sends "/me <target>" with nothing
            // after it.
            plan.Actions.push_back(Echo(lkAction, ActionEchoText(context.OwnNick, QString()), QString()));
            plan.Actions.push_back(Action(TSendActionKind::ExecuteCommand, QByteArray("/me ") + target));
        } else {
            PlanMe(target, afterTarget, context, plan);
        }
        return;
    }

    QByteArray command;
    // With an inserted target the tab's name goes right after the command word and the user's
    // arguments follow unchanged; otherwise the line is sent exactly as typed.
    if (inserted) {
        command = words.Word.toUtf8() + ' ' + target;
        if (words.HasRest)
            command += ' ' + words.Rest.toUtf8();
    } else {
        command = line.toUtf8();
    }
    plan.Actions.push_back(Action(TSendActionKind::ExecuteCommand, command));
}

void PlanMessage(const QString &line, const TSendContext &context, TSendPlan &plan)
{
    switch (context.Kind) {
    case TInputTabKind::Channel:
    case TInputTabKind::Query: {
        const QByteArray target = context.TargetBytes();
        // The head is "PRIVMSG " (8 bytes), the target, and 2 bytes for " :"; for "#chat" that is
        // 15.
        const int head = int(sizeof("PRIVMSG ") - 1 + target.size() + 2);
        const int budget = MessageTextBudget(head, 0, int(context.OwnNick.toUtf8().size()));
        // Every piece is said, then echoed, and counted in MessageCount, so a split message counts
        // once per piece.
        for (const QString &piece : SplitMessage(line, budget)) {
            TSendAction say = Action(TSendActionKind::Say, piece.toUtf8());
            say.Target = target;
            plan.Actions.push_back(say);
            plan.Actions.push_back(Echo(lkMessage, piece, context.OwnNick));
            ++plan.MessageCount;
        }
        break;
    }
    case TInputTabKind::Server:
        // Server tabs send the line raw and unsplit.
        plan.Actions.push_back(Action(TSendActionKind::SendRaw, line.toUtf8()));
        ++plan.MessageCount;
        break;
    case TInputTabKind::DCCChat:
        if (context.ChatConnected) {
            plan.Actions.push_back(Action(TSendActionKind::ChatSend, line.toUtf8()));
            plan.Actions.push_back(Echo(lkMessage, line, context.OwnNick));
            ++plan.MessageCount;
        }
        break;
    case TInputTabKind::Other:
        break;
    }
}

// ---------------------------------------------------------------------------
// Splitting

// One piece of text that is never cut: a character, a surrogate pair or a
// colour code with its digits.
struct TUnit
{
    qsizetype Start = 0;
    qsizetype Length = 0;
    int Bytes = 0;
};

int Utf8Length(char32_t code)
{
    // For example, U+00E9 takes 2 bytes and U+20AC takes 3.
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// Reads up to two digits at pos; returns how many.
int ReadDigits(const QString &text, qsizetype pos, int &value)
{
    // On "12345" at 0 it reads "12", sets value 12 and returns 2; on a non-digit it returns 0 and
    // leaves value 0.
    int count = 0;
    value = 0;
    while (count < 2 && pos + count < text.size() && IsAsciiDigit(text[pos + count])) {
        value = value * 10 + (text[pos + count].unicode() - '0');
        ++count;
    }
    return count;
}

std::vector<TUnit> Units(const QString &text)
{
    std::vector<TUnit> units;
    units.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        TUnit unit;
        unit.Start = i;
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            unit.Length = 2;
            unit.Bytes = 4;
        } else if (c.unicode() == ccColor) {
            int value;
            qsizetype length = 1 + ReadDigits(text, i + 1, value);
            // A comma joins the unit only when a digit follows it: in "4,x" the comma stays a
            // character of its own, while "4,12" is one unit of 5.
            if (length > 1 && i + length + 1 < text.size() && text[i + length] == QLatin1Char(',')
                && IsAsciiDigit(text[i + length + 1]))
                length += 1 + ReadDigits(text, i + length + 1, value);
            unit.Length = length;
            // Colour codes and their digits are ASCII, so the unit's bytes equal its length.
            unit.Bytes = int(length);
        } else {
            unit.Length = 1;
            // A lone surrogate goes out as the replacement character.
            unit.Bytes = c.isSurrogate() ? 3 : Utf8Length(c.unicode());
        }
        units.push_back(unit);
        i += unit.Length;
    }
    return units;
}

// The formatting in effect at a place of a line.
struct TStyleState
{
    bool Bold = false;
    bool Underline = false;
    bool Italic = false;
    bool Reverse = false;
    int Fore = -1;
    int Back = -1;

    void Apply(const QString &text, const TUnit &unit)
    {
        // Bold, underline, italic and reverse codes toggle; the plain code resets everything.
        switch (text[unit.Start].unicode()) {
        case ccBold: Bold = !Bold; break;
        case ccUnderline: Underline = !Underline; break;
        case ccItalic: Italic = !Italic; break;
        case ccReverse: Reverse = !Reverse; break;
        case ccPlain: *this = TStyleState(); break;
        case ccColor: {
            // A colour code without digits resets both colours; with only a foreground it keeps
            // Back, so after "4,2" a following "5" gives fore 5 on back 2.
            if (unit.Length == 1) {
                Fore = Back = -1;
                break;
            }
            int value;
            const int digits = ReadDigits(text, unit.Start + 1, value);
            Fore = value;
            if (unit.Length > 1 + digits) {
                ReadDigits(text, unit.Start + 2 + digits, value);
                Back = value;
            }
            break;
        }
        default: break;
        }
    }

    // The codes that bring this state back at the start of a new message
    // whose first character is next.
    QString Codes(QChar next) const
    {
        QString codes;
        // Colour is emitted only when Fore is set; Back cannot be set without Fore, because every
        // colour code that sets Back also sets Fore.
        if (Bold)
            codes += QChar(ccBold);
        if (Underline)
            codes += QChar(ccUnderline);
        if (Italic)
            codes += QChar(ccItalic);
        if (Reverse)
            codes += QChar(ccReverse);
        if (Fore >= 0)
            AppendColorCode(codes, Fore, Back, next);
        return codes;
    }
};

} // namespace

QString SendLinesQuestion(int count, const QString &target)
{
    return QStringLiteral("Send %1 lines to %2?").arg(count).arg(target);
}

bool IsNameTakingCommand(QStringView word)
{
    // Matched case-insensitively; the short forms count as well.
    static const char *const commands[] = {"/kick", "/k", "/kickban", "/kb", "/ban", "/b", "/me", "/part"};
    for (const char *command : commands)
        if (word.compare(QLatin1String(command), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TSendPlan PlanSending(const QStringList &lines, const TSendContext &context)
{
    // Lines ["hi", "/a", "/b"] plan "/b", then "/a", then "hi"; commands are planned even without
    // a connection.
    TSendPlan plan;
    // Commands first, the last one first.
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines[i].startsWith(QLatin1Char('/')))
            PlanCommand(lines[i], context, plan);
    if (context.Connected) {
        for (const QString &line : lines)
            if (!line.startsWith(QLatin1Char('/')))
                PlanMessage(line, context, plan);
    }
    plan.ClearInput = context.Connected;
    return plan;
}

// A 5-byte nick gives max(100, 82) = 100; a 30-byte nick gives 107.
int PrefixAllowance(int nickBytes)
{
    // ":" nick "!" user(10) "@" host(63) " "
    return std::max(100, nickBytes + 77);
}

int MessageTextBudget(int headBytes, int tailBytes, int nickBytes)
{
    // For "#chat" with a 5-byte nick: 512 - 2 - 100 - 15 - 0 = 395 bytes of text; it never drops
    // below MinTextBudget.
    return std::max(MinTextBudget, MaxLineBytes - 2 - PrefixAllowance(nickBytes) - headBytes - tailBytes);
}

void AppendColorCode(QString &out, int foreIndex, int backIndex, QChar next)
{
    out += QChar(ccColor);
    out += QString::number(foreIndex);
    if (backIndex >= 0) {
        out += QLatin1Char(',');
        out += QString::number(backIndex);
    }
    // When the next character is a digit or a comma, it would be read as part of this code, so the
    // "\x02\x02" pair is placed in between; after fore 4, a following "5" would otherwise give
    // colour 45.
    if (IsAsciiDigit(next) || next == QLatin1Char(','))
        out += QStringLiteral("\x02\x02");
}

QStringList SplitMessage(const QString &text, int maxBytes)
{
    maxBytes = std::max(maxBytes, MinTextBudget);
    // Each UTF-16 unit encodes to at most 3 UTF-8 bytes, so size * 3 within the budget proves the
    // text fits without encoding it.
    if (text.size() * 3 <= maxBytes || text.toUtf8().size() <= maxBytes)
        return {text};

    const std::vector<TUnit> units = Units(text);
    const size_t n = units.size();
    QStringList pieces;
    TStyleState state;
    size_t i = 0;
    while (i < n) {
        // The first piece carries no prefix; each later one opens with the codes of the state
        // reached so far, guarded against the character that follows them.
        const QString prefix = pieces.isEmpty() ? QString() : state.Codes(text[units[i].Start]);
        int bytes = int(prefix.size()); // codes are ASCII
        size_t j = i;
        size_t lastBlank = 0;
        bool haveBlank = false;
        // The prefix counts against maxBytes; a blank in the first unit of a piece is ignored so a
        // cut never gives an empty piece.
        while (j < n && bytes + units[j].Bytes <= maxBytes) {
            if (j > i && text[units[j].Start] == Blank) {
                lastBlank = j;
                haveBlank = true;
            }
            bytes += units[j].Bytes;
            ++j;
        }
        size_t end;  // the piece ends before this unit
        size_t next; // the next piece starts with this one
        // If the rest fits, it is the last piece; otherwise the cut falls at the last blank, which
        // is dropped; without a blank, at least one unit is taken, so a unit larger than the
        // budget still moves the loop forward.
        if (j == n) {
            end = next = n;
        } else if (haveBlank) {
            end = lastBlank;
            next = lastBlank + 1;
        } else {
            end = next = std::max(j, i + 1);
        }
        const qsizetype from = units[i].Start;
        const qsizetype to = end < n ? units[end].Start : text.size();
        pieces << prefix + text.mid(from, to - from);
        // The state advances through the dropped blank as well, which changes nothing; with budget
        // 16, "aaaa bbbb cccc dddd eeee" gives "aaaa bbbb cccc" and "dddd eeee".
        for (size_t k = i; k < next; ++k)
            state.Apply(text, units[k]);
        i = next;
    }
    return pieces;
}
