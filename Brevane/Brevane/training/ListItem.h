#pragma once
// A row of the training list or the mailbox picker, showing one Box; rows sort
// in the training list's order whatever the column.

#include <QTreeWidgetItem>

class Box;
class TrainBox;

class ListItem : public QTreeWidgetItem
{
public:
    explicit ListItem(QTreeWidget *view);
    explicit ListItem(QTreeWidgetItem *parent);

    // TrainBox::cmp of the two rows' boxes; column and direction are ignored.
    int compare(const QTreeWidgetItem *other, int column, bool ascending) const;
    bool operator<(const QTreeWidgetItem &other) const override;

    TrainBox *trainbox = nullptr; // not owned
    Box *box = nullptr;           // not owned
};
