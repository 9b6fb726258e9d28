/*
 * Lets the user pick one mailbox from a tree of mailboxes and folders. OK, a double click, and
 * Space, Return or Enter on a row all lead to validate(), which closes the dialog only when the
 * current row is a ListItem whose box is a MAILBOX; a folder or no current row leaves it open.
 * selected() then hands the chosen box to the caller.
 */
#include "GetMailbox.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "Box.h"
#include "ListItem.h"

namespace
{

// A tree widget reports neither Space nor Return on a row: both count as a
// choice of the current row here.
class ChoiceKeys : public QObject
{
public:
    // Parented to the list, so Qt deletes the filter with the list; the bare new in the GetMailbox
    // constructor needs no delete.
    ChoiceKeys(QTreeWidget *list, GetMailbox *picker, void (GetMailbox::*choose)())
        : QObject(list), picker_(picker), choose_(choose)
    {
        list->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        (picker_->*choose_)();
        // Returning true consumes the key, so the tree does not also act on it.
        return true;
    }

private:
    GetMailbox *picker_;
    void (GetMailbox::*choose_)();
};

} // namespace

GetMailbox::GetMailbox(Brevane *plugin_, Settings *settings_, QWidget *parent)
    : GetMailboxDlg(parent), plugin(plugin_), settings(settings_)
{
    List->header()->hide();
    connect(OK, &QPushButton::clicked, this, qOverload<>(&GetMailbox::validate));
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(List, &QTreeWidget::itemDoubleClicked, this,
            qOverload<QTreeWidgetItem *, int>(&GetMailbox::validate));
    new ChoiceKeys(List, this, qOverload<>(&GetMailbox::validate));
}

GetMailbox::~GetMailbox() = default;

Box *GetMailbox::selected() const
{
    // dynamic_cast gives null both for a row that is not a ListItem and for no current row.
    const auto *row = dynamic_cast<const ListItem *>(List->currentItem());
    return row ? row->box : nullptr;
}

QString GetMailbox::summary() const
{
    int mailboxes = 0;
    for (QTreeWidgetItemIterator row(List); *row; ++row) {
        const auto *item = dynamic_cast<const ListItem *>(*row);
        // Folders and rows that are not ListItems are not counted.
        if (item && item->box && item->box->type == Box::MAILBOX)
            ++mailboxes;
    }
    return Prompt->text() + QLatin1Char(' ') +
           (mailboxes == 1 ? tr("(1 mailbox)") : tr("(%1 mailboxes)").arg(mailboxes));
}

void GetMailbox::validate(QTreeWidgetItem *, int)
{
    validate();
}

void GetMailbox::validate(QTreeWidgetItem *)
{
    validate();
}

void GetMailbox::validate()
{
    const Box *box = selected();
    // Only a mailbox closes the dialog; otherwise the call does nothing.
    if (box && box->type == Box::MAILBOX)
        accept();
}
