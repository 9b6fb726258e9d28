// Translation dispatch: a translator that throws, the unchanged copy, debug
// copies and their counter, and host records with parts missing.

#include "CaseName.h"
#include "EmsConfFileAttacher.h"
#include "EmsPlugin.h"
#include "Exception.h"
#include "FileSizeLimit.h"
#include "ReadFile.h"
#include "mime.h"
#include "rfc822.h"
#include "win_ems.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The Subject value "hello there" is what the arriving translator is expected to receive as its
// progress message.
const char kRawHeaders[] = "From: a@example.org\r\nSubject: hello there\r\n";
// Written to in.txt in each SetUp as the message handed to the translators.
const char kMessage[] = "Content-Type: text/plain\r\n\r\nbody line\nFrom the start\n";

// True for anything stat can reach, of any file type.
bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The fields set what translate does: it records the progress text, then throws, or answers
// unchanged after making an output type, or writes "translated" to the output path with "no error"
// as its error text.
class Translator : public EmsTranslator
{
public:
    // The name is used for both name arguments, and debug copies go to a folder with that name
    // under the config folder, as Arrive/ shows in the tests.
    Translator(EmsPlugin *p, const char *name, int context)
        : EmsTranslator(p, name, name, "t", context, 16, 0, 2002, nullptr, nullptr, "logo")
    {
    }
    int translate(const char *, const char *out, emsHeaderDataS *, emsProgress,
                  emsProgressDataS *progress, emsDataFileS *out_rec, std::string *error) override
    {
        subject = progress->message;
        if (throws)
            throw Exception("cannot translate");
        if (!made_subtype.empty()) {
            out_rec->mimeInfo = make_mime_type("text", made_subtype.c_str(), "1.0");
            // Answers unchanged while leaving a type on the record, so the tests can check that
            // the framework frees it.
            return EMSR_DATA_UNCHANGED;
        }
        std::ofstream(out, std::ios::binary) << "translated";
        *error = "no error";
        return EMSR_OK;
    }
    bool throws = false;
    std::string made_subtype; // when set: makes an output type, then answers unchanged
    std::string subject;
};

// Plugin with two translators and an attacher, whose log and failure reports are kept in strings
// instead of being shown.
class TranslatePlugin : public EmsPlugin
{
public:
    explicit TranslatePlugin(const std::string &folder)
        : EmsPlugin("Tr", "Tr", "Translate test", QImage(), QImage(), "logo", 1)
    {
        // Set before the translators below are made and initialised.
        config_dir_ = folder;
        // Added in this order, so translator id 1 is arrival and id 2 is on_request, as
        // translate(1) and translate(2) use them.
        add(arrival = new Translator(this, "Arrive", 1));
        add(on_request = new Translator(this, "Request", 4));
        // Receives the files to attach; the throwing-arrival test finds the kept input copy among
        // them.
        add(attacher = new EmsConfFileAttacher(this, "AttachLog", "Attach", 0, "attach"));
        for (EmsTranslator *t : translators_)
            t->plugin_init();
    }
    ~TranslatePlugin() override { plugin_finish(); }
    void SaveIniSettings() override {}
    void vlog(const char *fmt, va_list ap) override
    {
        // vsnprintf cuts text longer than the buffer.
        char buf[10240];
        vsnprintf(buf, sizeof buf, fmt, ap);
        logged += buf;
    }
    void vfailure(const char *fmt, va_list ap) override
    {
        char buf[10240];
        vsnprintf(buf, sizeof buf, fmt, ap);
        reports.push_back(buf);
        ++failures_;
    }
    // flag turns debug copies on or off, and count is the next number used for a copy.
    void set_debug(int flag, int count)
    {
        debug_ = flag;
        debug_count_ = count;
    }
    int counter() const { return debug_count_; }

    Translator *arrival;
    Translator *on_request;
    EmsConfFileAttacher *attacher;
    std::vector<std::string> reports;
    std::string logged;
};

class TranslateTest : public ::testing::Test
{
protected:
    // QTemporaryDir removes the folder when the fixture is destroyed.
    void SetUp() override
    {
        folder = tmp.path().toStdString();
        plugin = std::make_unique<TranslatePlugin>(folder);
        // The work folders for the two translators, where debug and fallback copies are written.
        for (const char *dir : {"Arrive", "Request"})
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/" + dir)));
        in_path = folder + "/in.txt";
        out_path = folder + "/out.txt";
        std::ofstream(in_path, std::ios::binary) << kMessage;
        raw = kRawHeaders;
        header.size = emsHeaderDataS::kSize;
        // rawHeaders points into raw's buffer, so a test that reassigns raw has to set this
        // pointer again.
        header.rawHeaders = &raw[0];
        in = {emsDataFileS::kSize, 1, &type, &header, &in_path[0]};
        out = {emsDataFileS::kSize, 0, &type, nullptr, &out_path[0]};
    }

    int translate(int id)
    {
        emsTranslatorS t{emsTranslatorS::kSize, id, 0, 0, nullptr, nullptr, nullptr};
        emsResultStatusS status{};
        // The same in and out records serve every call, so a type left in out.mimeInfo stays there
        // until a test frees it.
        return win_ems_translate_file(plugin.get(), &t, &in, nullptr, &out, &status);
    }

    int can_translate(int id)
    {
        emsTranslatorS t{emsTranslatorS::kSize, id, 0, 0, nullptr, nullptr, nullptr};
        return win_ems_can_translate(plugin.get(), &t, &in, nullptr);
    }

    QTemporaryDir tmp;
    std::string folder, in_path, out_path, raw;
    emsMIMEtypeS type{};
    emsHeaderDataS header{};
    emsDataFileS in{}, out{};
    std::unique_ptr<TranslatePlugin> plugin;
};

// A throwing arrival translator still gets an output: the message is copied unchanged, tagged
// x-Arrive=yes. Even with debug off, the input is kept under the counter's number, attached, and
// reported once, and the translator is then switched off.
TEST_F(TranslateTest, ArrivingMessagePassesUnchangedWhenTheTranslatorThrows)
{
    // Debug is off and the counter is 41, so the kept copy is named 041-eud.txt and the counter
    // moves on to 42.
    plugin->set_debug(0, 41);
    plugin->arrival->throws = true;
    EXPECT_EQ(translate(1), EMSR_OK);
    EXPECT_EQ(plugin->arrival->subject, "hello there");
    const std::string copy = read_file(out_path);
    EXPECT_NE(copy.find("x-Arrive=yes"), std::string::npos) << copy;
    EXPECT_NE(copy.find("body line\n"), std::string::npos) << copy;
    ASSERT_NE(out.mimeInfo, nullptr);
    free_mime_type(out.mimeInfo);

    const std::string kept = folder + "/Arrive/041-eud.txt";
    EXPECT_NE(read_file(kept).find(kMessage), std::string::npos);
    ASSERT_EQ(plugin->attacher->files().size(), 1u);
    EXPECT_EQ(plugin->attacher->files()[0], kept);
    ASSERT_EQ(plugin->reports.size(), 1u);
    EXPECT_EQ(plugin->reports[0], "\tcurrent message: " + folder + "/Arrive/041");
    EXPECT_EQ(plugin->counter(), 42);

    // The translator gets no more messages.
    EXPECT_EQ(can_translate(1), EMSR_CANT_TRANS);
    EXPECT_EQ(translate(1), EMSR_DATA_UNCHANGED);
    EXPECT_EQ(plugin->reports.back(), "\tt->failed is set!\n");
}

TEST_F(TranslateTest, ProgressShowsTheFirstBytesOfALongSubject)
{
    // Only the first kRFC822_ShownLength bytes of the subject reach the progress message, so
    // "tail" is cut off.
    const std::string shown(kRFC822_ShownLength, 's');
    raw = "Subject: " + shown + "tail\r\n";
    header.rawHeaders = &raw[0];
    EXPECT_EQ(translate(1), EMSR_OK);
    EXPECT_EQ(plugin->arrival->subject, shown);
}

// An on-request translator that throws writes no output and leaves no type, and the failure is
// reported once.
TEST_F(TranslateTest, OnRequestTranslatorThatThrowsAnswersUnchanged)
{
    plugin->on_request->throws = true;
    EXPECT_EQ(translate(2), EMSR_DATA_UNCHANGED);
    EXPECT_EQ(out.mimeInfo, nullptr);
    EXPECT_FALSE(exists(out_path)) << "nothing is written for an on-request translator";
    EXPECT_EQ(plugin->reports.size(), 1u);
}

// Uses glibc's mallinfo2: uordblks counts bytes in use from the arena, and hblkhd counts bytes in
// mmapped blocks.
size_t heap_in_use()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The output type of a translator that then answers unchanged is replaced (arriving
// message, copied unchanged) or dropped (on request); either way it is freed.
TEST_F(TranslateTest, TypeOfAnUnchangedAnswerIsFreed)
{
    // 4 << 20 is 4194304 bytes. A leaked type this large would push heap use past the bound of
    // half that, 2097152.
    const size_t kTypeSize = 4 << 20;
    const struct {
        int id;
        int result;
        bool typed;
    } cases[] = {{1, EMSR_OK, true}, {2, EMSR_DATA_UNCHANGED, false}};
    for (const auto &c : cases) {
        Translator *t = c.id == 1 ? plugin->arrival : plugin->on_request;
        t->made_subtype.assign(kTypeSize, 'x');
        // Reset on every round, because the previous round freed the type.
        out.mimeInfo = nullptr;
        const size_t before = heap_in_use();
        EXPECT_EQ(translate(c.id), c.result) << c.id;
        EXPECT_LT(heap_in_use(), before + kTypeSize / 2) << c.id;
        EXPECT_EQ(out.mimeInfo != nullptr, c.typed) << c.id;
        if (out.mimeInfo) {
            // The arriving row's type is replaced by one tagged with the translator's x-Arrive
            // parameter.
            EXPECT_STREQ("yes", get_mime_parameter(out.mimeInfo, "x-Arrive"));
        }
        free_mime_type(out.mimeInfo);
        t->made_subtype.clear();
    }
}

// When the input file cannot be read, the call answers unchanged and neither creates an output
// file nor leaves a type.
TEST_F(TranslateTest, UnreadableInputIsNotTurnedIntoAnEmptyOutput)
{
    plugin->arrival->throws = true;
    in_path = folder + "/missing/in.txt";
    in.file = &in_path[0];
    EXPECT_EQ(translate(1), EMSR_DATA_UNCHANGED);
    EXPECT_FALSE(exists(out_path));
    EXPECT_EQ(out.mimeInfo, nullptr);
}

// A message handed over that is no regular file of a message's size is read
// by neither the framework's copy nor the host's rendering reader: each
// names it with its reason and takes its fallback (the host keeps its
// message; the rendering reads as empty).
struct HandedCase {
    const char *name;
    void (*make)(const std::string &path);
    const char *why;
};

// 600 << 20 is 629145600 bytes, over the 536870912 named in the expected reason; truncate extends
// the existing input to that size.
const HandedCase kHandedCases[] = {
    {"Fifo", [](const std::string &p) { mkfifo(p.c_str(), 0600); }, "it is a FIFO"},
    {"LinkToDevZero", [](const std::string &p) { symlink("/dev/zero", p.c_str()); },
     "it is a device"},
    {"Oversized", [](const std::string &p) { ASSERT_EQ(0, truncate(p.c_str(), off_t(600) << 20)); },
     "it is 629145600 bytes, more than the 536870912 a message file can hold"},
};
using table_case::operator<<;

class HandedOver : public TranslateTest, public ::testing::WithParamInterface<HandedCase>
{
};

TEST_P(HandedOver, IsRefusedWithItsReason)
{
    const HandedCase &c = GetParam();
    // mkfifo and symlink need the path to be free, while the Oversized row enlarges the existing
    // file.
    if (std::string(c.name) != "Oversized")
        std::remove(in_path.c_str());
    c.make(in_path);
    // Makes the translator throw, so the framework's copy of the input is tried and refused.
    plugin->arrival->throws = true;
    EXPECT_EQ(translate(1), EMSR_DATA_UNCHANGED);
    EXPECT_FALSE(exists(out_path));
    EXPECT_EQ(out.mimeInfo, nullptr);
    const std::string told = "cannot read " + in_path + ": ";
    EXPECT_NE(plugin->logged.find(told + c.why), std::string::npos) << plugin->logged;

    plugin->logged.clear();
    QString text = QStringLiteral("left over");
    // The rendering reader has to log the same reason and drop the stale text.
    plugin->on_request->read_and_de_htmlify(in_path.c_str(), kRawHeaders, text);
    EXPECT_EQ(text.toStdString().find("left over"), std::string::npos);
    EXPECT_NE(plugin->logged.find(told + c.why), std::string::npos) << plugin->logged;
}

INSTANTIATE_TEST_SUITE_P(Files, HandedOver, ::testing::ValuesIn(kHandedCases), CaseName());

// With debug on and the counter at 998, three messages give copies 998, 999 and 000, after which
// the counter is 1.
TEST_F(TranslateTest, DebugCopiesNumberedAndWrapping)
{
    plugin->set_debug(1, 998);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(translate(1), EMSR_OK);
    for (const char *n : {"998", "999", "000"}) {
        const std::string base = folder + "/Arrive/" + n;
        EXPECT_NE(read_file(base + "-eud.txt").find(kRawHeaders), std::string::npos) << n;
        // The output copy begins with the translator's error text.
        EXPECT_EQ(read_file(base + "-out.txt").find("no error"), 0u) << n;
    }
    EXPECT_EQ(plugin->counter(), 1);
    EXPECT_TRUE(plugin->reports.empty());
}

// What a translator logs for the copy the framework just numbered.
TEST_F(TranslateTest, PreviousDebugCountIsTheLastNumberTaken)
{
    // For each starting count, previous_debug_count gives the number that next_debug_count just
    // took.
    for (int start : {0, 1, 500, 998, 999}) {
        plugin->set_debug(1, start);
        const int taken = plugin->next_debug_count();
        EXPECT_EQ(taken, plugin->previous_debug_count()) << start;
    }
    plugin->set_debug(1, 0);
    // With the counter at 0, the previous number wraps around to 999.
    EXPECT_EQ(999, plugin->previous_debug_count());
}

// With no header data, the subject reads "No subject" and translation goes ahead, but
// can_translate refuses.
TEST_F(TranslateTest, MessageWithoutHeadersOrContentType)
{
    in.header = nullptr;
    in.mimeInfo = nullptr;
    EXPECT_EQ(translate(1), EMSR_OK);
    EXPECT_EQ(plugin->arrival->subject, "No subject");
    EXPECT_EQ(read_file(out_path), "translated");
    EXPECT_EQ(can_translate(1), EMSR_CANT_TRANS) << "missing data";
    EXPECT_TRUE(plugin->reports.empty());
}

} // namespace

// A debug copy that cannot be made costs only the copy: the log says which and
// why, and the message is translated as it would be without the debug flag.
namespace
{
struct DebugCopyCase {
    const char *name;
    const char *folder_in_the_way; // made where this copy should go, or null
    long size_limit;               // a file-size limit for the whole translation, or 0
    const char *missing;           // the copy that is not made
    const char *reason;            // why, as the log gives it
};

// The first two rows put a folder where one copy goes; the last limits file size to 16 bytes,
// which stops the input copy.
const DebugCopyCase kDebugCopyCases[] = {
    {"FolderWhereTheInputCopyGoes", "005-eud.txt", 0, "005-eud.txt", "Is a directory"},
    {"FolderWhereTheOutputCopyGoes", "005-out.txt", 0, "005-out.txt", "Is a directory"},
    {"FileSizeLimit", nullptr, 16, "005-eud.txt", "File too large"},
};

using table_case::operator<<;

class DebugCopyRefused : public TranslateTest, public ::testing::WithParamInterface<DebugCopyCase>
{
};
} // namespace

TEST_P(DebugCopyRefused, IsLoggedAndTheMessageGoesOn)
{
    const DebugCopyCase &c = GetParam();
    const std::string work = folder + "/Arrive/";
    if (c.folder_in_the_way) {
        // The "x" inside keeps the folder non-empty, so the copy cannot take its place.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(work + c.folder_in_the_way + "/x")));
    }
    plugin->set_debug(1, 5);
    int result;
    {
        // The limit lives only within this block, so it is lifted before the output is read and
        // checked.
        std::unique_ptr<FileSizeLimit> limit;
        if (c.size_limit)
            limit = std::make_unique<FileSizeLimit>(c.size_limit);
        result = translate(1);
    }
    EXPECT_EQ(result, EMSR_OK);
    EXPECT_EQ(read_file(out_path), "translated");
    EXPECT_TRUE(plugin->reports.empty()) << "the message is no failure";
    // The counter still moves from 5 to 6 even though a copy was not made.
    EXPECT_EQ(plugin->counter(), 6);
    const size_t at = plugin->logged.find("debug copy not made: ");
    ASSERT_NE(at, std::string::npos) << plugin->logged;
    const std::string line = plugin->logged.substr(at);
    EXPECT_NE(line.find(work + c.missing), std::string::npos) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    // The copy a folder did not stand in the way of is made as ever.
    if (c.folder_in_the_way) {
        const std::string other =
            std::string(c.missing) == "005-eud.txt" ? "005-out.txt" : "005-eud.txt";
        EXPECT_NE(read_file(work + other), "") << other;
    }
    // The next message is translated and copied as ever.
    plugin->logged.clear();
    // The next message takes number 006, and its copy is made without a new log line.
    EXPECT_EQ(translate(1), EMSR_OK);
    EXPECT_NE(read_file(work + "006-eud.txt").find(kRawHeaders), std::string::npos);
    EXPECT_EQ(plugin->logged.find("debug copy not made"), std::string::npos) << plugin->logged;
}

INSTANTIATE_TEST_SUITE_P(Table, DebugCopyRefused, ::testing::ValuesIn(kDebugCopyCases), CaseName());
