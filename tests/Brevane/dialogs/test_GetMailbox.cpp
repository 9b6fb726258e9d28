// The mailbox picker: only a mailbox row closes it, by OK, double click,
// Return or Space.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <ostream>
#include <string>

#include "Box.h"
#include "CaseName.h"
#include "GetMailbox.h"
#include "ListItem.h"

namespace
{

enum class How { Ok, DoubleClick, Return, Space };

// Each case names the row made current (found by its text), the one way of closing that is tried,
// and whether the picker should accept. When it should not, the test also expects the picker to
// stay visible.
struct PickCase {
    const char *name;
    const char *row; // null: no current row
    How how;
    bool accepted;
};
using table_case::operator<<;

// The mailbox "In" is accepted by all four ways, and the folder "Lists" by none. The top folder
// "Total" and the case with no current row are tried only with OK.
const PickCase kPicks[] = {
    {"MailboxOk", "In", How::Ok, true},
    {"MailboxDoubleClick", "In", How::DoubleClick, true},
    {"MailboxReturn", "In", How::Return, true},
    {"MailboxSpace", "In", How::Space, true},
    {"FolderOk", "Lists", How::Ok, false},
    {"FolderDoubleClick", "Lists", How::DoubleClick, false},
    {"FolderReturn", "Lists", How::Return, false},
    {"FolderSpace", "Lists", How::Space, false},
    {"RootOk", "Total", How::Ok, false},
    {"NoRowOk", nullptr, How::Ok, false},
};

class Picker : public ::testing::TestWithParam<PickCase>
{
protected:
    // Puts the row under parent, or at the top level of the list when parent is null. The row only
    // points at the box. Its column 0 text is the box's name, and findItems later matches that
    // text against c.row.
    ListItem *row(QTreeWidgetItem *parent, Box *box)
    {
        auto *item = parent ? new ListItem(parent) : new ListItem(picker.List);
        item->box = box;
        item->setText(0, QString::fromStdString(box->name));
        return item;
    }

    // One tree is built from these: the folder root at the top, with the mailbox In and the folder
    // Lists beneath it.
    Box root{Box::FOLDER, "", "/m", "Total"};
    Box in{Box::MAILBOX, "/m", "/m/In", "In"};
    Box lists{Box::FOLDER, "/m", "/m/Lists", "Lists"};
    // Declared after the boxes, so it is destroyed before them and its rows never outlive the
    // boxes they point at.
    GetMailbox picker{nullptr, nullptr, nullptr};
};

TEST_P(Picker, OnlyAMailboxIsAccepted)
{
    const PickCase &c = GetParam();
    // Starts from an empty list, so the tree holds only the three rows built below.
    picker.List->clear();
    ListItem *top = row(nullptr, &root);
    row(top, &in);
    row(top, &lists);
    // Expanded so the child rows are laid out: the double click needs a visible rect, and the keys
    // act on the current row.
    top->setExpanded(true);
    picker.show();
    // Shown and exposed first, so that mouse and key events reach the viewport.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));

    QTreeWidgetItem *current = nullptr;
    if (c.row) {
        current = picker.List
                      ->findItems(QString::fromLatin1(c.row), Qt::MatchExactly | Qt::MatchRecursive)
                      .first();
        picker.List->setCurrentItem(current);
        // selected() gives the box of the current row, so a folder row already yields its folder
        // box here.
        EXPECT_EQ(static_cast<ListItem *>(current)->box, picker.selected());
    } else {
        picker.List->setCurrentItem(nullptr);
        EXPECT_EQ(nullptr, picker.selected());
    }
    switch (c.how) {
    case How::Ok:
        picker.OK->click();
        break;
    case How::DoubleClick: {
        // Every double-click case names a row, so current is never null here.
        const QPoint at = picker.List->visualItemRect(current).center();
        // The view takes a double click only on the row that the press before it hit.
        QTest::mouseClick(picker.List->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(picker.List->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        break;
    }
    case How::Return:
        // The key goes to the tree itself rather than to the dialog.
        QTest::keyClick(picker.List, Qt::Key_Return);
        break;
    case How::Space:
        QTest::keyClick(picker.List, Qt::Key_Space);
        break;
    }
    EXPECT_EQ(c.accepted, picker.result() == QDialog::Accepted);
    EXPECT_EQ(!c.accepted, picker.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Table, Picker, ::testing::ValuesIn(kPicks), CaseName());

TEST(PickerForm, OneColumnWithoutHeaderAndItsTexts)
{
    GetMailbox picker(nullptr, nullptr, nullptr);
    EXPECT_EQ("Mailbox Selection", picker.windowTitle().toStdString());
    EXPECT_EQ("Select the mailbox for spam messages.", picker.Prompt->text().toStdString());
    EXPECT_EQ(1, picker.List->columnCount());
    EXPECT_TRUE(picker.List->header()->isHidden());
    picker.Cancel->click();
    EXPECT_EQ(QDialog::Rejected, picker.result());
}

// What standard error shows of the picker when no one can answer it.
TEST(PickerForm, SummaryIsThePromptAndTheMailboxesOffered)
{
    Box folder{Box::FOLDER, "/m", "/m/Lists", "Lists"};
    Box in{Box::MAILBOX, "/m", "/m/In", "In"};
    Box list{Box::MAILBOX, "/m/Lists", "/m/Lists/Club", "Club"};
    GetMailbox picker(nullptr, nullptr, nullptr);
    auto *in_row = new ListItem(picker.List);
    in_row->box = &in;
    // The summary counts mailboxes only, nested ones included: In alone gives 1; after adding the
    // folder Lists with Club beneath it, the count is 2 and the folder is not counted.
    EXPECT_EQ("Select the mailbox for spam messages. (1 mailbox)", picker.summary().toStdString());
    auto *folder_row = new ListItem(picker.List);
    folder_row->box = &folder;
    (new ListItem(folder_row))->box = &list;
    EXPECT_EQ("Select the mailbox for spam messages. (2 mailboxes)",
              picker.summary().toStdString());
}

} // namespace
