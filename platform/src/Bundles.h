#pragma once
// Bundle folders: finding them around a file and reading their Info.plist.

#include <string>

namespace standin
{

// The nearest folder above `path` whose name ends in suffix (".bundle",
// ".app") and that has Contents/Info.plist; empty when there is none.
std::string enclosingBundle(const std::string &path, const std::string &suffix);
// CFBundleIdentifier of folder/Contents/Info.plist (an XML property list).
bool readBundleIdentifier(const std::string &folder, std::string *identifier);

} // namespace standin
