#pragma once
// Form of the statistics window: the period list, the table and Reset/OK.

#include <QDialog>

#include "ui_ShowStatsDlg.h"

class ShowStatsDlg : public QDialog, public Ui::ShowStatsDlg
{
    Q_OBJECT

public:
    explicit ShowStatsDlg(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                          Qt::WindowFlags fl = Qt::WindowFlags());

public slots:
    virtual void languageChange();
};
