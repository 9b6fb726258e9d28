// The accept/reject rule engine over a message with random rules. The input is
// rule lines (first byte: the set, then the pattern), a NUL, then the message.
// Checked: the answer is 0, 1 or 2, `why` is untouched on 0 and names the kind
// of decision on 1 and 2.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzPlugin.h"
#include "RulePattern.h"

namespace
{

void clear_rules(Brevane &b)
{
    for (Brevane::rule_set *set :
         {&b.accept_from, &b.reject_from, &b.accept_to, &b.reject_to, &b.accept_subject,
          &b.reject_subject, &b.accept_attachment, &b.reject_attachment})
        set->clear();
    b.addrbook.clear();
    // Compiled rules are cached by their text; the cache would grow without end.
    b.regex_cache.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Brevane &b = fuzz::plugin();
    clear_rules(b);
    fuzz::Bytes in(data, size);
    b.reject_exec = in.byte() % 3 - 1;
    std::string rules = in.until('\0');
    const std::string msg = in.rest();

    Brevane::rule_set *const sets[] = {&b.accept_from,       &b.reject_from,      &b.accept_to,
                                       &b.reject_to,         &b.accept_subject,   &b.reject_subject,
                                       &b.accept_attachment, &b.reject_attachment};
    size_t pos = 0;
    while (pos < rules.size()) {
        size_t nl = rules.find('\n', pos);
        if (nl == std::string::npos)
            nl = rules.size();
        if (nl > pos) {
            const unsigned kind = static_cast<unsigned char>(rules[pos]) % 9;
            const std::string pattern = rules.substr(pos + 1, nl - pos - 1);
            if (kind == 8)
                b.addrbook.insert(pattern);
            else
                sets[kind]->insert(pattern);
        }
        pos = nl + 1;
    }

    const std::string untouched = "\x01untouched";
    std::string why = untouched;
    const int result = b.check_accrej(msg, why);
    if (result == 0 && why != untouched)
        abort();
    if (result == 1 && why.rfind("Accept ", 0) != 0)
        abort();
    if (result == 2 && why.rfind("Reject ", 0) != 0)
        abort();
    if (result < 0 || result > 2)
        abort();
    return 0;
}
