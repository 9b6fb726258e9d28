// A small plug-in for the host's end-to-end tests: one on-arrival translator,
// one menu item, one attacher. Each answers from what the host's records
// carried, so that a record the host built wrongly shows up in the answer.
#include "EmsAttacher.h"
#include "EmsPlugin.h"
#include "EmsRecords.h"
#include "EmsSpecial.h"
#include "EmsTranslator.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// "X-Score: N" in the raw headers gives the score; "X-Score: body" gives the body's length.
int scoreFromHeaders(const emsMessageInfoS *msg)
{
    // With no header or no raw header text, the lookup stops here and the score is 0, the same as
    // when the field is absent.
    const char *raw = msg->header ? msg->header->rawHeaders : nullptr;
    const char *field = raw ? std::strstr(raw, "X-Score: ") : nullptr;
    if (!field)
        return 0;
    // The score is read just past the field name. "X-Score: 42\r\n" gives 42, since atoi stops at
    // the carriage return. "X-Score: body" gives the body length the host put in the record
    // instead.
    field += std::strlen("X-Score: ");
    if (std::strncmp(field, "body", 4) == 0)
        return msg->bodyLength;
    return std::atoi(field);
}

// The file is opened for appending, so each call adds one line after the earlier ones. If the file
// cannot be opened, the line is dropped without any report.
void appendLine(const std::string &path, const std::string &line)
{
    if (FILE *f = std::fopen(path.c_str(), "ab")) {
        std::fputs((line + "\n").c_str(), f);
        std::fclose(f);
    }
}

// A null field becomes the visible word "(null)" rather than being used to build a std::string, so
// a record the host left empty shows up in the logged line.
std::string text(const char *s)
{
    return s ? s : "(null)";
}

class TestTranslator : public EmsTranslator
{
public:
    explicit TestTranslator(EmsPlugin *plugin)
        : EmsTranslator(plugin, "Scorer", "Scorer", "Score by header", 1, 112, 0, 2000, nullptr,
                        nullptr, "logo")
    {
    }
    ~TestTranslator() override = default;

    // Copies the input file to the output unchanged, with one header line in front carrying the
    // subject the host passed. A null subject gives "X-Translated-Subject: (null)\r\n". If either
    // file fails to open, nothing is copied and 12 is returned.
    int translate(const char *in_path, const char *out_path, emsHeaderDataS *header, emsProgress,
                  emsProgressDataS *, emsDataFileS *, std::string *) override
    {
        FILE *in = std::fopen(in_path, "rb");
        FILE *out = std::fopen(out_path, "wb");
        if (in && out) {
            std::fprintf(out, "X-Translated-Subject: %s\r\n", text(header->subject).c_str());
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
                std::fwrite(buf, 1, n, out);
        }
        if (in)
            std::fclose(in);
        if (out)
            std::fclose(out);
        return in && out ? 0 : 12;
    }

    int score_junk(emsTranslatorS *, emsJunkInfoS *junk, emsMessageInfoS *msg, emsJunkScoreS *score,
                   emsResultStatusS *) override
    {
        // The host must say that the message is arriving.
        if (!(junk->context & 1))
            return 1;
        // The score from the headers is narrowed to int8_t for the host's score record.
        score->score = static_cast<int8_t>(scoreFromHeaders(msg));
        return 0;
    }

    // Logs one tab-separated line per mark: "junk" when context bit 4 is set, else "notjunk", then
    // the subject, then the sender's address and real name. With no sender the line ends in
    // "(none)", e.g. "notjunk\tHi\t(none)".
    int user_mark_junk(emsTranslatorS *, emsJunkInfoS *junk, emsMessageInfoS *msg, emsJunkScoreS *,
                       emsResultStatusS *) override
    {
        const emsAddressS *from = msg->header ? msg->header->from : nullptr;
        appendLine(plugin()->config_dir() + "/marks.txt",
                   std::string(junk->context & 4 ? "junk" : "notjunk") + "\t" +
                       text(msg->header ? msg->header->subject : nullptr) + "\t" +
                       (from ? text(from->address) + "\t" + text(from->realname) : "(none)"));
        return 0;
    }
};

class TestSpecial : public EmsSpecial
{
public:
    explicit TestSpecial(EmsPlugin *plugin) : EmsSpecial(plugin, "Hello", "Say Hello", 0, "help") {}

    // Also asks the host for a mailbox and a regenerate, through its callbacks.
    int go(emsMenuS *menu) override
    {
        // Either host callback may be absent; its result is then logged as -1, so a missing
        // callback can be told apart from one that answered.
        const emsCallBackS &cb = plugin()->callbacks();
        win_emsMailBoxS parent{0, const_cast<char *>(""), 0}; // the mail folder itself
        win_emsCreateMailBoxDataS create{win_emsCreateMailBoxDataS::kSize, &parent,
                                         const_cast<char *>("Hello"), 0, nullptr};
        win_emsRegenerateDataS regenerate{win_emsRegenerateDataS::kSize, 0};
        const int created = cb.EMSCreateMailBoxCB ? cb.EMSCreateMailBoxCB(nullptr, &create) : -1;
        const int regenerated = cb.EMSRegenerateCB ? cb.EMSRegenerateCB(&regenerate) : -1;
        // Records the menu id and both callback results on one line, e.g. "hello 3 0 0" when both
        // calls return 0.
        appendLine(plugin()->config_dir() + "/special.txt", "hello " + std::to_string(menu->id) +
                                                                " " + std::to_string(created) +
                                                                " " + std::to_string(regenerated));
        return 0;
    }
};

class TestAttacher : public EmsAttacher
{
public:
    explicit TestAttacher(EmsPlugin *plugin)
        : EmsAttacher(plugin, "Attach", "Attach the log", 0, "attach")
    {
    }

    // Appends to the log, then hands back that log as the single attached file. calloc zeroes the
    // record, so every field but size and file starts at zero. This code keeps no pointer to the
    // record, its name or the one-entry array.
    int go(emsMenuS *, char *, long *count, emsDataFileS ***files) override
    {
        const std::string path = plugin()->config_dir() + "/attached.txt";
        appendLine(path, "attached");
        auto *file = static_cast<emsDataFileS *>(std::calloc(1, sizeof(emsDataFileS)));
        file->size = emsDataFileS::kSize;
        file->file = strdup(path.c_str());
        *files = static_cast<emsDataFileS **>(std::calloc(1, sizeof(emsDataFileS *)));
        (*files)[0] = file;
        *count = 1;
        return 0;
    }
};

class HostTestPlugin : public EmsPlugin
{
public:
    // Registers the three components in this order and asks for idle calls with a time of 5.
    HostTestPlugin()
        : EmsPlugin("HostTest", "HostTest", "Host test plug-in", QImage(), QImage(), "logo", 77)
    {
        add(new TestTranslator(this));
        add(new TestSpecial(this));
        add(new TestAttacher(this));
        set_idle_time(5);
    }

    // When the host allows UI, the period is reset to 0. Otherwise the period the host passed
    // grows by one, e.g. 5 becomes 6.
    int idle(emsIdleDataS *data) override
    {
        data->period = data->flags & EMSFIDLE_UI_ALLOWED ? 0 : data->period + 1;
        return 0;
    }
};

} // namespace

// Defined outside the anonymous namespace, so unlike everything above it this function has
// external linkage. Each call returns a new plug-in object.
EmsPlugin *create_plugin()
{
    return new HostTestPlugin;
}
