#include "AccRejDlg.h"

AccRejDlg::AccRejDlg(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("AccRejDlg"));
    setModal(modal);
    setupUi(this);
    languageChange();
    resize(size().expandedTo(minimumSizeHint()));
}

AccRejDlg::~AccRejDlg() = default;

void AccRejDlg::languageChange()
{
    retranslateUi(this);
}
