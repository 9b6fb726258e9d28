#pragma once
// Making the Qt application object inside the host's process (QOSGlue, init_qt).

class QApplication;

// True when a person may see windows: a DISPLAY or WAYLAND_DISPLAY is set, and
// it has not failed to open.
bool qt_display_available();

// A new application object with the native menu bar off (the host owns it). With no
// display the "offscreen" platform is chosen, so a scripted run never needs one;
// a display that cannot be opened is said so once on standard error, and the
// process goes on as with none. Numeric formatting stays in the "C" locale. The
// toolkit's start-up warning that no runtime folder is set is dropped; every
// other message reaches the handler in place.
QApplication *make_qt_application();
