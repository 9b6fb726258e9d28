#pragma once
// The system's opener for documents and web pages: xdg-open started with
// posix_spawnp, the target as its one argument, never through a shell. Only
// http and https addresses and existing file paths are handed on.
// LSOpenCFURLRef (LaunchServices) goes through here.

#include <functional>
#include <string>

namespace standin
{

// Receives the target that passed the checks; answers 0 when it was accepted.
using OpenerHook = std::function<int(const std::string &target)>;

// Installs a hook in place of xdg-open (an empty one restores it) and returns the previous one.
OpenerHook setOpenerHook(OpenerHook hook);

// An "http://" or "https://" address (scheme case-insensitive, no control
// characters or blanks), or a path of an existing file or folder; a "file:"
// URL is turned into its path.
bool isOpenable(const std::string &target, std::string *handedOn = nullptr);

// 0 when the opener accepted the target; non-zero when it was refused or the
// opener could not be started (xdg-open's own exit is not waited for), and
// then *why says which, in words for the user.
int openTarget(const std::string &target, std::string *why = nullptr);

} // namespace standin
