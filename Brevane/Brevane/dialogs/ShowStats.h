#pragma once
// The statistics window: counts of non-spam, spam and corrections, and the
// accuracy, since the statistics start or for the last 30 or 7 days.

#include <array>
#include <cstddef>

#include <QString>

#include "QOSGlue.h"
#include "ShowStatsDlg.h"

class Brevane;

class ShowStats : public ShowStatsDlg, public QOSGlue::Summary
{
    Q_OBJECT

public:
    ShowStats(Brevane *plugin, QWidget *parent);

    // part / total as a percentage; 100 when only the part is non-zero.
    // Counts of the statistics' range, never cut to an int.
    static double pct(size_t part, size_t total);

    // The period and the table of figures as plain text.
    QString summary() const override;

public slots:
    virtual void reset_clicked();
    virtual void set_since(int index);

private:
    Brevane *plugin; // not owned
    // The table's cells in reading order: Messages, Corrections and Accuracy,
    // each as Total, Non-spam and Spam.
    std::array<QString, 9> figures;
};
