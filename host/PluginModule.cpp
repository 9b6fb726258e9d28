#include "PluginModule.h"

#include <QByteArray>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <sys/stat.h>

#include "file_reader.h"

namespace
{

const char kNotABundle[] = " is not a plug-in bundle: ";

// The executable's name from the bundle's Info.plist, or empty. Read through
// the file reader, so that a FIFO or device in its place holds no start; why
// one that is there cannot be read goes to *unread.
std::string bundleExecutable(const std::string &bundlePath, std::string *unread)
{
    std::string text, why;
    const int err =
        read_file(bundlePath + "/Contents/Info.plist", read_bounds::bundle_info, text, &why);
    if (err != 0) {
        if (err != ENOENT)
            *unread = why;
        return std::string();
    }
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    QString key;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("key"))
            key = xml.readElementText();
        else if (xml.name() == QLatin1String("string") &&
                 key == QLatin1String("CFBundleExecutable"))
            return xml.readElementText().toLocal8Bit().toStdString();
    }
    return std::string();
}

// Why the module at `path` (`inBundle` within the bundle) cannot be the
// plug-in, or empty when it is a regular file.
std::string moduleProblem(const std::string &path, const std::string &inBundle)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return "it has no " + inBundle;
        return "its " + inBundle + " cannot be reached: " + std::strerror(errno);
    }
    if (!S_ISREG(st.st_mode))
        return "its " + inBundle + " is " + file_kind(st.st_mode) + ", not a plug-in";
    return std::string();
}

const char kBundleEnding[] = ".bundle";
constexpr std::size_t kBundleEndingSize = sizeof kBundleEnding - 1;

bool endsAsBundle(const std::string &path)
{
    return path.size() > kBundleEndingSize &&
           path.compare(path.size() - kBundleEndingSize, kBundleEndingSize, kBundleEnding) == 0 &&
           path[path.size() - kBundleEndingSize - 1] != '/';
}

// The bundle's name without its ending.
std::string bundleBaseName(const std::string &bundlePath)
{
    const std::string name = bundlePath.substr(bundlePath.rfind('/') + 1);
    return name.substr(0, name.size() - kBundleEndingSize);
}

template <typename F> bool find(void *module, const char *name, F *entry, std::string *missing)
{
    *entry = reinterpret_cast<F>(dlsym(module, name));
    if (!*entry) {
        if (!missing->empty())
            *missing += ", ";
        *missing += name;
    }
    return *entry != nullptr;
}

} // namespace

PluginModule::~PluginModule()
{
    if (module_)
        dlclose(module_);
}

bool PluginModule::load(const std::string &bundlePath, std::string *error)
{
    std::string path = bundlePath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (!QFileInfo(QString::fromLocal8Bit(path.c_str())).isDir()) {
        *error = "no plug-in bundle at " + path;
        return false;
    }
    // The plug-in finds its own files through the folder that ends so.
    if (!endsAsBundle(path)) {
        *error = path + kNotABundle + "its name does not end in " + kBundleEnding;
        return false;
    }
    std::string unread;
    std::string executable = bundleExecutable(path, &unread);
    if (executable.empty())
        executable = bundleBaseName(path);
    const std::string inBundle = "Contents/MacOS/" + executable;
    modulePath_ = path + "/" + inBundle;
    const std::string problem = moduleProblem(modulePath_, inBundle);
    if (!problem.empty()) {
        // The module's name came from the folder's only for want of the file
        // that names it: that is the cause to tell.
        *error = path + kNotABundle + problem;
        if (!unread.empty())
            *error +=
                ", and its Contents/Info.plist, which names the module, cannot be read: " + unread;
        return false;
    }
    module_ = dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        // dlerror names the file itself first; it is named once.
        const char *why = dlerror();
        std::string reason = why ? why : "unknown error";
        if (reason.rfind(modulePath_ + ": ", 0) == 0)
            reason.erase(0, modulePath_.size() + 2);
        *error = "cannot load the plug-in " + modulePath_ + ": " + reason;
        return false;
    }
    std::string missing;
    Entries &e = entries_;
    find(module_, "ems_plugin_version", &e.plugin_version, &missing);
    find(module_, "ems_plugin_init", &e.plugin_init, &missing);
    find(module_, "ems_translator_info", &e.translator_info, &missing);
    find(module_, "ems_can_translate", &e.can_translate, &missing);
    find(module_, "ems_translate_file", &e.translate_file, &missing);
    find(module_, "ems_plugin_config", &e.plugin_config, &missing);
    find(module_, "ems_plugin_finish", &e.plugin_finish, &missing);
    find(module_, "ems_attacher_info", &e.attacher_info, &missing);
    find(module_, "ems_attacher_hook", &e.attacher_hook, &missing);
    find(module_, "ems_special_info", &e.special_info, &missing);
    find(module_, "ems_special_hook", &e.special_hook, &missing);
    find(module_, "ems_idle", &e.idle, &missing);
    find(module_, "ems_score_junk", &e.score_junk, &missing);
    find(module_, "ems_user_mark_junk", &e.user_mark_junk, &missing);
    if (!missing.empty()) {
        *error = "the plug-in " + modulePath_ + " lacks the entries " + missing;
        return false;
    }
    return true;
}
