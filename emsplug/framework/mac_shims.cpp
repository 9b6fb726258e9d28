// Windows calls on the Mac platform, and the small Mac OS X helpers.

#include "mac_shims.h"

#include "EmsPlugin.h"
#include "file_writer.h"
#include "qt_application.h"

#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>
#include <CoreFoundation/CoreFoundation.h>
#include <LaunchServices/LaunchServices.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// Set by the first init_qt call and not cleared here, so later calls reuse the same application
// object.
QApplication *qapp = nullptr; // init_qt's application object

// The low four bits of the MessageBox flags pick the button set and the next four pick the icon;
// alert_kind and MessageBox split them this way.
const unsigned int kButtonMask = 0x0f;
const unsigned int kIconMask = 0xf0;
// Used both as the buffer size for FSRefMakePath and as the bound a converted alias target must
// stay under.
const size_t kMaxResolvedPath = 8192; // a resolved alias path, terminator included

// Releases a CoreFoundation object at the end of the scope.
template <class T> class CFHolder
{
public:
    // Takes over a reference returned by a Create call; a null reference is held and never
    // released.
    explicit CFHolder(T ref) : ref_(ref) {}
    ~CFHolder()
    {
        if (ref_)
            CFRelease(ref_);
    }
    // Copying is refused so that each reference is released only once.
    CFHolder(const CFHolder &) = delete;
    CFHolder &operator=(const CFHolder &) = delete;
    T get() const { return ref_; }

private:
    T ref_;
};

// Question and information icons share the note alert, and flags without one of the four known
// icons give a plain alert.
AlertType alert_kind(unsigned int flags)
{
    switch (flags & kIconMask) {
    case MB_ICONSTOP:
        return kAlertStopAlert;
    case MB_ICONQUESTION:
    case MB_ICONINFORMATION:
        return kAlertNoteAlert;
    case MB_ICONWARNING:
        return kAlertCautionAlert;
    default:
        return kAlertPlainAlert;
    }
}

// Text from one encoding into another; false when it has no form in either.
bool convert(const std::string &in, CFStringEncoding from, CFStringEncoding to, std::string &out)
{
    // s is null when the input has no form in the source encoding.
    CFHolder<CFStringRef> s(CFStringCreateWithCString(kCFAllocatorDefault, in.c_str(), from));
    if (!s.get())
        return false;
    // Four bytes per input byte plus the terminator; if the converted text needs more,
    // CFStringGetCString fails and convert answers false.
    std::vector<char> buf(in.size() * 4 + 1);
    if (!CFStringGetCString(s.get(), buf.data(), static_cast<CFIndex>(buf.size()), to))
        return false;
    out = buf.data();
    return true;
}

} // namespace

// Shows a standard alert for Windows-style flags and maps the pressed button to Windows answer
// codes. The window argument is ignored, and the alert is placed on the parent window's screen.
// Any Carbon failure answers -1.
int MessageBox(long /*window*/, const char *text, const char *caption, unsigned int flags)
{
    const unsigned int buttons = flags & kButtonMask;
    // Only OK/Cancel and Yes/No get two buttons; every other button set shows the single default
    // button and answers IDOK.
    const bool two = buttons == MB_OKCANCEL || buttons == MB_YESNO;

    AlertStdCFStringAlertParamRec param;
    if (GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne) != noErr)
        return -1;
    param.position = kWindowAlertPositionParentWindowScreen;
    if (two) {
        param.defaultText = CFSTR(buttons == MB_YESNO ? "Yes" : "OK");
        param.cancelText = CFSTR(buttons == MB_YESNO ? "No" : "Cancel");
        param.cancelButton = kAlertStdAlertCancelButton;
        // MB_DEFBUTTON2 makes the second button (Cancel or No) the default.
        param.defaultButton =
            (flags & MB_DEFBUTTON2) ? kAlertStdAlertCancelButton : kAlertStdAlertOKButton;
    }

    // The text goes in the application's text encoding; text it cannot encode answers -1 before
    // any alert is made.
    CFHolder<CFStringRef> message(CFStringCreateWithCString(kCFAllocatorDefault, text ? text : "",
                                                            GetApplicationTextEncoding()));
    if (!message.get())
        return -1;
    DialogRef alert = nullptr;
    if (CreateStandardAlert(alert_kind(flags), message.get(), nullptr, &param, &alert) != noErr)
        return -1;
    // The caption is not among the alert's texts; it titles the alert's window.
    CFHolder<CFStringRef> title(CFStringCreateWithCString(
        kCFAllocatorDefault, caption ? caption : "", GetApplicationTextEncoding()));
    // A caption that cannot be converted leaves the window title as the alert made it, rather than
    // failing.
    if (title.get())
        SetWindowTitleWithCFString(GetDialogWindow(alert), title.get());
    DialogItemIndex hit = 0;
    if (RunStandardAlert(alert, nullptr, &hit) != noErr)
        return -1;

    // Example: Yes/No with No pressed gives hit == kAlertStdAlertCancelButton, so first is false
    // and IDNO is returned.
    const bool first = hit == kAlertStdAlertOKButton;
    if (buttons == MB_YESNO)
        return first ? IDYES : IDNO;
    if (buttons == MB_OKCANCEL)
        return first ? IDOK : IDCANCEL;
    return IDOK;
}

// Opens a file path or an address through Launch Services and answers its OSStatus, so 0 (noErr)
// means the opener accepted it. Only the file argument is used. Failures are logged when a plug-in
// instance exists.
int ShellExecute(long /*window*/, const char * /*operation*/, const char *file,
                 const char * /*parameters*/, const char * /*folder*/, int /*show*/)
{
    const std::string target = file ? file : "";
    // An absolute path is a file; anything else goes as the address it is (a
    // relative name is found from the current folder).
    CFURLRef url = nullptr;
    if (!target.empty() && target[0] == '/') {
        CFHolder<CFStringRef> path(
            CFStringCreateWithCString(kCFAllocatorDefault, target.c_str(), kCFStringEncodingUTF8));
        if (path.get())
            url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path.get(),
                                                kCFURLPOSIXPathStyle, false);
    } else {
        url = CFURLCreateWithBytes(
            kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(target.data()),
            static_cast<CFIndex>(target.size()), kCFStringEncodingUTF8, nullptr);
    }
    CFHolder<CFURLRef> held(url);
    // A URL that could not be built answers paramErr and is logged like any other failure.
    const OSStatus answer = url ? LSOpenCFURLRef(url, nullptr) : OSStatus(paramErr);
    if (answer != noErr && EmsPlugin::the_plugin)
        EmsPlugin::the_plugin->log("Cannot open %s: %d\n", target.c_str(), int(answer));
    return int(answer);
}

// Loads name + ".icns" from Contents/Resources under the install folder and turns it into an icon
// suite; install folder /A and name "spell" give /A/Contents/Resources/spell.icns. Each failure is
// logged and answers null.
emsIconHandle LoadIcon(EmsPlugin *plugin, const char *name)
{
    if (!plugin || !name)
        return nullptr;
    const std::string path = plugin->install_dir() + "/Contents/Resources/" + name + ".icns";
    FSSpec spec;
    if (osx_path_to_fsspec(path.c_str(), &spec) != 0) {
        plugin->log("Cannot convert %s to an fsspec\n", path.c_str());
        return nullptr;
    }
    IconFamilyHandle family = 0;
    OSErr err = ReadIconFile(&spec, &family);
    if (err != noErr) {
        plugin->log("Cannot read icon file %s: %d\n", path.c_str(), err);
        return nullptr;
    }
    IconSuiteRef suite = 0;
    err = IconFamilyToIconSuite(family, kSelectorAllAvailableData, &suite);
    // The family handle is released once the conversion has run, whether it succeeded or not.
    DisposeHandle(family);
    if (err != noErr) {
        plugin->log("Cannot convert icon file %s to suite: %d\n", path.c_str(), err);
        return nullptr;
    }
    // The handle is a 32-bit host address; it travels as the record's pointer word.
    return reinterpret_cast<emsIconHandle>(static_cast<uintptr_t>(suite));
}

void init_qt()
{
    if (!qapp)
        qapp = make_qt_application();
}

// Answers 0 on success, or -1 for a null argument, a path that cannot be made into a reference, or
// a failed catalog lookup.
int osx_path_to_fsspec(const char *path, FSSpec *spec)
{
    if (!path || !spec)
        return -1;
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(path), &ref, nullptr) != noErr)
        return -1;
    if (FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, spec, nullptr) != noErr)
        return -1;
    return 0;
}

// Resolves aliases folder by folder, from the root down, in a MacRoman path. The parent is
// resolved first by recursion, then the last component is appended and the whole path is resolved;
// for /a/b/c that is /a, then /a/b, then /a/b/c. Any failure leaves the path as rebuilt up to that
// step.
void osx_resolve_aliases(std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    // slash > 0 stops at a top-level name such as /a, whose parent is the root.
    if (slash != std::string::npos && slash > 0) {
        std::string parent = path.substr(0, slash);
        osx_resolve_aliases(parent);
        path = parent + path.substr(slash);
    }
    std::string utf8;
    // The file calls take UTF-8 while the path itself is kept in MacRoman; a path with no UTF-8
    // form stays as it is.
    if (!convert(path, kCFStringEncodingMacRoman, kCFStringEncodingUTF8, utf8))
        return;
    // Another user's link that the file layer does not follow stays in the
    // path, so that the layer refuses what is done through it.
    if (link_target(utf8).empty() && errno == EACCES)
        return;
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(utf8.c_str()), &ref, nullptr) != noErr)
        return;
    Boolean is_folder = false;
    Boolean was_aliased = false;
    // The true argument follows chains of aliases; a path that is not an alias stays as rebuilt.
    if (FSResolveAliasFile(&ref, true, &is_folder, &was_aliased) != noErr || !was_aliased)
        return;
    std::vector<UInt8> target(kMaxResolvedPath);
    if (FSRefMakePath(&ref, target.data(), static_cast<UInt32>(target.size())) != noErr)
        return;
    std::string resolved;
    // The target goes back to MacRoman; one that cannot be converted, or that reaches the buffer
    // size, is dropped and the path is kept.
    if (convert(reinterpret_cast<const char *>(target.data()), kCFStringEncodingUTF8,
                kCFStringEncodingMacRoman, resolved) &&
        resolved.size() < kMaxResolvedPath)
        path = resolved;
}

// Works like fgets for lines that end in a carriage return: the CR is stored as '\n' and ends the
// line, while a '\n' in the stream counts as an ordinary byte. It reads at most n-1 bytes and
// always terminates the buffer when n >= 1. It returns null only for bad arguments, or when end of
// file or an error comes before any byte; n == 1 gives an empty string.
char *fgets_cr(char *buf, int n, FILE *stream)
{
    if (n < 1 || !buf)
        return nullptr;
    int count = 0;
    // Example: with n 3 and the stream "abc\r", the first call gives "ab" and leaves c for the
    // next call.
    while (count < n - 1) {
        const int c = getc(stream);
        if (c == EOF) {
            if (count == 0 && n > 1)
                return nullptr;
            break;
        }
        if (c == '\r') {
            buf[count++] = '\n';
            break;
        }
        buf[count++] = static_cast<char>(c);
    }
    buf[count] = '\0';
    return buf;
}
