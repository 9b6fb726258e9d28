#pragma once
// What the host's own settings tell the plug-in at start-up: warnings about
// settings under which it cannot work well, the user's own addresses, and the
// addresses of the host's address books. All but EuGetMyAddrs read the current
// resource file, which their caller has made the host's settings file.

#include <set>
#include <string>

#include "Brevane.h"
#include "EuResFile.h"

class QWidget;

void EuWarnings(Brevane *b, QWidget *parent);
void EuMaybeWarnIMAP(Brevane *b, QWidget *parent, const std::string &name, int imap, int minimal,
                     int third);
void EuMergeAddressBook(Brevane *b);
void _EuMergeAddressBook(Brevane *b, const std::string &path, Brevane::addr_set &addrs);
// Throws Exception "cannot open %s: %d" when the host's settings file is
// missing or damaged. One the system refused to read is logged with the reason,
// and its resources are then missing: each falls back as a missing one does.
void EuCheckHostSettings(Brevane *b, const EuResFile &prefs);
// Throws as EuCheckHostSettings does.
void EuGetMyAddrs(Brevane *b, std::set<std::string> &addrs);
void _EuGetMyAddrs(Brevane *b, std::set<std::string> &addrs);
void EuStripMyAddrs(Brevane *b, Brevane::addr_set &addrs);
void EuEnumeratePlugins(Brevane *b);

// Host text as part of an INI key: bytes the INI file gives a meaning to (line
// ends, "=", "[", "]", ";", "%") and all but printable ASCII become %XX.
std::string EuIniKeyPart(const std::string &text);
