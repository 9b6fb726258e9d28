#pragma once
// Values of the build: the vendor's addresses and the bundle identifiers.
// Macros, so that they join string literals (message texts, format strings).

// The release the texts name, and the product's caption of its warning boxes.
#define BREVANE_RELEASE "3.0"
#define BREVANE_WARNING_CAPTION "Brevane Warning"

// Vendor's web site (ends in "/"); the Help menu item opens its support page,
// the dialogs' Help buttons the release's help page on the site (plus "#" and
// a section).
#define BREVANE_WEB_SITE "https://www.brevane.example/"
#define BREVANE_SUPPORT_PAGE BREVANE_WEB_SITE "support.html"
#define BREVANE_HELP_PAGE "help-" BREVANE_RELEASE ".html"

// Support e-mail address shown in failure and damaged-installation messages.
#define BREVANE_SUPPORT_EMAIL "support@brevane.example"

// Address in the "To:" header of the support message.
#define BREVANE_ERROR_REPORT_EMAIL "bugs@brevane.example"

// The product's internal name: its own bundle is found by the plug-in identifier.
#define BREVANE_INT_NAME "Brevane"

// A bundle identifier is the vendor prefix and the lower-cased internal name,
// except for the product's own bundle, which carries the plug-in identifier.
#define BREVANE_VENDOR_PREFIX "example.brevane."
#define BREVANE_PLUGIN_BUNDLE_ID "example.brevane.eudora-plugin"
