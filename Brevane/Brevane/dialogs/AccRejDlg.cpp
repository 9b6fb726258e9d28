/*
 * Builds the generated accept/reject form through setup_form and re-applies its translated texts
 * on request.
 */
#include "AccRejDlg.h"

#include "FormSetup.h"

AccRejDlg::AccRejDlg(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setup_form(*this, name, modal);
}

AccRejDlg::~AccRejDlg() = default;

void AccRejDlg::languageChange()
{
    retranslateUi(this);
}
