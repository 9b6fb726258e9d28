#include "ImportPrefs.h"

#include "Brevane.h"
#include "SA.h"

namespace
{

const char kImported[] = "imported-sa";
// The older engine is never run: only its preference reader is used.
const char kUnused[] = "dummy";

struct Merge {
    std::set<std::string> SA::Prefs::*from;
    Brevane::rule_set Brevane::*into;
};
const Merge kMerges[] = {
    {&SA::Prefs::white_from, &Brevane::accept_from},
    {&SA::Prefs::black_from, &Brevane::reject_from},
    {&SA::Prefs::white_to, &Brevane::accept_to},
    {&SA::Prefs::black_to, &Brevane::reject_to},
    {&SA::Prefs::white_subj, &Brevane::accept_subject},
    {&SA::Prefs::black_subj, &Brevane::reject_subject},
    {&SA::Prefs::white_attach, &Brevane::accept_attachment},
    {&SA::Prefs::black_attach, &Brevane::reject_attachment},
};

} // namespace

void import_older_prefs(Brevane &plugin)
{
    if (plugin.IniReadInt(Brevane::kSettings, kImported, 0) != 0)
        return;
    {
        SA sa(kUnused, plugin.data_dir(), kUnused);
        SA::Prefs prefs;
        sa.get_prefs(prefs);
        for (const Merge &m : kMerges)
            (plugin.*m.into).insert((prefs.*m.from).begin(), (prefs.*m.from).end());
        if (plugin.reject_exec == -1)
            plugin.reject_exec = prefs.reject_exec;
    }
    plugin.IniWrite(Brevane::kSettings, kImported, 1);
}
