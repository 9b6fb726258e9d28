#pragma once
// A Brevane that runs without a host: folders in a temporary folder, message
// boxes of mbprintf answered from a script and recorded, log lines recorded.

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Brevane.h"
#include "ReadFile.h"

class TestBrevane : public Brevane
{
public:
    struct Box {
        int flags;
        std::string text;
        long window = 0; // the parent window handle it was shown over
    };

    explicit TestBrevane(Seams s = Seams()) : Brevane(std::move(s)) {}

    // The folders EmsPlugin::plugin_init would set for a configuration folder
    // `dir`; `defaults` is the defaults file (may not exist).
    void use_folders(const std::string &dir, int host_version,
                     const std::string &defaults = std::string())
    {
        ems_version_ = host_version;
        config_dir_ = dir;
        ini_file_ = dir + "/Brevane.ini";
        defaults_file_ = defaults.empty() ? dir + "/no-such-folder/Default.ini" : defaults;
    }

    int vmbprintf(long window, int flags, const char *fmt, va_list ap) override
    {
        boxes.push_back({flags, format(fmt, ap), window});
        if (answers.empty())
            return 1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    void vlog(const char *fmt, va_list ap) override { log_text += format(fmt, ap); }

    std::string ini_path() const { return ini_file_; }
    std::string ini_text() const { return read_file(ini_file_); }
    void write_ini(const std::string &text) const { std::ofstream(ini_file_) << text; }
    bool ini_exists() const { return std::ifstream(ini_file_).good(); }

    const std::vector<EmsSpecial *> &specials() const { return specials_; }
    const std::vector<EmsAttacher *> &attachers() const { return attachers_; }
    const std::vector<EmsTranslator *> &translators() const { return translators_; }
    EmsConfig *config() const { return config_; }
    long idle_period() const { return idle_period_; }

    std::vector<Box> boxes;
    std::deque<int> answers; // answers of mbprintf, in order; then 1
    std::string log_text;

private:
    static std::string format(const char *fmt, va_list ap)
    {
        char buf[8192];
        vsnprintf(buf, sizeof buf, fmt, ap);
        return buf;
    }
};
