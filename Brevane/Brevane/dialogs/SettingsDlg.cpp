#include "SettingsDlg.h"

#include "FormSetup.h"

#include <QHeaderView>

namespace
{
const int kTrainColumns = 4; // Mailbox, No Spam, Only Spam and an untitled one
}

SettingsDlg::SettingsDlg(QWidget *parent, const char *name, bool /*modal: always*/,
                         Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setup_form(*this, name, true);
    setSizeGripEnabled(true);

    // Only the name column can be resized; no column sorts on a click.
    QHeaderView *header = MailboxList->header();
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    for (int c = 1; c < kTrainColumns; ++c)
        header->setSectionResizeMode(c, QHeaderView::Fixed);
    MailboxList->setSortingEnabled(false);
}

SettingsDlg::~SettingsDlg() = default;

void SettingsDlg::languageChange()
{
    retranslateUi(this);
}
