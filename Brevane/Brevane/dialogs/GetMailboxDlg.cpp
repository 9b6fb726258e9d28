#include "GetMailboxDlg.h"

GetMailboxDlg::GetMailboxDlg(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("GetMailboxDlg"));
    setModal(modal);
    setupUi(this);
    languageChange();
    resize(size().expandedTo(minimumSizeHint()));
}

GetMailboxDlg::~GetMailboxDlg() = default;

void GetMailboxDlg::languageChange()
{
    retranslateUi(this);
}
