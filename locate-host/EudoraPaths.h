#pragma once
// The host locator's one pass over the registry's application URLs.

#include <CoreFoundation/CoreFoundation.h>

// Prints, one per line on standard output, the POSIX path of every URL in
// apps whose path ends in "Eudora.app" and converts to ASCII in 1,024 bytes.
void print_eudora_paths(CFArrayRef apps);
