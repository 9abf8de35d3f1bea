// The user list over a provider: prefixes, type-ahead, shrinking, selection.
#include "KeltCompUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>


namespace {

// A provider over a plain vector. Reads counts UserAt calls, and is mutable because UserAt is
// const, so the tests can bound how many rows the list fetches. An index out of range gives false,
// which the shrinking test relies on.
class TFakeUsers : public IKlUserListProvider
{
public:
    std::vector<TKlUserRow> Users;
    mutable int Reads = 0;

    int UserCount() const override { return int(Users.size()); }
    bool UserAt(int index, TKlUserRow &row) const override
    {
        ++Reads;
        if (index < 0 || index >= int(Users.size()))
            return false;
        row = Users[size_t(index)];
        return true;
    }
};

// Every nick gets both flags false. The second field is the op flag and the third the voice flag,
// as "+new" below shows.
TFakeUsers Named(std::initializer_list<const char *> nicks)
{
    TFakeUsers users;
    for (const char *n : nicks)
        users.Users.push_back({QString::fromLatin1(n), false, false});
    return users;
}

} // namespace

// Voice shows as '+' and op as '@'. A user with both shows only '@'.
TEST(ControlsStringTree, RowsShowStatusPrefixes)
{
    TFakeUsers users = Named({"op", "voiced", "both", "plain"});
    users.Users[0].IsOp = true;
    users.Users[1].IsVoice = true;
    users.Users[2].IsOp = users.Users[2].IsVoice = true;
    TKlStringTree list;
    list.SetProvider(&users);
    auto text = [&list](int row) { return list.model()->index(row, 0).data().toString(); };
    EXPECT_EQ(text(0), QStringLiteral("@op"));
    EXPECT_EQ(text(1), QStringLiteral("+voiced"));
    EXPECT_EQ(text(2), QStringLiteral("@both"));
    EXPECT_EQ(text(3), QStringLiteral("plain"));
}

TEST(ControlsStringTree, TypeAheadMovesOnWithoutWrapping)
{
    TFakeUsers users = Named({"alice", "bob", "Bert", "carl", "bill", "dave"});
    TKlStringTree list;
    list.SetProvider(&users);
    list.resize(150, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.setFocus();

    // Each 'b' moves to the next row after the focused one that starts with b in either case:
    // "bob" at 1, "Bert" at 2, "bill" at 4. After that there is none, and it stays on 4 instead of
    // wrapping back to 1.
    const int expected[] = {1, 2, 4, 4};
    for (int row : expected) {
        QTest::keyClick(&list, Qt::Key_B);
        EXPECT_EQ(list.SelectedRows(), QList<int>{row});
        EXPECT_EQ(list.FocusedRow(), row);
    }
    QTest::keyClick(&list, Qt::Key_A); // nothing after the focused row
    EXPECT_EQ(list.SelectedRows(), QList<int>{4});
    QTest::keyClick(&list, Qt::Key_D);
    EXPECT_EQ(list.SelectedNicks(), QStringList{QStringLiteral("dave")});
}

TEST(ControlsStringTree, MouseSelectionRightClickAndDoubleClick)
{
    TFakeUsers users = Named({"alice", "bob", "carl", "dave"});
    TKlStringTree list;
    list.SetProvider(&users);
    list.resize(150, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    auto centre = [&list](int row) { return list.visualRect(list.model()->index(row, 0)).center(); };
    QWidget *vp = list.viewport();

    QTest::mouseClick(vp, Qt::LeftButton, {}, centre(0));
    // Ctrl-click adds row 2 to the selection of row 0.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, centre(2));
    EXPECT_EQ(list.SelectedRows(), (QList<int>{0, 2}));
    // A right click on a selected row keeps the selection; on another row it selects that row.
    QTest::mousePress(vp, Qt::RightButton, {}, centre(2));
    QTest::mouseRelease(vp, Qt::RightButton, {}, centre(2));
    EXPECT_EQ(list.SelectedRows(), (QList<int>{0, 2}));
    QTest::mousePress(vp, Qt::RightButton, {}, centre(3));
    QTest::mouseRelease(vp, Qt::RightButton, {}, centre(3));
    EXPECT_EQ(list.SelectedRows(), QList<int>{3});

    QSignalSpy opened(&list, &TKlStringTree::UserDoubleClicked);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, centre(1));
    ASSERT_EQ(opened.count(), 1);
    // The nick is the signal's second argument.
    EXPECT_EQ(opened.first().at(1).toString(), QStringLiteral("bob"));
}

TEST(ControlsStringTree, RowsPastTheEndShrinkTheList)
{
    TFakeUsers users = Named({"a1", "a2", "a3", "a4", "a5"});
    TKlStringTree list;
    list.SetProvider(&users);
    list.resize(150, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // Cutting the vector without telling the list makes UserAt fail for rows 2 to 4. A repaint
    // that reads them shrinks the list to two rows.
    users.Users.resize(2); // users left without the list being told
    list.viewport()->repaint();
    QApplication::processEvents();
    EXPECT_EQ(list.model()->rowCount(), 2);
    users.Users.push_back({QStringLiteral("new"), false, true});
    // Two notices in a row are handled together. The loop polls for up to two seconds until the
    // third row, a voiced "new", appears.
    list.UsersChanged();
    list.UsersChanged(); // taken together at the next frame
    QElapsedTimer waited;
    waited.start();
    while (list.model()->rowCount() != 3 && waited.elapsed() < 2000)
        QTest::qWait(5);
    EXPECT_EQ(list.model()->rowCount(), 3);
    EXPECT_EQ(list.model()->index(2, 0).data().toString(), QStringLiteral("+new"));
}

TEST(ControlsStringTree, FiftyThousandUsersReadOnlyTheRowsOnScreen)
{
    TFakeUsers users;
    users.Users.reserve(50000);
    for (int i = 0; i < 50000; ++i)
        users.Users.push_back({QStringLiteral("user%1").arg(i, 5, 10, QLatin1Char('0')), i % 50 == 0, i % 7 == 0});
    TKlStringTree list;
    list.resize(150, 400);
    list.SetProvider(&users);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.viewport()->repaint();
    EXPECT_EQ(list.model()->rowCount(), 50000);
    // Only the rows on screen in the 400-pixel view are read, well under 500 of the 50,000.
    EXPECT_LT(users.Reads, 500);

    users.Reads = 0;
    // SelectOnly also scrolls the row into view, and painting it there still reads fewer than 500
    // rows.
    list.SelectOnly(42000);
    list.viewport()->repaint();
    EXPECT_LT(users.Reads, 500);
    EXPECT_EQ(list.SelectedNicks(), QStringList{QStringLiteral("user42000")});
    EXPECT_TRUE(list.viewport()->rect().intersects(list.visualRect(list.model()->index(42000, 0))));
}
