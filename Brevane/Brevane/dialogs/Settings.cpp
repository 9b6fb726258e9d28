// The settings dialog: construction, loading, the checks of OK and saving, and
// the slots of its controls.

#include "Settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegExp>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTreeWidget>

#include "AccRej.h"
#include "Brevane.h"
#include "EmsRecords.h"
#include "GetMailbox.h"
#include "HelpPage.h"
#include "IClassify.h"
#include "ListItem.h"
#include "QOSGlue.h"
#include "STProgress.h"
#include "TrainBox.h"
#include "latin1.h"
#include "mac_shims.h"
#include "qt_slots.h"

namespace
{

const char kDispatcher[] = "Settings::qt_invoke";
const int kRuleBuf = Brevane::kRuleLineSize; // rule lines handed to the rule dialog
// Tab indices of the form. The Training and Rules pages come before kLanguagesPage, so removing
// that page in the constructor leaves their indices unchanged.
const int kTrainingPage = 1;
const int kRulesPage = 2;
const int kLanguagesPage = 4;
// tab_changed compares against the tab's text rather than its index.
const char kTrainingLabel[] = "Training";

const char kPendingText[] =
    "You have marked mailboxes as No Spam or Only Spam on the Training tab but have not yet "
    "pressed Train Now to actually train Brevane on those mailboxes.  Do you want to train "
    "Brevane now?";

const char kTrainInstead[] =
    "Always ask if I've closed all mailboxes and double-checked mailbox contents.";
const char kDeleteUnavailable[] = " (unavailable on MacOS)";

const char kRestartText[] =
    "Your new Spam Action settings require that you exit and re-start Eudora now.  Please press "
    "OK and then CLOSE AND RESTART EUDORA IMMEDIATELY.  Brevane will not block any spam until "
    "you do.";
// A printf format; its %s receives the configuration folder in logmsgs_toggled.
const char kLoggingFormat[] =
    "With logging enabled, Brevane stores two copies of the most recent 1,000 messages it "
    "processed in %s\\Brevane and runs slightly slower.  You should generally only enable "
    "logging if requested to by Technical Support.";
const char kReportText[] = "Note: Enabling \"Append spam report to blocked messages\" causes "
                           "Brevane to process mail somewhat slower.";
const char kWarningCaption[] = BREVANE_WARNING_CAPTION;
const char kUserFiltersText[] =
    "<p>By checking this box, any Eudora Filters you create via the Window menu > Filters dialog "
    "box will run on Brevane-identified spam AFTER the actions specified in this dialog box.  "
    "This means your filters can override Brevane's actions, possibly resulting in spam "
    "messages not being blocked.\n\n<blockquote><center><font color=\"red\"><strong>WARNING"
    "</strong></font></center>Due to a bug in Eudora, any filter that transfers an incoming "
    "message which Brevane marks as spam back to the In box will cause Eudora to enter an "
    "infinite loop and eventually crash.  Transferring to other mailboxes appears "
    "safe.</blockquote>You should only enable this feature if you clearly understand how "
    "Eudora Filters work.\n\nAre you sure you want user filters to run on Brevane-identified "
    "spam?";
const char kForgetText[] = "Are you sure you want to erase your Brevane message training?  "
                           "(Note: Accept/Reject rules on the Rules tab will not be affected.)";
const char kForgetLabel[] = "Re-initializing Brevane database...";
const char kQuarantineText[] =
    "Unchecking the Quarantine action disables the other Spam Actions.  Brevane will still add "
    "a Spam Report (if enabled on the General tab) to spam but will not do anything else with "
    "it.  If your goal is always to Trash or Delete spam, leave Quarantine checked and set the "
    "Trash or Delete slider to the same setting as Quarantine.\n\nAre you sure you want to "
    "disable the Quarantine action?";

// Own-address warning buttons.
const int kKeepRule = 0;
// The first two buttons of the warning in check_own_addresses. Any other answer goes back to the
// Rules tab.
const int kRemoveRule = 1;

// Mailbox names and paths are file names, in the file-name encoding.
QString file_name(const std::string &s)
{
    return QFile::decodeName(s.c_str());
}

void set_flag(QCheckBox *box, int field)
{
    box->setChecked(field != 0);
}

int flag(const QCheckBox *box)
{
    return box->isChecked() ? 1 : 0;
}

// A check box equals its field only for the field values 0 and 1.
bool differs(const QCheckBox *box, int field)
{
    // Example: a field holding 2 with its box checked counts as a difference, so OK rewrites it as
    // 1.
    return !((box->isChecked() && field == 1) || (!box->isChecked() && field == 0));
}

int number(const QLineEdit *field)
{
    // atoi reads the leading digits: "12abc" gives 12, and empty or non-numeric text gives 0.
    return std::atoi(field->text().toLatin1().constData());
}

void set_number(QLineEdit *field, int value)
{
    field->setText(QString::number(value));
}

// Read-only fields that should read as labels.
void label_look(QWidget *field, const QWidget *window)
{
    QPalette p = field->palette();
    // The field's background takes the window's colour, so the field blends into the dialog.
    p.setColor(QPalette::Base, window->palette().color(QPalette::Window));
    field->setPalette(p);
}

bool starts_with(const char *s, const char *prefix)
{
    // True when s begins with the whole of prefix; an empty prefix always matches.
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Each threshold's slider and number field, by the setting they show; their
// range, default and the rule that raises a threshold to the one before it
// are the settings table's (Brevane::threshold_range).
struct ThresholdControls {
    // Pointers to members: the same row serves this dialog's widgets (this->*slider) and the
    // plugin's setting (plugin->*setting).
    QSlider *Ui::SettingsDlg::*slider;
    QLineEdit *Ui::SettingsDlg::*num;
    int Brevane::*setting;
};
const ThresholdControls kThresholds[] = {
    {&Ui::SettingsDlg::SpamThresh, &Ui::SettingsDlg::SpamNum, &Brevane::spam_thresh},
    {&Ui::SettingsDlg::TrashThresh, &Ui::SettingsDlg::TrashNum, &Brevane::trash_thresh},
    {&Ui::SettingsDlg::DeleteThresh, &Ui::SettingsDlg::DeleteNum, &Brevane::delete_thresh},
};

QSlider *Ui::SettingsDlg::*slider_of(int Brevane::*setting)
{
    for (const ThresholdControls &t : kThresholds)
        if (t.setting == setting)
            return t.slider;
    // Null when the setting has no row. validate_actions uses the result unchecked, so at_least
    // must name one of the three settings in the table.
    return nullptr;
}

} // namespace

// A check box shows its field checked when it is not 0 and writes 1 or 0; a
// threshold's number field shows and writes its field in decimal; a mailbox
// button shows the name of its mailbox, whose path the dialog keeps until OK.
struct Settings::Field {
    // Each constructor sets exactly one of check, number or button; load_field, field_differs and
    // save_field choose their branch by whichever one is non-null.
    constexpr Field(QCheckBox *Ui::SettingsDlg::*c, int Brevane::*v, bool a)
        : check(c), value(v), action(a)
    {
    }
    constexpr Field(QLineEdit *Ui::SettingsDlg::*n, int Brevane::*v)
        : number(n), value(v), action(true)
    {
    }
    // Mailbox fields pair the path the dialog keeps (a Settings member) with the plugin's mailbox
    // setting.
    constexpr Field(QPushButton *Ui::SettingsDlg::*b, std::string Settings::*p,
                    std::string Brevane::*m)
        : button(b), path(p), mailbox(m), action(true)
    {
    }

    QCheckBox *Ui::SettingsDlg::*check = nullptr;
    QLineEdit *Ui::SettingsDlg::*number = nullptr;
    QPushButton *Ui::SettingsDlg::*button = nullptr;
    std::string Settings::*path = nullptr;
    int Brevane::*value = nullptr;           // of a check box or a number field
    std::string Brevane::*mailbox = nullptr; // of a mailbox button
    bool action;                             // a spam action: a change reconfigures the host
};

// In the order they are loaded. The log flag is the framework's and is not
// among them.
const Settings::Field Settings::kFields[] = {
    {&Settings::AcceptAddrbook, &Brevane::accept_addrbook, false},
    {&Settings::Disable, &Brevane::disable, false},
    {&Settings::DisableSpamwatch, &Brevane::disable_spamwatch, false},
    {&Settings::ShowGetStart, &Brevane::show_getting_started, false},
    {&Settings::RejectExec, &Brevane::reject_exec, false},
    {&Settings::TrainConfirm, &Brevane::train_confirm, false},
    {&Settings::SpamReport, &Brevane::spam_report, false},
    {&Settings::ConfigEudora, &Brevane::config_eudora, true},
    {&Settings::SpamBox, &Settings::junk_path, &Brevane::spam_box},
    {&Settings::SpamNum, &Brevane::spam_thresh},
    {&Settings::TrashAction, &Brevane::trash_spam, true},
    {&Settings::TrashBox, &Settings::trash_path, &Brevane::trash_box},
    {&Settings::TrashNum, &Brevane::trash_thresh},
    {&Settings::DeleteAction, &Brevane::delete_spam, true},
    {&Settings::DeleteNum, &Brevane::delete_thresh},
    {&Settings::UserFilters, &Brevane::user_filters, true},
    {&Settings::MarkRead, &Brevane::mark_read, true},
};

// A field with neither check nor number is a mailbox button.
void Settings::load_field(const Field &f)
{
    if (f.check)
        set_flag(this->*f.check, plugin->*f.value);
    else if (f.number)
        set_number(this->*f.number, plugin->*f.value);
    else {
        // The path is copied into the dialog, so picking a mailbox changes only this copy until
        // SaveSettings.
        this->*f.path = plugin->*f.mailbox;
        (this->*f.button)->setText(file_name(pretty_mailbox(plugin->*f.mailbox)));
    }
}

bool Settings::field_differs(const Field &f) const
{
    if (f.check)
        return differs(this->*f.check, plugin->*f.value);
    if (f.number)
        return number(this->*f.number) != plugin->*f.value;
    // Mailboxes are compared by path, not by the name the button shows.
    return this->*f.path != plugin->*f.mailbox;
}

void Settings::save_field(const Field &f) const
{
    if (f.check)
        plugin->*f.value = flag(this->*f.check);
    else if (f.number)
        plugin->*f.value = number(this->*f.number);
    else
        plugin->*f.mailbox = this->*f.path;
}

std::string pretty_mailbox(std::string path)
{
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos)
        path.erase(0, slash + 1);
    const std::string ext = ".mbx";
    if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
        path.erase(path.size() - ext.size());
    return path;
}

Settings::Settings(Brevane *plugin_, QWidget *parent) : SettingsDlg(parent), plugin(plugin_)
{
    // Each long path starts at position 0, so its beginning is what stays visible.
    InstallDir->setText(QStringLiteral("Installed in: ") + file_name(plugin->install_dir()));
    MailDir->setText(QStringLiteral("Mail folder: ") + file_name(plugin->mail_dir()));
    for (QLineEdit *field : {InstallDir, MailDir}) {
        field->setCursorPosition(0);
        label_look(field, this);
    }

    // No rule is selected yet; rule_highlighted enables these buttons once a row is current.
    EditRule->setEnabled(false);
    RemoveRule->setEnabled(false);

    QTreeWidgetItem *head = MailboxList->headerItem();
    head->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    head->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    head->setText(3, QString());
    MailboxList->setAllColumnsShowFocus(true);
    // The count columns as wide as their heads and the untitled one a narrow
    // gutter, so that the names get the rest.
    // A scroll bar only when the mailboxes need one: an empty one beside a short
    // list takes the room of the last column heads.
    MailboxList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView *columns = MailboxList->header();
    columns->setSectionResizeMode(0, QHeaderView::Stretch);
    // Columns 1 and 2 are as wide as their heads need; column 0 stretches.
    for (int c : {1, 2})
        columns->resizeSection(c, columns->sectionSizeHint(c));
    const int gutter = MailboxList->fontMetrics().averageCharWidth();
    columns->setMinimumSectionSize(gutter);
    columns->resizeSection(3, gutter);

    TrainConfirm->setText(latin1(kTrainInstead));
    DeleteAction->setText(DeleteAction->text() + latin1(kDeleteUnavailable));

    // Wide enough for four digits plus 6 pixels of margin. The spacer below takes the same width,
    // so that the slider scale lines up with the fields.
    const int num_width = SpamNum->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 6;
    for (QLineEdit *field : {SpamNum, TrashNum, DeleteNum}) {
        field->setFixedWidth(num_width);
        label_look(field, this);
    }
    spacerScale->changeSize(num_width, 1, QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (const ThresholdControls &t : kThresholds) {
        // Ranges are set before LoadSettings, so the sliders' values, later set from the number
        // fields, are clamped to them; the fallback value is replaced then.
        const Brevane::ThresholdRange range = Brevane::threshold_range(t.setting);
        (this->*t.slider)->setRange(range.minimum, range.maximum);
        (this->*t.slider)->setValue(range.fallback);
    }

    for (QTreeWidget *list : {LangList1, LangList2, LangList3, LangList4})
        list->header()->hide();

    // Loading comes before the connections below, so setting the check boxes here does not open
    // the informational and warning boxes of their toggled slots.
    LoadSettings();

    // Every connection below goes through this dispatcher.
    const SlotDispatcher link(plugin, kDispatcher, this);
    link(OK, &QPushButton::clicked, &Settings::validate);
    link(Cancel, &QPushButton::clicked, &QDialog::reject);
    link(Help, &QPushButton::clicked, &Settings::help);
    // currentChanged hands over an index; tab_changed wants the page widget.
    link(Tab, &QTabWidget::currentChanged, [this](int i) { tab_changed(Tab->widget(i)); });
    link(RuleList, &QListWidget::currentRowChanged, &Settings::rule_highlighted);
    link(RuleList, &QListWidget::itemActivated,
         [this](QListWidgetItem *item) { rule_edit(RuleList->row(item)); });
    link(AddRule, &QPushButton::clicked, &Settings::rule_add);
    link(EditRule, &QPushButton::clicked, qOverload<>(&Settings::rule_edit));
    link(RemoveRule, &QPushButton::clicked, &Settings::rule_remove);
    link(LogMsgs, &QCheckBox::toggled, &Settings::logmsgs_toggled);
    link(SpamReport, &QCheckBox::toggled, &Settings::spamreport_toggled);
    link(TrainNow, &QPushButton::clicked, &Settings::train_now);
    link(ForgetTraining, &QPushButton::clicked, &Settings::forget_training);
    link(MailboxList, &QTreeWidget::itemExpanded, &Settings::folder_expanded);
    link(MailboxList, &QTreeWidget::itemCollapsed, &Settings::folder_collapsed);
    link(NoSpam, &QPushButton::clicked, &Settings::no_spam);
    link(OnlySpam, &QPushButton::clicked, &Settings::only_spam);
    link(Unclassified, &QPushButton::clicked, &Settings::unclassified);
    // Toggling any of the three actions runs enable_actions again, which also puts the sliders
    // back in step with the number fields.
    for (QCheckBox *action : {ConfigEudora, TrashAction, DeleteAction})
        link(action, &QCheckBox::toggled, &Settings::enable_actions);
    for (QSlider *slider : {SpamThresh, TrashThresh, DeleteThresh})
        link(slider, &QSlider::valueChanged, &Settings::validate_actions);
    // The number fields take no focus, so this hardly fires; it keeps the
    // sliders in step should a field ever be edited.
    for (QLineEdit *field : {SpamNum, TrashNum, DeleteNum})
        link(field, &QLineEdit::editingFinished, &Settings::set_action_sliders);
    link(UserFilters, &QCheckBox::toggled, &Settings::custom_filter);
    link(SpamBox, &QPushButton::clicked, &Settings::spam_box);
    link(TrashBox, &QPushButton::clicked, &Settings::spam_box);
    link(CheckLangs, &QPushButton::clicked, &Settings::check_langs);
    link(UncheckLangs, &QPushButton::clicked, &Settings::uncheck_langs);

    // Owned by the dialog and deleted in the destructor.
    trainbox = TrainBox::create(plugin, this);
    trainbox->view.window = this;
    trainbox->view.list = MailboxList;
    // Over the tab's explanation, which a job leaves unchanged, and not over
    // the list and its column heads.
    trainbox->view.progress_over = textLabel1;
    trainbox->view.load_train_counts = [this] { LoadTrainCounts(); };

    // The Languages page is never used: nothing fills it.
    delete Tab->widget(kLanguagesPage);
    // Pointers to the deleted widgets are cleared so that nothing reaches them; check_langs and
    // uncheck_langs do nothing.
    LanguagesTab = nullptr;
    LangList1 = LangList2 = LangList3 = LangList4 = nullptr;
    // The layout still holds the size the deleted page asked for (its four
    // lists side by side); the tab widget asks again before the dialog is sized.
    Tab->updateGeometry();
    resize(sizeHint());
}

Settings::~Settings()
{
    delete trainbox;
}

QString Settings::summary() const
{
    QStringList tabs;
    for (int i = 0; i < Tab->count(); ++i)
        tabs << Tab->tabText(i);
    const int rules = RuleList->count();
    // Rule count wording: "1 rule" for one, "%1 rules" otherwise, including "0 rules".
    return tr("tabs %1; showing %2; %3")
        .arg(tabs.join(QStringLiteral(", ")), Tab->tabText(Tab->currentIndex()),
             rules == 1 ? tr("1 rule") : tr("%1 rules").arg(rules));
}

void Settings::LoadTrainCounts()
{
    std::string counts;
    if (plugin->classifier)
        plugin->classifier->train_counts(counts);
    // With no classifier, the label reads "Trained: " with nothing after it.
    TrainCounts->setText(QStringLiteral("Trained: ") + latin1(counts));
}

void Settings::LoadSettings()
{
    LoadTrainCounts();

    // Each rule shows as its set's prefix plus its text. SaveSettings hands these same lines back
    // through append_rule, so the prefix tells which set a line belongs to.
    for (const Brevane::RuleSet &r : Brevane::kRuleSets)
        for (const std::string &rule : plugin->*r.set)
            RuleList->addItem(latin1(r.prefix + rule));
    RuleList->sortItems(Qt::AscendingOrder);

    Version->setText(latin1(plugin->description()));

    for (const Field &f : kFields)
        load_field(f);
    // The log flag is the framework's, read through debug() and written through set_debug().
    set_flag(LogMsgs, plugin->debug());

    // Called directly, so sender() is not ConfigEudora and no quarantine question is asked while
    // loading.
    enable_actions();

    // Such hosts have no junk score: they always get spam reports.
    if (plugin->ems_version() <= 5) {
        SpamReport->setEnabled(false);
        SpamReport->setChecked(true);
        DisableSpamwatch->setEnabled(false);
        DisableSpamwatch->setChecked(false);
    }
    // Hidden in every case, even after the version check above has set it.
    DisableSpamwatch->hide();
}

void Settings::validate()
{
    // Answering Yes trains and leaves the dialog open with nothing saved; No goes on to save.
    if (trainbox->pending() &&
        plugin->mbprintf(MB_YESNO | MB_ICONQUESTION, "%s", kPendingText) == IDYES) {
        train_now();
        return;
    }
    if (!check_own_addresses())
        return;
    SaveSettings();
    accept();
}

// False when the user asked to go back to the Rules tab.
bool Settings::check_own_addresses()
{
    std::set<std::string> mine;
    // When the user's addresses cannot be had, every rule is kept without a check.
    if (!plugin->my_addrs(mine))
        return true;

    // The row advances only when nothing was removed: takeItem moves the next rule into this
    // index.
    for (int row = 0; row < RuleList->count();) {
        const QString line = RuleList->item(row)->text();
        bool removed = false;
        const Brevane::RuleSet &own = Brevane::kRuleSets[Brevane::AcceptTo];
        // Only rules of the AcceptTo set are checked against the user's addresses.
        if (line.startsWith(QLatin1String(own.prefix, int(own.recognised_length())))) {
            // Case-blind, as the rule engine matches addresses.
            const QRegExp pattern(line.mid(int(std::strlen(own.prefix))), Qt::CaseInsensitive,
                                  QRegExp::Wildcard);
            for (const std::string &addr : mine) {
                const QString address = latin1(addr);
                if (pattern.indexIn(address) < 0)
                    continue;
                const QString text =
                    QStringLiteral("<p>The rule \"") + line.toHtmlEscaped() +
                    QStringLiteral("\" matches your email address \"") + address.toHtmlEscaped() +
                    QStringLiteral(
                        "\".  This means Brevane will NEVER block any message sent to ") +
                    address.toHtmlEscaped() +
                    QStringLiteral(", even if it is spam.  Is this really what you want?\n\n");
                const int answer = QOSGlue::modalBox(
                    QMessageBox::Warning, latin1(kWarningCaption), text,
                    QStringLiteral("&Yes, keep it"), QStringLiteral("&No, remove it"),
                    QStringLiteral("&Return to Rules tab"), 1, 2, this);
                // Keeping the rule moves on to the next address, which may warn again.
                if (answer == kKeepRule)
                    continue;
                if (answer == kRemoveRule) {
                    delete RuleList->takeItem(row);
                    removed = true;
                    // The row is gone, so no further address is checked against it.
                    break;
                }
                Tab->setCurrentIndex(kRulesPage);
                return false;
            }
        }
        if (!removed)
            ++row;
    }
    return true;
}

void Settings::SaveSettings()
{
    Brevane &b = *plugin;
    // Computed before save_field runs, while the plugin still holds the old values; afterwards
    // every field would compare equal.
    const bool changed =
        std::any_of(std::begin(kFields), std::end(kFields),
                    [this](const Field &f) { return f.action && field_differs(f); });
    const emsCallBackS &cb = b.callbacks();
    // Without a regenerate callback, changed actions take effect only after a restart.
    if (changed && !cb.EMSRegenerateCB)
        b.restart_required = 1;

    // Only mailboxes of enabled actions count; a missing one needs either the create callback or a
    // restart.
    const bool missing = (ConfigEudora->isChecked() && !b.mailbox_exists(junk_path)) ||
                         (TrashAction->isChecked() && !b.mailbox_exists(trash_path));
    if (missing && !cb.EMSCreateMailBoxCB)
        b.restart_required = 1;

    if (b.restart_required)
        b.mbprintf(MB_ICONWARNING, "%s", kRestartText);

    // Every rule set is emptied and rebuilt from the list, so rules removed in the dialog
    // disappear from the plugin.
    for (const Brevane::RuleSet &r : Brevane::kRuleSets)
        (b.*r.set).clear();
    for (int row = 0; row < RuleList->count(); ++row)
        append_rule(plugin, latin1_bytes(RuleList->item(row)->text()).c_str());

    for (const Field &f : kFields)
        save_field(f);
    plugin->set_debug(flag(LogMsgs));

    // The host is reconfigured after save_field, so it sees the new values.
    if (changed || missing)
        plugin->configure_host(this);

    if (changed && cb.EMSRegenerateCB) {
        // Zeroed first; only the size and the kind are filled.
        win_emsRegenerateDataS regenerate{};
        regenerate.size = win_emsRegenerateDataS::kSize;
        regenerate.kind = 0;
        const int result = cb.EMSRegenerateCB(&regenerate);
        b.log("\tregenerate: %d\n", result);
    }

    b.SaveIniSettings();
}

void Settings::append_rule(Brevane *plugin, const char *line)
{
    plugin->append_rule(line);
}

// Turns a rule line into a preference line. Example: "Reject To @list" gives "blacklist_to
// *@*list". A line that starts neither with "Accept " nor with "Reject " gives an empty string.
// out must hold the result.
char *Settings::make_sa_pref(const char *line, char *out)
{
    out[0] = '\0';
    if (starts_with(line, "Accept "))
        std::strcpy(out, "whitelist_");
    else if (starts_with(line, "Reject "))
        std::strcpy(out, "blacklist_");
    else
        return out;
    // "Accept " and "Reject " are both 7 characters long.
    line += 7;

    struct Kind {
        const char *prefix;
        const char *word;
        bool address;
    };
    static const Kind kinds[] = {{"From ", "from ", true},
                                 {"To ", "to ", true},
                                 {"Subj ", "subject ", false},
                                 {"Attachment ", "attachment ", false}};
    for (const Kind &k : kinds) {
        if (!starts_with(line, k.prefix))
            continue;
        const char *text = line + std::strlen(k.prefix);
        std::strcat(out, k.word);
        // A bare domain (leading '@') on an address rule becomes "*@*" followed by the domain.
        if (k.address && text[0] == '@') {
            std::strcat(out, "*@*");
            ++text;
        }
        // A kind not listed leaves only "whitelist_" or "blacklist_" in out.
        std::strcat(out, text);
        break;
    }
    return out;
}

void Settings::tab_changed(QWidget *page)
{
    // The mailbox list is filled when the Training tab is shown, rather than when the dialog is
    // built.
    if (page && Tab->tabText(Tab->indexOf(page)) == QLatin1String(kTrainingLabel))
        trainbox->AddBoxes();
}

void Settings::help()
{
    help_page::open_help(plugin, "#settings");
}

void Settings::logmsgs_toggled(bool on)
{
    if (on)
        plugin->mbprintf(MB_ICONINFORMATION, kLoggingFormat, plugin->config_dir().c_str());
}

void Settings::spamreport_toggled(bool on)
{
    if (on)
        plugin->mbprintf(MB_ICONINFORMATION, "%s", kReportText);
}

void Settings::custom_filter(bool on)
{
    if (!on)
        return;
    const int answer =
        QOSGlue::modalBox(QMessageBox::Warning, latin1(kWarningCaption), latin1(kUserFiltersText),
                          QStringLiteral("&Yes"), QStringLiteral("&No"), QString(), 1, 1, this);
    // Only "&Yes" (answer 0) keeps the box checked. Unchecking fires toggled(false) again, which
    // returns at once.
    if (answer != 0)
        UserFilters->setChecked(false);
}

void Settings::rule_highlighted(int index)
{
    // A row of -1 means that no rule is current.
    EditRule->setEnabled(index >= 0);
    RemoveRule->setEnabled(index >= 0);
}

void Settings::rule_add()
{
    // A new rule starts from an empty buffer.
    char buf[kRuleBuf] = {};
    edit_rule(buf, sizeof buf, false);
}

void Settings::rule_edit(int)
{
    QListWidgetItem *current = RuleList->currentItem();
    if (!current)
        return;
    char buf[kRuleBuf] = {};
    const std::string line = latin1_bytes(current->text());
    // Copies at most size - 1 bytes into a buffer that starts zeroed, so the copy stays terminated
    // and a longer line is cut short.
    std::strncpy(buf, line.c_str(), sizeof buf - 1);
    edit_rule(buf, sizeof buf, true);
}

void Settings::rule_edit()
{
    if (RuleList->currentItem())
        rule_edit(RuleList->currentRow());
}

void Settings::edit_rule(char *buf, int size, bool replace_current)
{
    // buf is both the text shown and the text edited, of at most size bytes.
    AccRej dlg(plugin, this, buf, buf, size);
    if (QOSGlue::runModal(&dlg) != QDialog::Accepted)
        return;
    const int current = replace_current ? RuleList->currentRow() : -1;
    const QString line = latin1(buf);
    const QList<QListWidgetItem *> same = RuleList->findItems(line, Qt::MatchFixedString);
    // The line is new when no other row matches it; MatchFixedString matches without regard to
    // case. Example: editing a rule into the text of another existing rule makes is_new false, so
    // the old row is removed and nothing is added, which merges the two. Saving a rule unchanged
    // finds only its own row, so it is removed and added again.
    const bool is_new = std::all_of(same.begin(), same.end(), [&](QListWidgetItem *item) {
        return RuleList->row(item) == current;
    });
    // Refused before anything changes: the list stays as it was.
    if (is_new && !room_for(buf, current))
        return;
    if (current >= 0)
        delete RuleList->takeItem(current);
    if (is_new) {
        RuleList->addItem(line);
        RuleList->sortItems(Qt::AscendingOrder);
    }
}

bool Settings::room_for(const char *line, int replaced)
{
    const Brevane::RuleSet *set = Brevane::rule_set_of(line);
    // A line outside every rule set is accepted without a limit check.
    if (!set)
        return true;
    const QString prefix = latin1(set->prefix);
    size_t held = 0;
    for (int row = 0; row < RuleList->count(); ++row)
        if (RuleList->item(row)->text().startsWith(prefix) && row != replaced)
            ++held;
    const std::string why = Brevane::why_no_room(*set, held);
    if (why.empty())
        return true;
    plugin->log("\trule refused: %s\n", why.c_str());
    plugin->mbprintf(MB_ICONWARNING, "%s", why.c_str());
    return false;
}

void Settings::rule_remove()
{
    if (RuleList->currentItem())
        delete RuleList->takeItem(RuleList->currentRow());
}

void Settings::no_spam()
{
    move_selected(Box::NO_SPAM);
}

void Settings::only_spam()
{
    move_selected(Box::ONLY_SPAM);
}

void Settings::unclassified()
{
    move_selected(Box::UNCLASSIFIED);
}

void Settings::move_selected(Box::Contains contains)
{
    const QList<QTreeWidgetItem *> rows = MailboxList->selectedItems();
    // Rows that are not ListItems, or carry no box, are ignored.
    auto *row = rows.isEmpty() ? nullptr : dynamic_cast<ListItem *>(rows.first());
    if (!row || !row->box)
        return;
    Box *box = row->box;
    // A folder put into a column stays expanded when the list is refilled.
    if (contains != Box::UNCLASSIFIED && box->type == Box::FOLDER)
        box->open = 1;
    // MoveBox refills the list. The scroll position is kept, and the moved box is selected again
    // through its new item when it has one.
    const int scroll = MailboxList->verticalScrollBar()->value();
    trainbox->MoveBox(box, contains);
    if (box->item) {
        MailboxList->setCurrentItem(box->item);
        box->item->setSelected(true);
    }
    MailboxList->verticalScrollBar()->setValue(scroll);
}

void Settings::folder_expanded(QTreeWidgetItem *item)
{
    auto *row = dynamic_cast<ListItem *>(item);
    if (!row || !row->box || row->box->type != Box::FOLDER)
        return;
    row->box->open = 1;
    row->setIcon(0, trainbox->icon(*row->box));
}

void Settings::folder_collapsed(QTreeWidgetItem *item)
{
    auto *row = dynamic_cast<ListItem *>(item);
    if (!row || !row->box || row->box->type != Box::FOLDER)
        return;
    row->box->open = 0;
    row->setIcon(0, trainbox->icon(*row->box));
}

void Settings::train_now()
{
    trainbox->Train(TrainConfirm->isChecked() ? 1 : 0);
    LoadTrainCounts();
}

void Settings::forget_training()
{
    if (plugin->mbprintf(MB_YESNO | MB_ICONQUESTION, "%s", kForgetText) != IDYES)
        return;
    STProgress progress(this, kForgetLabel, 0, 0, 0);
    // mark(0) brings the form up before forget, which runs on this thread.
    progress.place_over(textLabel1);
    progress.mark(0);
    if (plugin->classifier)
        plugin->classifier->forget();
    LoadTrainCounts();
}

void Settings::spam_box()
{
    // Both mailbox buttons share this slot; sender() tells which one to set.
    QObject *button = sender();
    GetMailbox picker(plugin, this, this);
    // Boxes are loaded before the picker's list is filled from them.
    trainbox->AddBoxes();
    trainbox->UpdateList(picker.List);
    // The picker shows names only, whatever columns the fill wrote.
    picker.List->setColumnCount(1);
    if (QOSGlue::runModal(&picker) != QDialog::Accepted)
        return;
    const Box *box = picker.selected();
    if (!box)
        return;
    plugin->log("get mailbox: %s\n", box->name.c_str());

    std::string path = box->path;
    const std::string root = plugin->mailbox_dir() + "/";
    // A path under the mailbox folder is kept relative to it: "<mailbox_dir>/Junk.mbx" becomes
    // "Junk.mbx".
    if (path.compare(0, root.size(), root) == 0)
        path.erase(0, root.size());
    if (button == SpamBox) {
        junk_path = path;
        SpamBox->setText(file_name(box->name));
    } else if (button == TrashBox) {
        trash_path = path;
        TrashBox->setText(file_name(box->name));
    }
}

void Settings::enable_actions()
{
    // The question is asked only when the user unchecks Quarantine itself. Answering No checks it
    // again, which re-enters this slot with the box checked and no question.
    if (sender() == ConfigEudora && !ConfigEudora->isChecked() &&
        plugin->mbprintf(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "%s", kQuarantineText) == IDNO)
        ConfigEudora->setChecked(true);

    const bool q = ConfigEudora->isChecked();
    const bool t = TrashAction->isChecked();
    const bool d = DeleteAction->isChecked();
    SpamThresh->setEnabled(q);
    SpamBox->setEnabled(q);
    SpamNum->setEnabled(q);
    TrashAction->setEnabled(q);
    // Turning Quarantine off also unchecks Trash, so saving turns Trash off as well.
    TrashAction->setChecked(q && t);
    TrashThresh->setEnabled(q && t);
    TrashBox->setEnabled(q && t);
    TrashNum->setEnabled(q && t);
    // No host rule can delete a message: shown, never changed.
    DeleteAction->setEnabled(false);
    // Delete stays checked only when it was already checked and Quarantine is on.
    DeleteAction->setChecked(q && d);
    DeleteThresh->setEnabled(false);
    DeleteNum->setEnabled(false);
    UserFilters->setEnabled(q);

    set_action_sliders();
}

void Settings::validate_actions(int)
{
    for (const ThresholdControls &t : kThresholds) {
        // A threshold with an at_least is raised to that threshold's slider. Example: if its floor
        // slider reads 50 and it reads 40, it is set to 50.
        int Brevane::*below = Brevane::threshold_range(t.setting).at_least;
        if (!below)
            continue;
        QSlider *slider = this->*t.slider;
        const int floor = (this->*slider_of(below))->value();
        if (slider->value() < floor)
            slider->setValue(floor);
    }
    // While set_action_sliders is copying fields into sliders, each setValue re-enters here.
    // Without the guard, the fields not yet copied would be overwritten from the old slider
    // values.
    if (slider_guard)
        return;
    for (const ThresholdControls &t : kThresholds)
        set_number(this->*t.num, (this->*t.slider)->value());
}

void Settings::set_action_sliders()
{
    // Only setValue calls that change a value emit valueChanged; the guard covers all three
    // sliders.
    slider_guard = 1;
    for (const ThresholdControls &t : kThresholds)
        (this->*t.slider)->setValue(number(this->*t.num));
    slider_guard = 0;
}

// The language lists belonged to the removed Languages page and hold no rows.
void Settings::check_langs() {}

void Settings::uncheck_langs() {}

void Settings::show_training()
{
    // Shows the Training tab by its index in the form.
    Tab->setCurrentIndex(kTrainingPage);
}
