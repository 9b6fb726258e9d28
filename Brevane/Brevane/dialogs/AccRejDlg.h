#pragma once
// Generated form of the accept/reject rule dialog: widgets and texts only.

#include <QDialog>

#include "ui_AccRejDlg.h"

class AccRejDlg : public QDialog, public Ui::AccRejDlg
{
    Q_OBJECT

public:
    explicit AccRejDlg(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                       Qt::WindowFlags fl = Qt::WindowFlags());
    ~AccRejDlg() override;

public slots:
    virtual void languageChange();
};
