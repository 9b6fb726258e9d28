#pragma once
// Generated form of the mailbox picker: a prompt, the mailbox tree, OK and Cancel.

#include <QDialog>

#include "ui_GetMailboxDlg.h"

class GetMailboxDlg : public QDialog, public Ui::GetMailboxDlg
{
    Q_OBJECT

public:
    explicit GetMailboxDlg(QWidget *parent = nullptr, const char *name = nullptr,
                           bool modal = false, Qt::WindowFlags fl = Qt::WindowFlags());
    ~GetMailboxDlg() override;

public slots:
    virtual void languageChange();
};
