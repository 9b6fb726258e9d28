/*
 * Puts the real engine client and the older preferences' import into a copy of the seams.
 */
#include "EngineSeams.h"

#include "CRM114.h"
#include "ImportPrefs.h"

Brevane::Seams with_engine(Brevane::Seams seams)
{
    // Each call builds a new client for the plug-in object it is given.
    seams.make_classifier = [](Brevane *b) -> IClassify * { return new CRM114(b); };
    seams.import_older_prefs = import_older_prefs;
    return seams;
}
