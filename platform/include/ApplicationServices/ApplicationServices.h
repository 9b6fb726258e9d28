#pragma once
// ApplicationServices umbrella (LaunchServices lives under CoreServices).

#include "../CoreServices/CoreServices.h"
