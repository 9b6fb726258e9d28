#pragma once
// The dialogs' part of the plug-in object's seams: the wizard, the settings
// dialog, the statistics window and the rule dialog's message form, each built
// over the guard's window and run modally through it.

#include "Brevane.h"

// `seams` with the real dialogs put in.
Brevane::Seams with_dialogs(Brevane::Seams seams = Brevane::Seams());
