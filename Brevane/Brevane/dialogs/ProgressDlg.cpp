/*
 * Builds the progress form at its fixed size from the generated form and retranslates it when the
 * language changes.
 */
#include "ProgressDlg.h"

#include "FormSetup.h"

namespace
{

const QSize kSize(304, 117);

} // namespace

ProgressDlg::ProgressDlg(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setup_form(*this, name, modal, kSize);
}

void ProgressDlg::languageChange()
{
    retranslateUi(this);
}
