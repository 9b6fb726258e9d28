#pragma once
// The settings dialog: filled from the plug-in object, checked and written back
// at OK (host reconfigured and its filters regenerated when the spam actions
// changed), with the slots of its rule list, training and spam-action controls.
// Nothing reaches the plug-in object before OK except training and forgetting.

#include <string>

#include "Box.h"
#include "QOSGlue.h"
#include "SettingsDlg.h"

class Brevane;
class QTreeWidgetItem;
class TrainBox;

class Settings : public SettingsDlg, public QOSGlue::Summary
{
    Q_OBJECT

public:
    Settings(Brevane *plugin, QWidget *parent);
    ~Settings() override;

    void SaveSettings();
    void LoadSettings();
    void LoadTrainCounts();

    // The tabs, the one shown and the number of rules.
    QString summary() const override;

    // Files one rule line into the plug-in object's rule sets; other lines are ignored.
    static void append_rule(Brevane *plugin, const char *line);
    // The older engine's preference line for a rule line, in out; answers out.
    static char *make_sa_pref(const char *line, char *out);

protected slots:
    void tab_changed(QWidget *page);
    void help();
    void validate();
    void logmsgs_toggled(bool on);
    void spamreport_toggled(bool on);
    void custom_filter(bool on);
    void rule_highlighted(int index);
    void rule_add();
    void rule_edit(int index);
    void rule_edit();
    void rule_remove();
    void no_spam();
    void only_spam();
    void unclassified();
    void folder_expanded(QTreeWidgetItem *item);
    void folder_collapsed(QTreeWidgetItem *item);
    void train_now();
    void forget_training();
    void spam_box();
    void enable_actions();
    void validate_actions(int value);
    void set_action_sliders();
    void check_langs();
    void uncheck_langs();

public slots:
    void show_training();

private:
    // One control and the plug-in field it shows and sets (the table is in
    // Settings.cpp).
    struct Field;
    static const Field kFields[];
    void load_field(const Field &f);
    bool field_differs(const Field &f) const;
    void save_field(const Field &f) const;

    // Runs the rule dialog on buf; when accepted, removes `replaced` (may be null)
    // and adds the new line unless one equal without regard to case exists.
    void edit_rule(char *buf, int size, bool replace_current);
    // Whether the list has room for the new rule `line`, row `replaced` (or -1)
    // not counted; when not, tells the user and the log.
    bool room_for(const char *line, int replaced);
    bool check_own_addresses();
    // Moves the selected row's box into a training column.
    void move_selected(Box::Contains contains);

    Brevane *plugin;              // not owned
    TrainBox *trainbox = nullptr; // owned
    int slider_guard = 0;
    std::string junk_path;  // spam mailbox, relative to mailbox_dir()
    std::string trash_path; // trash mailbox, relative to mailbox_dir()
};

// The display name of a mailbox path: its last component without ".mbx".
std::string pretty_mailbox(std::string path);
