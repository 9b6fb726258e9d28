#include "GetStartDlg.h"

#include "FormSetup.h"

namespace
{

const QSize kSize(600, 480);

} // namespace

GetStartDlg::GetStartDlg(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setup_form(*this, name, modal, kSize);
}

void GetStartDlg::languageChange()
{
    retranslateUi(this);
}
