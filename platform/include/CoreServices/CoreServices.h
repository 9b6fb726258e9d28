#pragma once
// CoreServices umbrella: LaunchServices, CoreFoundation and the File Manager.

#include "../Carbon/Aliases.h"
#include "../Carbon/Files.h"
#include "../Carbon/MacMemory.h"
#include "../CoreFoundation/CoreFoundation.h"
#include "../LaunchServices/LaunchServices.h"
