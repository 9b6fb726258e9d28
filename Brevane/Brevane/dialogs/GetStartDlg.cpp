#include "GetStartDlg.h"

#include "FormSetup.h"

#include <QTextDocument>

namespace
{

const QSize kSize(600, 480);
const int kPageMargin = 14; // between a page's text and the browser's frame

} // namespace

GetStartDlg::GetStartDlg(QWidget *parent, const char *name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setup_form(*this, name, modal, kSize);
    Browser->document()->setDocumentMargin(kPageMargin);
}

void GetStartDlg::languageChange()
{
    retranslateUi(this);
}
