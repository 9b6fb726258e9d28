#pragma once
// The host locator's one pass over the registry's application URLs, and what
// it tells the user around it.

#include <CoreFoundation/CoreFoundation.h>

#include <string>

// Prints, one per line on standard output, the POSIX path of every URL in
// apps whose path ends in "Eudora.app" and converts to ASCII in 1,024 bytes;
// answers how many it printed.
CFIndex print_eudora_paths(CFArrayRef apps);

// The folders the application registry searches, those of
// LS_APPLICATION_ROOTS or the registry's defaults, as one phrase.
std::string registry_folders();
