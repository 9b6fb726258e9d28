#pragma once
// One-time import of the older engine's preferences into the rule sets, run by
// the settings reader while "Settings"/"imported-sa" reads 0.

class Brevane;

// Merges the older engine's white and black lists into the rule sets and takes
// its executable-attachment choice while reject_exec is unset (-1); then writes
// imported-sa = 1. Does nothing once imported-sa is 1.
void import_older_prefs(Brevane &plugin);
