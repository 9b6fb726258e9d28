#pragma once
// The engine's part of the plug-in object's seams: the classifier client and
// the one-time import of the older engine's preferences.

#include "Brevane.h"

// `seams` with the real engine put in.
Brevane::Seams with_engine(Brevane::Seams seams = Brevane::Seams());
