#pragma once
// A menu item that opens a web address in the user's default browser.

#include "EmsSpecial.h"

class ShowUrlSpecial : public EmsSpecial
{
public:
    ShowUrlSpecial(EmsPlugin *plugin, const char *int_name, const char *description, int flags,
                   const char *url, const char *icon_name);

    // Answers what ShellExecute answers (0 when the opener accepted the address).
    int go(emsMenuS *menu) override;

    const std::string &url() const { return url_; }

private:
    std::string url_;
};
