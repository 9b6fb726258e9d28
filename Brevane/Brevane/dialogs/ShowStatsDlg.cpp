#include "ShowStatsDlg.h"

ShowStatsDlg::ShowStatsDlg(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    languageChange();
    resize(minimumSizeHint());
}

void ShowStatsDlg::languageChange()
{
    retranslateUi(this);
}
