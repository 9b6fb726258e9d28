/*
 * Reads the older engine's user_prefs through SA, whose child process is never started, and merges
 * its eight white and black lists into the matching rule sets. kMerges pairs each Prefs set with
 * its keyword for messages and its rule set index. merge fills one set up to kMaxRules and answers
 * a line for a list that did not fit; import_older_prefs gathers those lines into one warning.
 * imported-sa is written only after a read that succeeded, so a file that could not be read is
 * tried again on the next call.
 */
#include "ImportPrefs.h"

#include "Brevane.h"
#include "SA.h"
#include "mac_shims.h"
#include "strhelp.h"

namespace
{

const char kImported[] = "imported-sa";
// The older engine is never run: only its preference reader is used.
const char kUnused[] = "dummy";

struct Merge {
    std::set<std::string> SA::Prefs::*from;
    const char *keyword; // of the older engine's lines
    Brevane::RuleSetIndex into;
};
const Merge kMerges[] = {
    {&SA::Prefs::white_from, "whitelist_from", Brevane::AcceptFrom},
    {&SA::Prefs::black_from, "blacklist_from", Brevane::RejectFrom},
    {&SA::Prefs::white_to, "whitelist_to", Brevane::AcceptTo},
    {&SA::Prefs::black_to, "blacklist_to", Brevane::RejectTo},
    {&SA::Prefs::white_subj, "whitelist_subject", Brevane::AcceptSubject},
    {&SA::Prefs::black_subj, "blacklist_subject", Brevane::RejectSubject},
    {&SA::Prefs::white_attach, "whitelist_attachment", Brevane::AcceptAttachment},
    {&SA::Prefs::black_attach, "blacklist_attachment", Brevane::RejectAttachment},
};

// Adds what the set has room for; one line for each list that did not fit.
std::string merge(Brevane &plugin, const Merge &m, const std::set<std::string> &from)
{
    // r.set names the Brevane member that holds the rule set, reached through plugin; rules
    // already in it are skipped and not counted.
    const Brevane::RuleSet &r = Brevane::kRuleSets[m.into];
    Brevane::rule_set &into = plugin.*r.set;
    size_t left_out = 0;
    for (const std::string &rule : from) {
        if (into.count(rule))
            continue;
        // Example: a set one short of kMaxRules that is given three new rules takes the first in
        // the list's sorted order and leaves out the other two.
        if (into.size() >= Brevane::kMaxRules)
            ++left_out;
        else
            into.insert(rule);
    }
    if (left_out == 0)
        return std::string();
    plugin.log("import: %zu of %zu %s lines left out: %s holds at most %zu rules\n", left_out,
               from.size(), m.keyword, r.section, Brevane::kMaxRules);
    return strprintf("%zu of the %zu %s lines: Brevane keeps at most %zu %.*s rules.\n", left_out,
                     from.size(), m.keyword, Brevane::kMaxRules,
                     static_cast<int>(r.recognised_length()), r.prefix);
}

const char kLeftOutFormat[] =
    "Brevane took over the lists of the spam filter you used before, but not all of them:\n\n%s\n"
    "Those that were left out are still in %s.";

} // namespace

void import_older_prefs(Brevane &plugin)
{
    if (plugin.IniReadInt(Brevane::kSettings, kImported, 0) != 0)
        return;
    {
        const std::string folder = plugin.data_dir();
        SA sa(kUnused, folder, kUnused);
        sa.set_stderr_log(&plugin);
        SA::Prefs prefs;
        // A file that was not read is imported once it can be.
        if (!sa.get_prefs(prefs))
            return;
        std::string left_out;
        for (const Merge &m : kMerges)
            left_out += merge(plugin, m, prefs.*m.from);
        if (!left_out.empty())
            plugin.mbprintf(MB_ICONWARNING, kLeftOutFormat, left_out.c_str(),
                            (folder + "/user_prefs").c_str());
        // -1 marks no choice yet, so a reject_exec that is already set wins over the imported one.
        if (plugin.reject_exec == -1)
            plugin.reject_exec = prefs.reject_exec;
    }
    plugin.IniWrite(Brevane::kSettings, kImported, 1);
}
