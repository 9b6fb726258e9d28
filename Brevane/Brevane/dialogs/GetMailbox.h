#pragma once
// The mailbox picker of the Spam Actions tab: the training list's tree of
// mailboxes and folders, of which only a mailbox can be chosen.

#include "GetMailboxDlg.h"
#include "QOSGlue.h"

class Box;
class Brevane;
class QTreeWidgetItem;
class Settings;

class GetMailbox : public GetMailboxDlg, public QOSGlue::Summary
{
    Q_OBJECT

public:
    GetMailbox(Brevane *plugin, Settings *settings, QWidget *parent);
    ~GetMailbox() override;

    // The box of the current row; null when there is none.
    Box *selected() const;

    // The prompt and how many mailboxes the list offers.
    QString summary() const override;

protected slots:
    void validate(QTreeWidgetItem *item, int column);
    void validate(QTreeWidgetItem *item);
    void validate();

private:
    Brevane *plugin;    // not owned, not used after construction
    Settings *settings; // not owned, not used after construction
};
