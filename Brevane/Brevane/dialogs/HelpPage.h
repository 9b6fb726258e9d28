#pragma once
// Help buttons open a page of the vendor's web site, and nothing else: the
// address is the build's own https address, handed to the system's opener
// without a shell (ShellExecute).

#include "Brevane_Prefix.h"
#include "EmsPlugin.h"
#include "mac_shims.h"

#include <string>

namespace help_page
{

constexpr bool is_https(const char *s)
{
    const char prefix[] = "https://";
    for (int i = 0; prefix[i]; ++i)
        if (s[i] != prefix[i])
            return false;
    return true;
}
static_assert(is_https(BREVANE_WEB_SITE), "help pages must be https addresses");

// `page` is a fixed page of the web site ("faq.html#disable-spamwatch").
// Answers ShellExecute's answer: 0 when the opener took it.
inline int open(EmsPlugin *plugin, const std::string &page)
{
    const std::string url = BREVANE_WEB_SITE + page;
    return ShellExecute(plugin->eu_window(), "open", url.c_str(), nullptr, nullptr, 0);
}

// `section` is a fixed section of the release's help page ("#settings").
inline int open_help(EmsPlugin *plugin, const char *section)
{
    return open(plugin, std::string(BREVANE_HELP_PAGE) + section);
}

} // namespace help_page
