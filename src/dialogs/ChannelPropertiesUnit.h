// The channel properties dialog: one channel's topic, modes and ban list.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

// One row of the ban list, read from one ban list reply line
// ("<channel> <mask> <nick>!<user>@<host> <seconds>").
struct TBanRow
{
    QString Mask;
    QString SetterNickname;
    QString SetterAddress;
    QDateTime SetOn; // local clock time, no time zone conversion
};

// Reads a ban line. The time is the number of seconds after 1970-01-01 00:00
// when the field is a number, else now.
TBanRow ParseBanLine(const QString &line);
// "Set by": "%s (%s)" with the setter's nickname and address.
QString BanSetByText(const TBanRow &row);
// "Set on": the locale's short date followed by its long time.
QString BanSetOnText(const QDateTime &time);

// The topic and modes of a channel as the dialog shows and edits them.
struct TChannelProperties
{
    QString Topic;
    // The channel's modes; a letter that occurs anywhere ticks its box.
    QString Modes;
    // The limit and key fields. When read from the dialog they are the
    // fields' texts; when the dialog is filled they are shown only when "l"
    // respectively "k" is in Modes.
    QString Limit;
    QString Key;
};

// One change to send after OK: a new topic (Mode empty) or a mode change.
struct TChannelChange
{
    enum TKind { ckTopic, ckMode };
    TKind Kind = ckMode;
    QString Text;      // the topic, or the mode text ("+t", "-k", "+l")
    QString Parameter; // the limit or key of "+l" and "+k"
    bool operator==(const TChannelChange &other) const = default;
};

// The channel modes the client shows and edits, in two orders: the order a
// channel's title and window button show them, and the order the channel
// properties dialog sends its changes in. Both hold the same letters.
inline constexpr char ChannelModeTemplate[] = "imnpstlk";
inline constexpr char ChannelModeLetters[] = "itmnpslk";

namespace channelmodes_detail {
constexpr bool SameLetters(const char *a, const char *b)
{
    int na = 0, nb = 0;
    while (a[na])
        ++na;
    while (b[nb])
        ++nb;
    if (na != nb)
        return false;
    for (int i = 0; i < na; ++i) {
        bool found = false;
        for (int j = 0; j < nb; ++j)
            found = found || a[i] == b[j];
        if (!found)
            return false;
    }
    return true;
}
} // namespace channelmodes_detail
static_assert(channelmodes_detail::SameLetters(ChannelModeTemplate, ChannelModeLetters));

// What to send when the dialog, opened with current, closes with OK holding
// edited: the topic first when it differs exactly, then for each letter of
// ChannelModeLetters whose presence differs: "+x"/"-x" for i t m n p s; "+l"
// with the limit when ticked (nothing when the field is no integer), "-l"
// when unticked; "+k" with the key when ticked and the key is not empty, "-k"
// without a parameter when unticked. A changed limit or key whose box stays
// as it was is not sent.
QList<TChannelChange> ChannelPropertiesChanges(const TChannelProperties &current, const TChannelProperties &edited);

// The requests the dialog makes itself (the ban list is edited at once).
struct TChannelRequests
{
    std::function<void(const QString &channel, const QString &mask)> BanMask;
    std::function<void(const QString &channel, const QString &mask)> UnbanMask;
    std::function<void(const QString &target, const QString &modes, const QString &parameters)> SetMode;
    bool Assigned() const { return BanMask && UnbanMask && SetMode; }
};

class TChannelPropertiesForm : public QDialog
{
    Q_OBJECT

public:
    explicit TChannelPropertiesForm(QWidget *parent = nullptr);
    ~TChannelPropertiesForm() override;

    // The connection's requests; set by the caller before showing.
    void SetConnection(const TChannelRequests &requests) { FRequests = requests; }
    const TChannelRequests &Connection() const { return FRequests; }

    // Stores the name and sets the caption "Properties for <channel>".
    void SetChannel(const QString &channel);
    QString Channel() const { return FChannel; }
    // Stores the topic and puts it into the topic field.
    void SetTopic(const QString &topic);
    QString Topic() const { return FTopic; }

    // Ticks the boxes from properties.Modes, fills the limit and key fields
    // (only for ticked boxes) and the topic.
    void SetProperties(const TChannelProperties &properties);
    // The topic field, the ticked letters (in ChannelModeLetters order) and
    // the limit and key fields.
    TChannelProperties Properties() const;

    // The ban lines become a copy of lines (or empty) and the list shows one
    // row per line, whichever channel they came from.
    void FillBanLines(const QStringList &lines);
    void ClearBanLines() { FillBanLines(QStringList()); }
    QStringList BanLines() const { return FBanLines; }
    QStringList ExceptionLines() const { return FExceptionLines; }
    QStringList InviteLines() const { return FInviteLines; }
    const QList<TBanRow> &BanRows() const { return FBanRows; }

    // How a refused key in the limit field is signalled (a beep).
    void SetBeepHandler(std::function<void()> handler) { FBeep = std::move(handler); }

    // Shows the dialog modally. Throws EAssertionFailed when no connection
    // was set.
    int exec() override;

    QLineEdit *TopicEdit = nullptr;
    QTabWidget *ChanControlPageControl = nullptr;
    QCheckBox *OnlyOpSetTopicCheckBox = nullptr;
    QCheckBox *NoExternalCheckBox = nullptr;
    QCheckBox *InviteOnlyCheckBox = nullptr;
    QCheckBox *ModeratedCheckBox = nullptr;
    QCheckBox *PrivateCheckBox = nullptr;
    QCheckBox *SecretCheckBox = nullptr;
    QCheckBox *KeyCheckBox = nullptr;
    QLineEdit *KeyEdit = nullptr;
    QCheckBox *LimitCheckBox = nullptr;
    QLineEdit *LimitEdit = nullptr;
    QTreeWidget *BanListStringTree = nullptr;
    QPushButton *AddBanButton = nullptr;
    QPushButton *DeleteBanButton = nullptr;
    QPushButton *AddExceptionButton = nullptr;
    QPushButton *DeleteExceptionButton = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCheckBox *BoxOf(char letter) const;
    void AddBanButtonClick();
    void DeleteBanButtonClick();
    void FitMaskColumn();

    TChannelRequests FRequests;
    QString FChannel;
    QString FTopic;
    QStringList FBanLines;
    QStringList FExceptionLines;
    QStringList FInviteLines;
    QList<TBanRow> FBanRows;
    std::function<void()> FBeep;
};
