/*
 * Builds the generated statistics form with no minimum size, retranslating it on request.
 */
#include "ShowStatsDlg.h"

#include "FormSetup.h"

ShowStatsDlg::ShowStatsDlg(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setup_form(*this, name, modal, QSize(0, 0));
}

void ShowStatsDlg::languageChange()
{
    retranslateUi(this);
}
