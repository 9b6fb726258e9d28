#pragma once
// The binding's path rule: a host FSSpec to the POSIX path the File
// Manager makes of it, in a buffer of kPathMax bytes; empty when it cannot.

#include "MacRecords.h"

#include <Carbon/Carbon.h>

void mac_path(const FSSpec *spec, char (&path)[mac::kPathMax]);
// The same for an FSSpec held in a host record at the given address.
void mac_path(const void *specField, char (&path)[mac::kPathMax]);
