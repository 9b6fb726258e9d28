#pragma once
// Windows calls that the portable code makes, implemented on the Mac platform
// (the stand-in's standard alert, opener and icon services), and four small Mac OS X
// helpers for Qt, paths, aliases and CR-terminated text. A window argument is
// accepted and not used.

#include "EmsRecords.h"

#include <Carbon/Carbon.h>

#include <cstdio>
#include <string>

class EmsPlugin;

// MessageBox flags, Windows values. Low four bits: buttons.
constexpr unsigned int MB_OK = 0x00;
constexpr unsigned int MB_OKCANCEL = 0x01;
constexpr unsigned int MB_YESNO = 0x04;
// Bits 4-7: icon (alert kind).
constexpr unsigned int MB_ICONSTOP = 0x10;
constexpr unsigned int MB_ICONERROR = MB_ICONSTOP;
constexpr unsigned int MB_ICONHAND = MB_ICONSTOP;
constexpr unsigned int MB_ICONQUESTION = 0x20;
constexpr unsigned int MB_ICONWARNING = 0x30;
constexpr unsigned int MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr unsigned int MB_ICONINFORMATION = 0x40;
constexpr unsigned int MB_ICONASTERISK = MB_ICONINFORMATION;
// The second button ("Cancel" or "No") is the default instead of the first.
constexpr unsigned int MB_DEFBUTTON2 = 0x100;

// MessageBox answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows the platform's standard alert: kind from the icon bits (0x10 stop,
// 0x20/0x40 note, 0x30 caution, else plain), buttons from the low bits. The caption
// is not among its texts; it titles the alert's window. Answers IDOK, IDCANCEL, IDYES
// or IDNO, or -1 when the alert cannot be created or run.
int MessageBox(long window, const char *text, const char *caption, unsigned int flags);

// Hands file (a web address or a document path) to the system's default opener,
// never through a shell. Only file is used. Answers 0 when the opener took it;
// else the launcher's non-zero status, which the plug-in's log gets with the
// address (the launcher itself tells standard error why).
int ShellExecute(long window, const char *operation, const char *file, const char *parameters,
                 const char *folder, int show);

// Creates the process-wide Qt application object (qapp) when there is none yet.
void init_qt();

// Reads one line of CR-terminated text: a CR ends the line and is stored as LF; at
// most n-1 characters; null at end of file with nothing read (or n < 1).
char *fgets_cr(char *buf, int n, FILE *stream);

// Replaces every Finder alias among the path's components, from the root down, by
// its target; a path without aliases (or that does not exist) stays as it is.
void osx_resolve_aliases(std::string &path);

// Reads install_dir() + "/Contents/Resources/" + name + ".icns" into the platform's
// icon suite; null (with a line in the plug-in's log) when it cannot.
emsIconHandle LoadIcon(EmsPlugin *plugin, const char *name);

// The path's FSSpec; -1 when the path does not exist or cannot be converted.
int osx_path_to_fsspec(const char *path, FSSpec *spec);
