#pragma once
// Form of the getting-started wizard: a page browser, the "show again" check box
// and Back, Next and Cancel.

#include <QDialog>

#include "ui_GetStartDlg.h"

class GetStartDlg : public QDialog, public Ui::GetStartDlg
{
    Q_OBJECT

public:
    explicit GetStartDlg(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                         Qt::WindowFlags fl = Qt::WindowFlags());

public slots:
    virtual void languageChange();
};
