#pragma once
// Form of the threaded progress form: a message, a bar without percentage text
// and a Cancel button that the subclass (Progress) connects.

#include <QDialog>

#include "ui_ProgressDlg.h"

class ProgressDlg : public QDialog, public Ui::ProgressDlg
{
    Q_OBJECT

public:
    explicit ProgressDlg(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                         Qt::WindowFlags fl = Qt::WindowFlags());

public slots:
    virtual void languageChange();
};
