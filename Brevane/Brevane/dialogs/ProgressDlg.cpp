#include "ProgressDlg.h"

namespace
{

const QSize kSize(304, 117);

} // namespace

ProgressDlg::ProgressDlg(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    languageChange();
    resize(kSize.expandedTo(minimumSizeHint()));
}

void ProgressDlg::languageChange()
{
    retranslateUi(this);
}
