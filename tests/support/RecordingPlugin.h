/*
 * A test first calls set_folders and use_mail_dir to point the object at its own folders. The
 * vlog, vfailure and vmbprintf overrides format through one helper into lines, failures and boxes,
 * so a test reads back what would have been written or shown.
 */
#pragma once
// A plug-in object for framework tests: folders set by hand, log lines, failure
// reports and message boxes recorded instead of written or shown.

#include "EmsPlugin.h"

#include <QImage>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

class RecordingPlugin : public EmsPlugin
{
public:
    RecordingPlugin()
        : EmsPlugin("Brevane", "Brevane", "Brevane Spam Filter", QImage(), QImage(), "logo", 1)
    {
    }

    void set_folders(const std::string &config, const std::string &install)
    {
        config_dir_ = config;
        install_dir_ = install;
        ini_file_ = config + "/Brevane.ini";
        // The defaults file comes from the install folder, not the config one: install /x gives
        // /x/Brevane/Default.ini.
        defaults_file_ = install + "/Brevane/Default.ini";
    }
    void use_mail_dir(const std::string &dir)
    {
        mail_dir_ = dir;
        mailbox_dir_ = dir + "/Mail Folder";
    }
    void set_create_message(emsCreateMessageCB cb) { callbacks_.EMSCreateMessageCB = cb; }
    void set_debug(int flag, int count)
    {
        debug_ = flag;
        debug_count_ = count;
    }

    void vlog(const char *fmt, va_list ap) override { lines.push_back(format(fmt, ap)); }
    void vfailure(const char *fmt, va_list ap) override { failures.push_back(format(fmt, ap)); }
    // Answers OK.
    int vmbprintf(long, int, const char *fmt, va_list ap) override
    {
        boxes.push_back(format(fmt, ap));
        return 1;
    }

    // Lines join with no separator, so text split across two log calls can still be found as one.
    std::string joined_log() const
    {
        std::string all;
        for (const std::string &l : lines)
            all += l;
        return all;
    }

    std::vector<std::string> lines;
    std::vector<std::string> failures;
    std::vector<std::string> boxes;

private:
    static std::string format(const char *fmt, va_list ap)
    {
        // Text past 10239 characters is cut off by vsnprintf.
        char buf[10240];
        vsnprintf(buf, sizeof buf, fmt, ap);
        return buf;
    }
};
