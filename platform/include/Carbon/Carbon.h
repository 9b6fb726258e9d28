#pragma once
// The stand-in platform's Carbon umbrella: Memory, File, Alias, Resource
// Managers, Icon Services, standard alerts, code glue, and through
// CoreServices also CoreFoundation and LaunchServices. Stand-in-only
// helpers are in Standin/*.h and are not included here.

#include "Aliases.h"
#include "Dialogs.h"
#include "Files.h"
#include "Icons.h"
#include "MacMemory.h"
#include "MacTypes.h"
#include "OSUtils.h"
#include "Resources.h"
#include "TextUtils.h"

#include "../CoreServices/CoreServices.h"
