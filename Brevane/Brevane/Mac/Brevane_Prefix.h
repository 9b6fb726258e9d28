#pragma once
// Values of the build: the vendor's addresses and the bundle identifiers.
// Macros, so that they join string literals (message texts, format strings).

// Vendor's web site (ends in "/"); the Help menu item opens its support page.
#define BREVANE_WEB_SITE "https://www.brevane.example/"
#define BREVANE_SUPPORT_PAGE BREVANE_WEB_SITE "support.html"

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
