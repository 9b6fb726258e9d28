#include "GetStartDlg.h"

namespace
{

const QSize kSize(600, 480);

} // namespace

GetStartDlg::GetStartDlg(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    languageChange();
    resize(kSize.expandedTo(minimumSizeHint()));
}

void GetStartDlg::languageChange()
{
    retranslateUi(this);
}
