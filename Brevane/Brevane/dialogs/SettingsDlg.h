#pragma once
// Generated form of the settings dialog: widgets and texts only. Five pages
// (General, Training, Rules, Spam Actions, Languages); Settings removes the last.

#include <QDialog>

#include "ui_SettingsDlg.h"

class SettingsDlg : public QDialog, public Ui::SettingsDlg
{
    Q_OBJECT

public:
    explicit SettingsDlg(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                         Qt::WindowFlags fl = Qt::WindowFlags());
    ~SettingsDlg() override;

public slots:
    virtual void languageChange();
};
