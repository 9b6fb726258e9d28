#pragma once
// The accept/reject rule dialog. Message form (Accept and Reject commands):
// training offered and preselected, the message's sender, recipient and subject
// shown. Rule form (settings dialog): one rule line shown and edited. Either way
// OK composes one rule line ("Accept " or "Reject ", a type prefix, the text)
// into the caller's buffer.

#include <QButtonGroup>

#include "AccRejDlg.h"
#include "QOSGlue.h"

class Brevane;
class QLineEdit;
class QRadioButton;

class AccRej : public AccRejDlg, public QOSGlue::Summary
{
    Q_OBJECT

public:
    // Rule types: radio button, text field and line prefix of each.
    enum { FROM_ADDR = 0, FROM_DOM, TO_ADDR, TO_DOM, SUBJ, ATTACH };

    // Message form; subject may be null.
    AccRej(Brevane *plugin, QWidget *parent, int reject, int type, const char *from, const char *to,
           const char *subject, char *out, int outsize);
    // Rule form; line and out may be the same buffer.
    AccRej(Brevane *plugin, QWidget *parent, const char *line, char *out, int outsize);
    ~AccRej() override;

    // Parses a rule line into reject, type and the text pointers; answers 0.
    int fromString(const char *line);

    // The message's sender, recipient and subject (message form), then the choice
    // as it stands: training, or the rule line that OK would make.
    QString summary() const override;

    // Throw Exception for a type outside 0..5.
    QRadioButton *type_to_button(int type);
    QLineEdit *type_to_text(int type) const;

    // The user's choice, valid after an accepted run.
    int train = 0;
    int rule = 0;
    int reject = 0;

protected slots:
    void validate();
    void help();
    void type_clicked(int id);
    void rule_clicked(int id);

private:
    void init();

    QButtonGroup accrej_group;
    QButtonGroup trainrule_group;
    QButtonGroup type_group;
    Brevane *plugin; // not owned
    int type = FROM_ADDR;
    QLineEdit *type_text = nullptr; // text field of type
    const char *from = nullptr;     // texts to show, not owned; null when absent
    const char *to = nullptr;
    const char *subject = nullptr;
    const char *attachment = nullptr;
    char *out; // the rule line goes here, not owned
    int outsize;
};
