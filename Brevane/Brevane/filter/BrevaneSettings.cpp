// The filter's settings (section "Settings") and its eight rule lists, one INI
// section each: "count", then the rules under "0", "1", ...

#include "Brevane.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "Brevane_Prefix.h"
#include "EuConfigureBrevane.h"
#include "mac_shims.h"
#include "strhelp.h"

namespace
{

const int kMinSpamThresh = 50;
// Stands for a rule key the file does not have: no rule text is this.
const char kNoRule[] = "\001";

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

// Every option of the "Settings" section with its default and lower bound, in
// the order they are read and written: a threshold after the one it may not
// fall below.
struct Setting {
    const char *key;
    int Brevane::*number;      // or null
    std::string Brevane::*box; // when number is null
    int fallback;              // a number's default
    const char *box_fallback;  // a box's default; null: the host's spam mailbox
    int minimum;               // a number's own floor
    int Brevane::*at_least;    // or null: the setting a number is raised to
    int maximum;               // above it a number marks the file as damaged
};
const int kNoFloor = std::numeric_limits<int>::min();
const int kNoCeiling = std::numeric_limits<int>::max();
const int kFlag = 1;      // flags are 0 or 1 (reject-exec also -1, unset)
const int kPercent = 100; // thresholds are percentages
const Setting kSettingsTable[] = {
    {"accept-addrbook", &Brevane::accept_addrbook, nullptr, 1, nullptr, kNoFloor, nullptr, kFlag},
    {"warn-undertrained", &Brevane::warn_undertrained, nullptr, 1, nullptr, kNoFloor, nullptr,
     kFlag},
    {"disable", &Brevane::disable, nullptr, 0, nullptr, kNoFloor, nullptr, kFlag},
    {"disable-spamwatch", &Brevane::disable_spamwatch, nullptr, 1, nullptr, kNoFloor, nullptr,
     kFlag},
    {"train-confirm", &Brevane::train_confirm, nullptr, 1, nullptr, kNoFloor, nullptr, kFlag},
    {"config-eudora", &Brevane::config_eudora, nullptr, 1, nullptr, kNoFloor, nullptr, kNoCeiling},
    {"spam-thresh", &Brevane::spam_thresh, nullptr, 50, nullptr, kMinSpamThresh, nullptr, kPercent},
    {"spam-box", nullptr, &Brevane::spam_box, 0, nullptr, kNoFloor, nullptr, 0},
    {"trash-spam", &Brevane::trash_spam, nullptr, 0, nullptr, kNoFloor, nullptr, kFlag},
    {"trash-thresh", &Brevane::trash_thresh, nullptr, 75, nullptr, kNoFloor, &Brevane::spam_thresh,
     kPercent},
    {"trash-box", nullptr, &Brevane::trash_box, 0, "Trash", kNoFloor, nullptr, 0},
    {"delete-spam", &Brevane::delete_spam, nullptr, 0, nullptr, kNoFloor, nullptr, kFlag},
    {"delete-thresh", &Brevane::delete_thresh, nullptr, 100, nullptr, kNoFloor,
     &Brevane::trash_thresh, kPercent},
    {"user-filters", &Brevane::user_filters, nullptr, 0, nullptr, kNoFloor, nullptr, kFlag},
    {"other-junk", &Brevane::other_junk, nullptr, 0, nullptr, kNoFloor, nullptr, kFlag},
    {"reject-exec", &Brevane::reject_exec, nullptr, -1, nullptr, kNoFloor, nullptr, kFlag},
    {"spam-report", &Brevane::spam_report, nullptr, 0, nullptr, kNoFloor, nullptr, kFlag},
    {"show-getting-started", &Brevane::show_getting_started, nullptr, 0, nullptr, kNoFloor, nullptr,
     kFlag},
    {"mark-read", &Brevane::mark_read, nullptr, 0, nullptr, kNoFloor, nullptr, kFlag},
};

// A value as a person can read it in a box: bytes outside printable ASCII as
// the file writes them ("%0a"), and a long one cut.
const std::size_t kShownValue = 60;
std::string shown_value(const std::string &value)
{
    std::string shown;
    for (unsigned char c : value) {
        if (shown.size() >= kShownValue)
            return shown + "...";
        if (c < 0x20 || c >= 0x7f || c == '%')
            shown += strprintf("%%%02x", c);
        else
            shown += static_cast<char>(c);
    }
    return shown;
}

const char kLeftOutRulesFormat[] =
    "%d rules in Brevane.ini %s, the first of them rule %s of [%s], \"%s\".\n\nBrevane leaves "
    "them out. To add one again, open Eudora's Special menu > Brevane: Settings.";
const char kLeftOutRuleFormat[] =
    "A rule in Brevane.ini %s: rule %s of [%s], \"%s\".\n\nBrevane leaves it out. To add it "
    "again, open Eudora's Special menu > Brevane: Settings.";
// Why rules are left out, as the box tells more of them and one.
struct LeftOutWhy {
    std::string rules, rule;
};
const LeftOutWhy kNulRules = {"hold a NUL byte (%00), which no rule can hold",
                              "holds a NUL byte (%00), which no rule can hold"};
const char kNulRule[] = "it holds a NUL byte";
const LeftOutWhy kLongRules = {
    strprintf("are longer than %zu bytes, which no rule can be", settings_caps::kMaxValue),
    strprintf("is longer than %zu bytes, which no rule can be", settings_caps::kMaxValue)};
const std::string kLongRule = strprintf("it is longer than %zu bytes", settings_caps::kMaxValue);

const char kSettingProblemFormat[] =
    "The setting %s in Brevane.ini is \"%s\", which Brevane cannot use: %s.\n\nBrevane uses "
    "\"%s\" instead. To choose another, open Eudora's Special menu > Brevane: Settings.";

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

void Brevane::take_defaults()
{
    for (const Setting &k : kSettingsTable) {
        if (k.number)
            this->*k.number = k.fallback;
        else if (k.box_fallback)
            this->*k.box = k.box_fallback;
    }
}

Brevane::ThresholdRange Brevane::threshold_range(int Brevane::*threshold)
{
    const auto row = [](int Brevane::*number) -> const Setting & {
        return *std::find_if(std::begin(kSettingsTable), std::end(kSettingsTable),
                             [number](const Setting &k) { return k.number == number; });
    };
    const Setting &k = row(threshold);
    int minimum = k.minimum;
    for (const Setting *below = &k; minimum == kNoFloor && below->at_least;) {
        below = &row(below->at_least);
        minimum = below->minimum;
    }
    return ThresholdRange{minimum, k.maximum, k.fallback, k.at_least};
}

bool Brevane::settings_sound() const
{
    for (const Setting &k : kSettingsTable)
        if (k.box ? (this->*k.box).empty() : this->*k.number > k.maximum)
            return false;
    return true;
}

size_t Brevane::RuleSet::recognised_length() const
{
    return std::strlen(prefix) - 1;
}

const Brevane::RuleSet *Brevane::rule_set_of(const char *line)
{
    for (const RuleSet &r : kRuleSets)
        if (std::strncmp(line, r.prefix, r.recognised_length()) == 0)
            return &r;
    return nullptr;
}

void Brevane::append_rule(const char *line)
{
    const RuleSet *r = rule_set_of(line);
    // A prefix without its blank ("Accept To" at the very end) files nothing.
    if (r && std::strlen(line) >= std::strlen(r->prefix))
        (this->*r->set).insert(line + std::strlen(r->prefix));
}

std::string Brevane::why_no_room(const RuleSet &set, size_t held)
{
    if (held < kMaxRules)
        return std::string();
    std::string kind(set.prefix, set.recognised_length());
    return strprintf("Brevane keeps at most %zu %s rules, and it has %zu.  Remove one of them "
                     "before you add another.",
                     kMaxRules, kind.c_str(), held);
}

bool Brevane::add_rule(const char *line, std::string &why)
{
    const RuleSet *r = rule_set_of(line);
    const rule_set *set = r ? &(this->*r->set) : nullptr;
    const size_t offset = r ? std::strlen(r->prefix) : 0;
    // A rule it holds already takes no room.
    if (r && std::strlen(line) >= offset && !set->count(line + offset)) {
        why = why_no_room(*r, set->size());
        if (!why.empty())
            return false;
    }
    append_rule(line);
    return true;
}

std::string Brevane::default_spam_box() const
{
    return ems_version() <= 5 ? "_Junk" : "Junk";
}

void Brevane::get_prefs()
{
    for (const Setting &k : kSettingsTable) {
        if (k.box) {
            const std::string fallback = k.box_fallback ? k.box_fallback : default_spam_box();
            this->*k.box = IniRead(kSettings, k.key, fallback.c_str());
            // An empty name marks the file as damaged; any other the host
            // cannot have is the user's to mend.
            const std::string &box = this->*k.box;
            if (!box.empty())
                if (const char *why = EuMailboxNameProblem(box)) {
                    setting_problem(k.key, box, why, fallback);
                    this->*k.box = fallback;
                }
            continue;
        }
        int value = std::max(k.minimum, IniReadInt(kSettings, k.key, k.fallback));
        if (k.at_least)
            value = std::max(this->*k.at_least, value);
        this->*k.number = value;
    }
    // Older hosts have no junk score: the report is their only road.
    if (ems_version() <= 5)
        spam_report = 1;

    // Each marker is written before its conversion, so that a failing conversion
    // is not repeated at every start.
    if (IniReadInt(kSettings, "mbx-Brevane-converted", 0) == 0) {
        IniWrite(kSettings, "mbx-Brevane-converted", 1);
        if (is_box_or_below(spam_box, kOldDefaultBox)) {
            spam_box = default_spam_box();
            IniWrite(kSettings, "spam-box", spam_box.c_str());
            mbprintf(MB_ICONINFORMATION, kOldDefaultFormat, BREVANE_RELEASE, spam_box.c_str());
        }
    }
    if (ems_version() == 6 && IniReadInt(kSettings, "mbx-_Junk-converted", 0) == 0) {
        IniWrite(kSettings, "mbx-_Junk-converted", 1);
        if (is_box_or_below(spam_box, kOldV6DefaultBox)) {
            spam_box = "Junk";
            IniWrite(kSettings, "spam-box", spam_box.c_str());
            mbprintf(MB_ICONINFORMATION, kOldV6DefaultFormat, BREVANE_RELEASE, spam_box.c_str());
        }
    }

    LeftOut left_out;
    for (const RuleSet &r : kRuleSets)
        get_set(this->*r.set, r.section, left_out);
    const std::pair<const RulesLeftOut &, const LeftOutWhy &> told[] = {
        {left_out.nul, kNulRules}, {left_out.long_rules, kLongRules}};
    for (const auto &[rules, why] : told) {
        const std::string shown = shown_value(rules.first_value);
        if (rules.count == 1)
            mbprintf(MB_ICONWARNING, kLeftOutRuleFormat, why.rule.c_str(), rules.first_key.c_str(),
                     rules.first_section, shown.c_str());
        else if (rules.count > 1)
            mbprintf(MB_ICONWARNING, kLeftOutRulesFormat, rules.count, why.rules.c_str(),
                     rules.first_key.c_str(), rules.first_section, shown.c_str());
    }
    if (seams.import_older_prefs)
        seams.import_older_prefs(*this);
}

void Brevane::setting_problem(const char *key, const std::string &value, const char *why,
                              const std::string &used)
{
    const std::string shown = shown_value(value);
    log("setting %s=\"%s\" not used: %s; using \"%s\"\n", key, shown.c_str(), why, used.c_str());
    mbprintf(MB_ICONWARNING, kSettingProblemFormat, key, shown.c_str(), why, used.c_str());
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
    for (const Setting &k : kSettingsTable) {
        if (k.number)
            IniWrite(kSettings, k.key, this->*k.number);
        else
            IniWrite(kSettings, k.key, (this->*k.box).c_str());
    }
    for (const RuleSet &r : kRuleSets)
        set_set(this->*r.set, r.section);
}

void Brevane::get_set(rule_set &set, const char *section, LeftOut &left_out)
{
    set.clear();
    const int count = IniReadInt(section, "count", -1);
    for (int i = 0; i < count; ++i) {
        // Read whole, so that a save writes back every rule the file holds, and
        // one stored past the caps is seen as such.
        const std::string rule = IniReadOrLonger(section, strprintf("%d", i).c_str(), kNoRule);
        // Past the cap only rules that are there are read: a damaged count
        // must not stall the host's start with millions of reads.
        if (rule == kNoRule && static_cast<size_t>(i) >= kMaxRules) {
            log("[%s] count %d, no rule %d: reading stops there\n", section, count, i);
            break;
        }
        // Cut at the NUL it would be another rule, and saved so; one longer
        // than a rule can be would be saved longer than the next start reads.
        const bool nul = rule.find('\0') != std::string::npos;
        if (nul || rule.size() > settings_caps::kMaxValue) {
            log("rule %d of [%s], \"%s\", left out: %s\n", i, section, shown_value(rule).c_str(),
                nul ? kNulRule : kLongRule.c_str());
            RulesLeftOut &rules = nul ? left_out.nul : left_out.long_rules;
            if (rules.count++ == 0)
                rules = RulesLeftOut{1, std::to_string(i), section, rule};
        } else if (!rule.empty() && rule != kNoRule) {
            set.insert(rule);
        }
    }
}

void Brevane::set_set(const rule_set &set, const char *section)
{
    IniWrite(section, "count", int(set.size()));
    int i = 0;
    for (const std::string &rule : set)
        IniWrite(section, strprintf("%d", i++).c_str(), rule.c_str());
}
