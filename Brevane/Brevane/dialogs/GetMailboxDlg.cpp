/*
 * Builds the generated mailbox-picker form through setup_form and re-applies its translated texts
 * on request.
 */
#include "GetMailboxDlg.h"

#include "FormSetup.h"

GetMailboxDlg::GetMailboxDlg(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setup_form(*this, name, modal);
}

GetMailboxDlg::~GetMailboxDlg() = default;

void GetMailboxDlg::languageChange()
{
    retranslateUi(this);
}
