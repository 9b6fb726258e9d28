#pragma once
// The statistics window: counts of non-spam, spam and corrections, and the
// accuracy, since the statistics start or for the last 30 or 7 days.

#include "ShowStatsDlg.h"

class Brevane;

class ShowStats : public ShowStatsDlg
{
    Q_OBJECT

public:
    ShowStats(Brevane *plugin, QWidget *parent);

    // part / total as a percentage; 100 when only the part is non-zero.
    static double pct(int part, int total);

public slots:
    virtual void reset_clicked();
    virtual void set_since(int index);

private:
    Brevane *plugin; // not owned
};
