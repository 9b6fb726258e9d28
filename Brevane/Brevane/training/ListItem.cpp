/*
 * Tree rows that sort by their TrainBox's comparison of boxes, so the training list keeps its
 * order whatever column is clicked.
 */
#include "ListItem.h"

#include "TrainBox.h"

ListItem::ListItem(QTreeWidget *tree) : QTreeWidgetItem(tree) {}

ListItem::ListItem(QTreeWidgetItem *parent) : QTreeWidgetItem(parent) {}

int ListItem::compare(const QTreeWidgetItem *other, int, bool) const
{
    const auto *row = dynamic_cast<const ListItem *>(other);
    // A row lacking a TrainBox or a box on either side compares as equal.
    if (!row || !trainbox || !box || !row->box)
        return 0;
    return trainbox->cmp(box, row->box);
}

bool ListItem::operator<(const QTreeWidgetItem &other) const
{
    return compare(&other, 0, true) < 0;
}
