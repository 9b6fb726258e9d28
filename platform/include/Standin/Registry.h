#pragma once
// The folders the application registry (LaunchServices) searches: those of
// LS_APPLICATION_ROOTS, colon-separated; when it is unset or names no folder,
// /Applications and $HOME/Applications.

#include <string>
#include <vector>

namespace standin
{

struct ApplicationRoots {
    // Each without a trailing "/" and with no "//" inside; "/" stays "/".
    std::vector<std::string> folders;
    bool fromEnvironment = false; // the folders of LS_APPLICATION_ROOTS
};

ApplicationRoots applicationRoots();

} // namespace standin
