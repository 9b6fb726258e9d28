#pragma once
// The one plug-in object: registers everything the host can reach, carries the
// filter options and the eight rule sets, runs start-up, idle work, the menu
// items and the accept/reject rule engine.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "EmsPlugin.h"
#include "settings_caps.h"

class IClassify;
class QOSGlue;
class QString;
class RulePattern;
class QWidget;
class Stats;

class Brevane : public EmsPlugin
{
public:
    // Orders the address book case-insensitively, ASCII letters only (independent
    // of the locale, unlike strcasecmp once Qt has called setlocale).
    struct less_nocase {
        bool operator()(const std::string &a, const std::string &b) const;
    };
    // The INI section of the filter options.
    static constexpr char kSettings[] = "Settings";

    using rule_set = std::set<std::string>;
    // The most rules one rule set takes where rules are added (the dialogs and
    // the older engine's import); a file that holds more keeps them all.
    static constexpr size_t kMaxRules = settings_caps::kRulesPerList;
    // The buffer of a rule line where rules are added (the dialogs), its NUL
    // included: a line of the settings file's cap.
    static constexpr int kRuleLineSize = int(settings_caps::kMaxValue + 1);
    using addr_set = std::set<std::string, less_nocase>;

    // One of the eight rule sets: its INI section, the prefix its lines carry in
    // the settings dialog (also how a deciding rule is described), and the kind
    // its rules are compiled by.
    struct RuleSet {
        const char *section; // "accept_from"
        const char *prefix;  // "Accept From "
        const char *kind;    // "address", "glob" or "attach"
        rule_set Brevane::*set;
        // A rule line is recognised by the prefix without its blank; its text
        // starts after the blank.
        size_t recognised_length() const;
    };
    enum RuleSetIndex {
        AcceptFrom,
        RejectFrom,
        AcceptTo,
        RejectTo,
        AcceptSubject,
        RejectSubject,
        AcceptAttachment,
        RejectAttachment,
        kRuleSetCount
    };
    // Indexed by RuleSetIndex, in reading, writing and display order.
    static const RuleSet kRuleSets[kRuleSetCount];

    // The rule dialog's message form, as the Accept and Reject commands open it:
    // what it shows and starts on, and what the user chose.
    struct RuleQuestion {
        int reject = 0;        // 1: Reject, on the sender's domain; 0: Accept, on the address
        const char *from = ""; // the sender's address
        const char *to = "";   // the recipient's address
        const char *subject = nullptr; // null when the message has none
    };
    struct RuleChoice {
        int train = 0;    // train on the message
        int rule = 0;     // file `line` into the rule sets
        int reject = 0;   // the kind chosen in the end
        std::string line; // the composed rule line
    };

    // What the core calls out through: the engine, the host's own files and the
    // dialogs. The plug-in module fills them all (create_plugin); tests put in
    // their own or none, and a missing seam does nothing.
    struct Seams {
        // Makes the classifier client for the object; null result: no classifier.
        std::function<IClassify *(Brevane *)> make_classifier;
        // Merges the older engine's preferences into the rule sets (once per
        // settings file), called at the end of every settings read.
        std::function<void(Brevane &)> import_older_prefs;
        // Configures the host's filters, mailboxes and warnings and answers
        // non-zero when the host must be restarted.
        std::function<int(Brevane *, QWidget *)> configure_host;
        // The user's own addresses, from the host's settings.
        std::function<void(Brevane *, std::set<std::string> &)> my_addrs;
        // The dialogs, each built over glue.w() and run modally through `glue`;
        // each answers the dialog's result. The wizard sets whether it shows at
        // the next start, and throws an Exception when its pages are missing.
        std::function<int(Brevane *, QOSGlue &, int &show_again)> run_wizard;
        std::function<int(Brevane *, QOSGlue &)> run_settings;
        std::function<int(Brevane *, QOSGlue &)> run_stats;
        std::function<int(Brevane *, QOSGlue &, const RuleQuestion &, RuleChoice &)> run_rule;
    };

    explicit Brevane(Seams seams = Seams());
    ~Brevane() override;
    Brevane(const Brevane &) = delete;
    Brevane &operator=(const Brevane &) = delete;

    // EmsPlugin overrides
    int idle(emsIdleDataS *idle) override;
    using EmsPlugin::plugin_init; // the host's entry, which calls the one below
    int plugin_init() override;
    void SaveIniSettings() override;
    void vfailure(const char *fmt, va_list ap) override;

    // The plug-in's own folder in the host's configuration folder: the engine's
    // databases, the statistics, the message copies.
    std::string data_dir() const { return config_dir() + "/Brevane"; }

    void show_gsw(int window);
    void do_config(int window);
    // The rule dialog's message form and the statistics window, run through
    // `glue` by their seams; each answers the dialog's result (0 without one).
    int run_rule(QOSGlue &glue, const RuleQuestion &question, RuleChoice &choice);
    int run_stats(QOSGlue &glue);
    // The host's own files through the seams: without one nothing is configured
    // (answers 0) and no own address is known (answers false).
    int configure_host(QWidget *parent);
    bool my_addrs(std::set<std::string> &addrs);
    // Gate of every user-requested command: EMSR_NOW go ahead, EMSR_USER_CANCELLED
    // declined, EMSR_UNKNOWN_FAIL refused.
    int on_request_warnings();

    // A threshold of the settings table as the settings dialog offers it: its
    // range (its own floor, else that of the threshold it is raised to), its
    // default, and the threshold it is raised to (null for none).
    struct ThresholdRange {
        int minimum, maximum, fallback;
        int Brevane::*at_least;
    };
    static ThresholdRange threshold_range(int Brevane::*threshold);

    // Settings and rule lists (section "Settings" and one section per set).
    void get_prefs();
    // Rules of the file left out for one reason: how many, and the first.
    struct RulesLeftOut {
        int count = 0;
        std::string first_key;
        const char *first_section = "";
        std::string first_value;
    };
    // Those that hold a NUL byte, and those longer than a rule can be.
    struct LeftOut {
        RulesLeftOut nul, long_rules;
    };
    void get_set(rule_set &set, const char *section, LeftOut &left_out);
    void get_set(rule_set &set, const char *section)
    {
        LeftOut left_out;
        get_set(set, section, left_out);
    }
    void set_set(const rule_set &set, const char *section);
    // Files one rule line ("Accept From x", kRuleSets' prefixes) into its rule
    // set; other lines are ignored. No cap: for rules the user already has.
    void append_rule(const char *line);
    // The rule set a rule line files into; null for any other line.
    static const RuleSet *rule_set_of(const char *line);
    // Why a new rule line cannot be added to a set that holds `held` rules:
    // the message to show, empty when it can.
    static std::string why_no_room(const RuleSet &set, size_t held);
    // Files a new rule line unless its set is full; false, with `why` the
    // message to show, when it is.
    bool add_rule(const char *line, std::string &why);

    // Rule decision for one RFC 822 message (CRLF line ends): 0 no rule,
    // 1 accepted, 2 rejected; `why` describes the deciding rule on 1 and 2 and is
    // left untouched on 0.
    int check_accrej(const std::string &msg, std::string &why);
    // 1 when a rule of `set` (compiled by `kind`) is found in `text`; then
    // why = desc + rule + " (matched " + matched text + ")".
    template <class Set>
    int check_re_set(const std::string &text, const Set &set, const std::string &kind,
                     const std::string &desc, std::string &why);

    // Spam report and rewriting (texts RFC 822 with CR LF line ends, Latin-1).
    // The filled report template; `why` is the deciding rule, empty for the classifier.
    void make_report(QString &report, int score, const std::string &why);
    // Wraps msg into multipart/mixed: its own content, then the HTML report.
    void rewrite_as_spam(std::string &msg, int score, const std::string &why);
    // Repairs a received multipart body (close delimiter, boundary-less type).
    void fixup_multipart(QString &ct, QString &body);
    // Types digest sub-parts and tags embedded messages' content types with `tag`.
    void tag_subparts(QString &msg, const QString &tag);

    // Fields, as the dialogs, the engine client and the filter core use them.
    // The options of the settings file start at their defaults, which the
    // settings table alone gives (BrevaneSettings.cpp); the spam mailbox's
    // default is the host's, and stays empty until the start reads it.
    IClassify *classifier = nullptr; // owned
    std::string version;             // "3.0.28"
    int accept_addrbook;
    int disable;
    int disable_spamwatch;
    int warn_undertrained;
    int restart_required = 0; // non-zero: the host must restart before the filter works
    int show_getting_started;
    int train_confirm;
    int config_eudora;
    int spam_report;
    int spam_thresh;      // 50..100
    std::string spam_box; // below "Mail Folder", "/" between levels
    int trash_spam;
    int trash_thresh; // >= spam_thresh
    std::string trash_box;
    int delete_spam;
    int delete_thresh; // >= trash_thresh
    int user_filters;
    int other_junk;
    int junk_thresh = 50;
    int delfetch = 0;
    int mark_read;
    int filters_delete = 0; // the host's filters, from a user's template, act on "Action: Delete"
    std::map<std::string, std::unique_ptr<RulePattern>> regex_cache; // kind ":" rule -> compiled
    addr_set addrbook;
    rule_set accept_from;
    rule_set reject_from;
    rule_set accept_to;
    rule_set reject_to;
    rule_set accept_subject;
    rule_set reject_subject;
    rule_set accept_attachment;
    rule_set reject_attachment;
    int reject_exec; // -1 not yet set, 0 no, 1 yes
    int idle_done = 0;
    Stats *stats = nullptr; // owned
    int prefs_loaded = 0;

private:
    void take_defaults();
    bool settings_sound() const;
    void set_aside_damaged_ini();
    std::string default_spam_box() const;
    // Tells the user (and the log) that the setting `key` holds a value it cannot
    // use, and why; `used` is the value taken instead.
    void setting_problem(const char *key, const std::string &value, const char *why,
                         const std::string &used);
    // A one-line box with the 16-pixel icon, in its own UI scope; answers the
    // 0-based index of the pressed button.
    int ask(int icon, const char *caption, const char *text, const char *button0,
            const char *button1, int default_button, int escape_button);
    RulePattern *rule_pattern(const std::string &kind, const std::string &rule);

    Seams seams;
};
