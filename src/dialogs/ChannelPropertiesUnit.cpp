/*
 * Implements the channel properties dialog and its helpers. The helpers parse ban-list reply lines
 * into rows, format the "Set by" and "Set on" columns, and turn the difference between the shown
 * and edited properties into the topic and mode changes to send after OK. SetProperties fills the
 * form and Properties reads it back, both walking ChannelModeLetters through BoxOf. The Bans tab
 * keeps FBanRows parallel to the tree's rows, and its buttons send bans and unbans through the
 * callbacks set with SetConnection, which exec requires before it opens.
 */
#include "ChannelPropertiesUnit.h"

#include "DialogButtons.h"
#include "UtilsUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The floor the mask column is held to when resized; the other two columns' floors are written
// inline in the resize handler.
constexpr int MaskColumnMinWidth = 120;

// The text after position pos up to (not including) the next sep, or to the
// end; pos moves past the separator.
QString NextField(const QString &line, qsizetype &pos, QChar sep)
{
    // Example: on "a b" with pos 0 and sep ' ' this gives "a" and pos 2, then "b" and pos 3 (the
    // size), then empty strings. Two separators in a row give an empty field between them.
    const qsizetype end = line.indexOf(sep, pos);
    QString field = line.mid(pos, end < 0 ? -1 : end - pos);
    pos = end < 0 ? line.size() : end + 1;
    return field;
}

} // namespace

// Fields are split on single spaces in order: channel (dropped), mask, setter, time. Missing
// fields come out empty and anything after the time is ignored.
TBanRow ParseBanLine(const QString &line)
{
    TBanRow row;
    qsizetype pos = 0;
    NextField(line, pos, QLatin1Char(' ')); // the channel
    row.Mask = NextField(line, pos, QLatin1Char(' '));
    // The setter is "nick!user@host" or, from many servers, a bare nickname or
    // server name; either way it is one word and the time follows it.
    const QString setter = NextField(line, pos, QLatin1Char(' '));
    // Example: "nick!user@host" gives nickname "nick" and address "user@host"; a setter "server"
    // gives nickname "server" and an empty address.
    const qsizetype bang = setter.indexOf(QLatin1Char('!'));
    row.SetterNickname = bang < 0 ? setter : setter.left(bang);
    row.SetterAddress = bang < 0 ? QString() : setter.mid(bang + 1);
    const QString time = NextField(line, pos, QLatin1Char(' '));
    bool number = false;
    const qint64 seconds = time.toLongLong(&number);
    // A numeric time counts seconds from midnight 1970-01-01 UTC, so 86400 gives 1970-01-02 00:00
    // UTC.
    if (number) {
        row.SetOn = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC).addSecs(seconds);
    } else {
        // An empty or non-numeric time takes the current local date and clock reading and labels
        // them UTC without shifting them.
        const QDateTime now = QDateTime::currentDateTime();
        row.SetOn = QDateTime(now.date(), now.time(), Qt::UTC);
    }
    return row;
}

QString BanSetByText(const TBanRow &row)
{
    // With no address only the nickname shows; "nick" with "user@host" gives "nick (user@host)".
    if (row.SetterAddress.isEmpty())
        return row.SetterNickname;
    return QStringLiteral("%1 (%2)").arg(row.SetterNickname, row.SetterAddress);
}

QString BanSetOnText(const QDateTime &time)
{
    return FormatDateTime(QStringLiteral("c"), time);
}

QList<TChannelChange> ChannelPropertiesChanges(const TChannelProperties &current, const TChannelProperties &edited)
{
    QList<TChannelChange> changes;
    if (edited.Topic != current.Topic)
        changes.append({TChannelChange::ckTopic, edited.Topic, QString()});
    // Only letters of ChannelModeLetters are compared, so any other letter in Modes never produces
    // a change.
    for (const char *p = ChannelModeLetters; *p; ++p) {
        const QChar letter = QLatin1Char(*p);
        const bool was = current.Modes.contains(letter);
        const bool now = edited.Modes.contains(letter);
        if (was == now)
            continue;
        const QString plus = QStringLiteral("+") + letter;
        const QString minus = QStringLiteral("-") + letter;
        // The limit is trimmed and re-printed as a number, so " 050 " is sent as "+l" with
        // parameter "50" while "abc" sends nothing for l.
        if (letter == QLatin1Char('l')) {
            if (now) {
                bool ok = false;
                const int limit = edited.Limit.trimmed().toInt(&ok);
                if (ok)
                    changes.append({TChannelChange::ckMode, plus, QString::number(limit)});
            } else {
                changes.append({TChannelChange::ckMode, minus, QString()});
            }
        } else if (letter == QLatin1Char('k')) {
            if (now) {
                if (!edited.Key.isEmpty())
                    changes.append({TChannelChange::ckMode, plus, edited.Key});
            } else {
                changes.append({TChannelChange::ckMode, minus, QString()});
            }
        } else {
            changes.append({TChannelChange::ckMode, now ? plus : minus, QString()});
        }
    }
    return changes;
}

TChannelPropertiesForm::TChannelPropertiesForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Properties for "));
    resize(399, 243);
    // The default refusal signal for the limit field; SetBeepHandler can replace it.
    FBeep = [] { QApplication::beep(); };

    TopicEdit = new QLineEdit(this);
    TopicEdit->setObjectName(QStringLiteral("TopicEdit"));
    auto *topicGroup = new QGroupBox(QStringLiteral("Topic"), this);
    auto *topicLayout = new QVBoxLayout(topicGroup);
    topicLayout->addWidget(TopicEdit);

    ChanControlPageControl = new QTabWidget(this);
    ChanControlPageControl->setObjectName(QStringLiteral("ChanControlPageControl"));

    // Settings page.
    auto *settings = new QWidget(ChanControlPageControl);
    // Creates a check box on the Settings page with its object name and caption.
    auto box = [settings](const char *name, const char *caption) {
        auto *b = new QCheckBox(QString::fromLatin1(caption), settings);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    OnlyOpSetTopicCheckBox = box("OnlyOpSetTopicCheckBox", "Only Operators set topic");
    NoExternalCheckBox = box("NoExternalCheckBox", "No messages from users not in channel");
    InviteOnlyCheckBox = box("InviteOnlyCheckBox", "Invite only");
    ModeratedCheckBox = box("ModeratedCheckBox", "Moderated");
    PrivateCheckBox = box("PrivateCheckBox", "Private");
    SecretCheckBox = box("SecretCheckBox", "Secret");
    KeyCheckBox = box("KeyCheckBox", "Key required:");
    LimitCheckBox = box("LimitCheckBox", "Limit to:");
    KeyEdit = new QLineEdit(settings);
    KeyEdit->setObjectName(QStringLiteral("KeyEdit"));
    // Disabled until its box is ticked; the toggled connections below and SetProperties keep the
    // two in step.
    KeyEdit->setEnabled(false);
    LimitEdit = new QLineEdit(settings);
    LimitEdit->setObjectName(QStringLiteral("LimitEdit"));
    LimitEdit->setEnabled(false);
    // The form filters this field's key presses in eventFilter.
    LimitEdit->installEventFilter(this);
    auto *settingsLayout = new QGridLayout(settings);
    settingsLayout->addWidget(OnlyOpSetTopicCheckBox, 0, 0);
    settingsLayout->addWidget(NoExternalCheckBox, 1, 0);
    settingsLayout->addWidget(InviteOnlyCheckBox, 2, 0);
    settingsLayout->addWidget(ModeratedCheckBox, 3, 0);
    settingsLayout->addWidget(PrivateCheckBox, 4, 0);
    settingsLayout->addWidget(SecretCheckBox, 5, 0);
    settingsLayout->addWidget(KeyCheckBox, 0, 1);
    settingsLayout->addWidget(KeyEdit, 1, 1);
    settingsLayout->addWidget(LimitCheckBox, 2, 1);
    settingsLayout->addWidget(LimitEdit, 3, 1);
    // The empty row under the boxes takes the spare height so the boxes stay at the top.
    settingsLayout->setRowStretch(6, 1);
    ChanControlPageControl->addTab(settings, QStringLiteral("Settings"));

    // Bans page.
    auto *bans = new QWidget(ChanControlPageControl);
    BanListStringTree = new QTreeWidget(bans);
    BanListStringTree->setObjectName(QStringLiteral("BanListStringTree"));
    BanListStringTree->setColumnCount(3);
    BanListStringTree->setHeaderLabels({QStringLiteral("Hostmask"), QStringLiteral("Set by"), QStringLiteral("Set on")});
    BanListStringTree->setRootIsDecorated(false);
    BanListStringTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    BanListStringTree->setUniformRowHeights(true);
    BanListStringTree->header()->setMinimumSectionSize(60);
    // The last column is not stretched, so the widths set here and by FitMaskColumn hold.
    BanListStringTree->header()->setStretchLastSection(false);
    BanListStringTree->setColumnWidth(0, 145);
    BanListStringTree->setColumnWidth(1, 80);
    BanListStringTree->setColumnWidth(2, 60);
    // A column dragged below its floor snaps back to it: 120 for the mask, 80 and 60 for the
    // others. The snap fires sectionResized again with a size at the floor, which then passes
    // untouched.
    connect(BanListStringTree->header(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        static const int minimum[] = {MaskColumnMinWidth, 80, 60};
        if (column >= 0 && column < 3 && size < minimum[column])
            BanListStringTree->setColumnWidth(column, minimum[column]);
    });
    AddBanButton = new QPushButton(QStringLiteral("Add"), bans);
    AddBanButton->setObjectName(QStringLiteral("AddBanButton"));
    AddBanButton->setAutoDefault(false);
    DeleteBanButton = new QPushButton(QStringLiteral("Delete"), bans);
    DeleteBanButton->setObjectName(QStringLiteral("DeleteBanButton"));
    DeleteBanButton->setAutoDefault(false);
    // Enabled only while some row is selected, by the selection handler connected below.
    DeleteBanButton->setEnabled(false);
    auto *banButtons = new QVBoxLayout;
    banButtons->addWidget(AddBanButton);
    banButtons->addWidget(DeleteBanButton);
    banButtons->addStretch();
    auto *bansLayout = new QHBoxLayout(bans);
    bansLayout->addWidget(BanListStringTree, 1);
    bansLayout->addLayout(banButtons);
    ChanControlPageControl->addTab(bans, QStringLiteral("Bans"));

    // Exceptions and invites: shown, without behaviour.
    auto *exceptions = new QWidget(ChanControlPageControl);
    AddExceptionButton = new QPushButton(QStringLiteral("Add"), exceptions);
    AddExceptionButton->setAutoDefault(false);
    DeleteExceptionButton = new QPushButton(QStringLiteral("Delete"), exceptions);
    DeleteExceptionButton->setAutoDefault(false);
    auto *exceptionButtons = new QVBoxLayout;
    exceptionButtons->addWidget(AddExceptionButton);
    exceptionButtons->addWidget(DeleteExceptionButton);
    exceptionButtons->addStretch();
    auto *exceptionsLayout = new QHBoxLayout(exceptions);
    exceptionsLayout->addStretch();
    exceptionsLayout->addLayout(exceptionButtons);
    ChanControlPageControl->addTab(exceptions, QStringLiteral("Exceptions"));
    ChanControlPageControl->addTab(new QWidget(ChanControlPageControl), QStringLiteral("Invites"));

    MakeDialogButtons(this, QStringLiteral("&OK"), QStringLiteral("OKButton"), OKButton, CancelButton);
    auto *buttons = DialogButtonRow(OKButton, CancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(topicGroup);
    layout->addWidget(ChanControlPageControl, 1);
    layout->addLayout(buttons);

    connect(KeyCheckBox, &QCheckBox::toggled, KeyEdit, &QWidget::setEnabled);
    connect(LimitCheckBox, &QCheckBox::toggled, LimitEdit, &QWidget::setEnabled);
    connect(BanListStringTree, &QTreeWidget::itemSelectionChanged, this,
            [this] { DeleteBanButton->setEnabled(!BanListStringTree->selectedItems().isEmpty()); });
    connect(AddBanButton, &QPushButton::clicked, this, &TChannelPropertiesForm::AddBanButtonClick);
    connect(DeleteBanButton, &QPushButton::clicked, this, &TChannelPropertiesForm::DeleteBanButtonClick);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TChannelPropertiesForm::~TChannelPropertiesForm() = default;

void TChannelPropertiesForm::SetChannel(const QString &channel)
{
    FChannel = channel;
    setWindowTitle(QStringLiteral("Properties for ") + channel);
}

void TChannelPropertiesForm::SetTopic(const QString &topic)
{
    FTopic = topic;
    TopicEdit->setText(topic);
    // Puts the cursor at the start so a topic longer than the field shows its beginning.
    TopicEdit->setCursorPosition(0);
}

QCheckBox *TChannelPropertiesForm::BoxOf(char letter) const
{
    switch (letter) {
    case 'i': return InviteOnlyCheckBox;
    case 't': return OnlyOpSetTopicCheckBox;
    case 'm': return ModeratedCheckBox;
    case 'n': return NoExternalCheckBox;
    case 'p': return PrivateCheckBox;
    case 's': return SecretCheckBox;
    case 'l': return LimitCheckBox;
    case 'k': return KeyCheckBox;
    default: return nullptr;
    }
}

void TChannelPropertiesForm::SetProperties(const TChannelProperties &properties)
{
    SetTopic(properties.Topic);
    // BoxOf has a box for every letter of ChannelModeLetters, and the dereference depends on that.
    for (const char *p = ChannelModeLetters; *p; ++p)
        BoxOf(*p)->setChecked(properties.Modes.contains(QLatin1Char(*p)));
    // The boxes are ticked first because the limit and key texts go in only for ticked boxes;
    // otherwise the fields are cleared.
    LimitEdit->setText(LimitCheckBox->isChecked() ? properties.Limit : QString());
    KeyEdit->setText(KeyCheckBox->isChecked() ? properties.Key : QString());
    // Set here too because setChecked sends no toggled signal when a box keeps its state.
    LimitEdit->setEnabled(LimitCheckBox->isChecked());
    KeyEdit->setEnabled(KeyCheckBox->isChecked());
}

TChannelProperties TChannelPropertiesForm::Properties() const
{
    TChannelProperties properties;
    properties.Topic = TopicEdit->text();
    // Letters come out in ChannelModeLetters order; ticking Secret and Invite only gives "is".
    for (const char *p = ChannelModeLetters; *p; ++p)
        if (BoxOf(*p)->isChecked())
            properties.Modes += QLatin1Char(*p);
    // Read whether or not their boxes are ticked; ChannelPropertiesChanges uses them only for a
    // box that became ticked.
    properties.Limit = LimitEdit->text();
    properties.Key = KeyEdit->text();
    return properties;
}

void TChannelPropertiesForm::FillBanLines(const QStringList &lines)
{
    FBanLines = lines;
    // FBanRows is rebuilt in the same order as the tree's rows, so tree row i is FBanRows[i],
    // which DeleteBanButtonClick relies on.
    FBanRows.clear();
    BanListStringTree->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(lines.size());
    for (const QString &line : lines) {
        const TBanRow row = ParseBanLine(line);
        FBanRows.append(row);
        items.append(new QTreeWidgetItem(QStringList{row.Mask, BanSetByText(row), BanSetOnText(row.SetOn)}));
    }
    BanListStringTree->addTopLevelItems(items);
    // The cleared tree has no selection, so Delete starts disabled.
    DeleteBanButton->setEnabled(false);
    FitMaskColumn();
}

void TChannelPropertiesForm::FitMaskColumn()
{
    // With no rows the mask column goes back to its starting width of 145.
    if (BanListStringTree->topLevelItemCount() == 0) {
        BanListStringTree->setColumnWidth(0, 145);
        return;
    }
    // The column's size follows its widest entry; the resize signal keeps
    // it at its minimum width.
    BanListStringTree->resizeColumnToContents(0);
}

int TChannelPropertiesForm::exec()
{
    // Assigned is true only when BanMask, UnbanMask and SetMode are all set.
    if (!FRequests.Assigned())
        throw EAssertionFailed("FormShow: You must assign an TIRCThread to ChannelPropertiesForm");
    return QDialog::exec();
}

void TChannelPropertiesForm::AddBanButtonClick()
{
    bool ok = false;
    const QString mask = QInputDialog::getText(
        this, QStringLiteral("Add ban"),
        QStringLiteral("Enter a ban mask of the form <username>!<ident>@<hostname>. Use * as wildcard."),
        QLineEdit::Normal, QString(), &ok);
    // A cancelled prompt ends here, while an accepted empty mask is still sent.
    if (!ok || !FRequests.Assigned())
        return;
    FRequests.BanMask(FChannel, mask);
    // Asks the server for the list again; its reply refills the rows.
    FRequests.SetMode(FChannel, QStringLiteral("+b"), QString());
}

void TChannelPropertiesForm::DeleteBanButtonClick()
{
    if (!FRequests.Assigned())
        return;
    QStringList masks;
    // Selected tree rows are matched to FBanRows by index, and a row beyond FBanRows is skipped.
    // The masks are gathered first and then sent; the list itself is left for the server's reply
    // to change.
    for (int i = 0; i < BanListStringTree->topLevelItemCount(); ++i)
        if (BanListStringTree->topLevelItem(i)->isSelected() && i < FBanRows.size())
            masks.append(FBanRows.at(i).Mask);
    for (const QString &mask : masks)
        FRequests.UnbanMask(FChannel, mask);
}

bool TChannelPropertiesForm::eventFilter(QObject *watched, QEvent *event)
{
    // The limit field takes typed digits only; any other typed character,
    // Backspace included, is refused with a beep. Delete and paste pass.
    if (watched == LimitEdit && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        const bool backspace = key->key() == Qt::Key_Backspace;
        // A key counts as typed when its text starts with a printable character. "7" passes, "a"
        // and space beep, and keys with no printable text, such as arrows or Ctrl+V, pass.
        const bool typed = !text.isEmpty() && text.at(0).isPrint();
        if (backspace || (typed && !(text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')))) {
            if (FBeep)
                FBeep();
            // Returning true swallows the key, so the field never receives it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TChannelPropertiesForm::keyPressEvent(QKeyEvent *event)
{
    // Only a plain Esc is caught; it clicks CancelButton, which runs reject through the button's
    // own connection.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        CancelButton->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
