// The filter's settings (section "Settings") and its eight rule lists, one INI
// section each: "count", then the rules under "0", "1", ...

#include "Brevane.h"

#include <algorithm>

#include "ImportPrefs.h"
#include "mac_shims.h"
#include "strhelp.h"

namespace
{

const char kSettings[] = "Settings";
const char kRelease[] = "3.0";

const int kMinSpamThresh = 50;
const int kRuleBuffer = 1024; // longer rule texts are cut by IniRead
// A damaged count must not stall the host's start with millions of reads.
const int kMaxRules = 10000;

// The older spam mailbox defaults, converted once to the current default.
const char kOldDefaultBox[] = "Brevane";
const char kOldV6DefaultBox[] = "_Junk";

const char kOldDefaultFormat[] =
    "The previous version of Brevane you had installed used the Brevane mailbox to store spam "
    "by default.  Brevane %s uses the %s mailbox by default, so starting now that is where you "
    "will find messages blocked by Brevane.\n\nIf you want to switch back to using the Brevane "
    "mailbox, open Eudora's Special menu > Brevane: Settings and select the Spam Actions tab.";
const char kOldV6DefaultFormat[] =
    "With this version of  Eudora, Brevane %s uses the %s mailbox to store spam by default, so "
    "starting now that is where you will find messages blocked by Brevane.\n\nIf you want to "
    "switch back to using the _Junk mailbox, open Eudora's Special menu > Brevane: Settings "
    "and select the Spam Actions tab.";

// The settings written back, in the order SaveIniSettings writes them.
struct SavedKey {
    const char *key;
    int Brevane::*number;      // or null
    std::string Brevane::*box; // when number is null
};
const SavedKey kSaved[] = {
    {"accept-addrbook", &Brevane::accept_addrbook, nullptr},
    {"warn-undertrained", &Brevane::warn_undertrained, nullptr},
    {"disable", &Brevane::disable, nullptr},
    {"disable-spamwatch", &Brevane::disable_spamwatch, nullptr},
    {"train-confirm", &Brevane::train_confirm, nullptr},
    {"config-eudora", &Brevane::config_eudora, nullptr},
    {"spam-thresh", &Brevane::spam_thresh, nullptr},
    {"spam-box", nullptr, &Brevane::spam_box},
    {"trash-spam", &Brevane::trash_spam, nullptr},
    {"trash-thresh", &Brevane::trash_thresh, nullptr},
    {"trash-box", nullptr, &Brevane::trash_box},
    {"delete-spam", &Brevane::delete_spam, nullptr},
    {"delete-thresh", &Brevane::delete_thresh, nullptr},
    {"user-filters", &Brevane::user_filters, nullptr},
    {"other-junk", &Brevane::other_junk, nullptr},
    {"reject-exec", &Brevane::reject_exec, nullptr},
    {"spam-report", &Brevane::spam_report, nullptr},
    {"show-getting-started", &Brevane::show_getting_started, nullptr},
    {"mark-read", &Brevane::mark_read, nullptr},
};

// The old default itself or one of its sub-mailboxes; a user's mailbox whose name
// merely begins with it ("BrevaneArchive") is the user's own.
bool is_box_or_below(const std::string &box, const std::string &old_default)
{
    return box.compare(0, old_default.size(), old_default) == 0 &&
           (box.size() == old_default.size() || box[old_default.size()] == '/');
}

} // namespace

const Brevane::RuleSet Brevane::kRuleSets[kRuleSetCount] = {
    {"accept_from", "Accept From ", "address", &Brevane::accept_from},
    {"reject_from", "Reject From ", "address", &Brevane::reject_from},
    {"accept_to", "Accept To ", "address", &Brevane::accept_to},
    {"reject_to", "Reject To ", "address", &Brevane::reject_to},
    {"accept_subject", "Accept Subj ", "glob", &Brevane::accept_subject},
    {"reject_subject", "Reject Subj ", "glob", &Brevane::reject_subject},
    {"accept_attachment", "Accept Attachment ", "attach", &Brevane::accept_attachment},
    {"reject_attachment", "Reject Attachment ", "attach", &Brevane::reject_attachment},
};

std::string Brevane::default_spam_box() const
{
    return ems_version() <= 5 ? "_Junk" : "Junk";
}

void Brevane::get_prefs()
{
    accept_addrbook = IniReadInt(kSettings, "accept-addrbook", 1);
    warn_undertrained = IniReadInt(kSettings, "warn-undertrained", 1);
    train_confirm = IniReadInt(kSettings, "train-confirm", 1);
    config_eudora = IniReadInt(kSettings, "config-eudora", 1);
    spam_thresh = std::max(kMinSpamThresh, IniReadInt(kSettings, "spam-thresh", 50));
    spam_box = IniRead(kSettings, "spam-box", default_spam_box().c_str());

    // Each marker is written before its conversion, so that a failing conversion
    // is not repeated at every start.
    if (IniReadInt(kSettings, "mbx-Brevane-converted", 0) == 0) {
        IniWrite(kSettings, "mbx-Brevane-converted", 1);
        if (is_box_or_below(spam_box, kOldDefaultBox)) {
            spam_box = default_spam_box();
            IniWrite(kSettings, "spam-box", spam_box.c_str());
            mbprintf(MB_ICONINFORMATION, kOldDefaultFormat, kRelease, spam_box.c_str());
        }
    }
    if (ems_version() == 6 && IniReadInt(kSettings, "mbx-_Junk-converted", 0) == 0) {
        IniWrite(kSettings, "mbx-_Junk-converted", 1);
        if (is_box_or_below(spam_box, kOldV6DefaultBox)) {
            spam_box = "Junk";
            IniWrite(kSettings, "spam-box", spam_box.c_str());
            mbprintf(MB_ICONINFORMATION, kOldV6DefaultFormat, kRelease, spam_box.c_str());
        }
    }

    trash_spam = IniReadInt(kSettings, "trash-spam", 0);
    trash_thresh = std::max(spam_thresh, IniReadInt(kSettings, "trash-thresh", 75));
    trash_box = IniRead(kSettings, "trash-box", "Trash");
    delete_spam = IniReadInt(kSettings, "delete-spam", 0);
    delete_thresh = std::max(trash_thresh, IniReadInt(kSettings, "delete-thresh", 100));
    user_filters = IniReadInt(kSettings, "user-filters", 0);
    other_junk = IniReadInt(kSettings, "other-junk", 0);
    disable = IniReadInt(kSettings, "disable", 0);
    disable_spamwatch = IniReadInt(kSettings, "disable-spamwatch", 1);
    reject_exec = IniReadInt(kSettings, "reject-exec", -1);
    show_getting_started = IniReadInt(kSettings, "show-getting-started", 0);
    // Older hosts have no junk score: the report is their only road.
    spam_report = ems_version() <= 5 ? 1 : IniReadInt(kSettings, "spam-report", 0);
    mark_read = IniReadInt(kSettings, "mark-read", 0);

    for (const RuleSet &r : kRuleSets)
        get_set(this->*r.set, r.section);
    import_older_prefs(*this);
}

void Brevane::SaveIniSettings()
{
    // Every key in one write of the file instead of one rewrite per key.
    IniBatch batch(*this);
    EmsPlugin::SaveIniSettings();
    if (!prefs_loaded) {
        log("preferences not loaded, refusing to save\n");
        return;
    }
    for (const SavedKey &k : kSaved) {
        if (k.number)
            IniWrite(kSettings, k.key, this->*k.number);
        else
            IniWrite(kSettings, k.key, (this->*k.box).c_str());
    }
    for (const RuleSet &r : kRuleSets)
        set_set(this->*r.set, r.section);
}

void Brevane::get_set(rule_set &set, const char *section)
{
    set.clear();
    int count = IniReadInt(section, "count", -1);
    if (count > kMaxRules) {
        log("[%s] count %d, reading %d\n", section, count, kMaxRules);
        count = kMaxRules;
    }
    char buf[kRuleBuffer];
    for (int i = 0; i < count; ++i) {
        IniRead(section, strprintf("%d", i).c_str(), "", buf, sizeof buf);
        if (*buf)
            set.insert(buf);
    }
}

void Brevane::set_set(const rule_set &set, const char *section)
{
    IniWrite(section, "count", int(set.size()));
    int i = 0;
    for (const std::string &rule : set)
        IniWrite(section, strprintf("%d", i++).c_str(), rule.c_str());
}
