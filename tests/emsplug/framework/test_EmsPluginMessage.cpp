/*
 * Tests the plugin's conversions between the host's stored message form and RFC 822 text, its
 * writing of the filter file, its mailbox lookup and its create-message callback, each against a
 * RecordingPlugin. The Message fixture makes a fresh temporary folder for each test, points the
 * plugin's mail folder at it and removes it afterwards. Its helpers push a string through
 * eudora_to_rfc822 by way of an in-memory FILE, or through rfc822_to_eudora into a file that is
 * read back together with the rendering of the MIME type left on the record. Table tests run every
 * row against one plugin, so the log and message boxes it records build up across rows and are
 * checked at the end.
 */
#include "EmsPlugin.h"
#include "ReadFile.h"
#include "RecordingPlugin.h"
#include "win_ems.h"

#include "Exception.h"
#include "mime.h"

#include <Carbon/Carbon.h>
#include <Standin/AppleDouble.h>
#include <Standin/FourCC.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Fixture that gives each test its own RecordingPlugin, whose mail folder is a new directory under
// /tmp.
class Message : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable
        // array rather than a string literal.
        char tmpl[] = "/tmp/message-XXXXXX";
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with the plugin
        // pointed at a folder that was never made.
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
        // Every path the tests later inspect, such as the filter folder and "Mail Folder", is
        // built under this directory.
        plugin.use_mail_dir(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs eudora_to_rfc822 with raw as the separate header text and file as the stored message,
    // and returns all that was written to the output stream.
    std::string to_rfc822(const char *raw, const std::string &file)
    {
        // The size is passed explicitly, so embedded NUL bytes in file are read as data; the
        // const_cast only satisfies fmemopen's signature, because the stream is opened read-only.
        FILE *in = fmemopen(const_cast<char *>(file.data()), file.size(), "rb");
        std::ostringstream out;
        plugin.eudora_to_rfc822(raw, in, out);
        fclose(in);
        return out.str();
    }

    // The host form of an RFC 822 text, and the rendering of the MIME type it sets.
    std::string to_eudora(const std::string &text, std::string *mime, std::string *header = nullptr)
    {
        // The input is read from a string stream, while the result goes to a real file under dir
        // because rfc822_to_eudora writes through a FILE pointer.
        std::istringstream in(text);
        const std::string path = dir + "/out";
        FILE *out = fopen(path.c_str(), "wb");
        // Zero-initialised so that mimeInfo starts as null before the call sets it.
        emsDataFileS rec{};
        // x-Foo=yes is the parameter text; the expected outputs show it placed directly after the
        // type/subtype in the written Content-Type.
        plugin.rfc822_to_eudora("x-Foo=yes", &rec, in, out, header);
        fclose(out);
        // The rendering is released with free, and a null result becomes "(null)", so a missing
        // type shows up as a mismatch instead of a null dereference.
        char *r = string_mime_type(rec.mimeInfo);
        *mime = r ? r : "(null)";
        free(r);
        // The record's type is released after every call, so the helper can be used repeatedly in
        // one test without leaking.
        free_mime_type(rec.mimeInfo);
        return read_file(path);
    }

    RecordingPlugin plugin; // a failed write tells the user in a box
    std::string dir;
};

// In every row the raw headers come first. From the file's header block only a
// Content-Transfer-Encoding line survives, and only when raw has none. Then come the blank line
// and the body. In cte_taken, for example, X-Host is dropped and the lowercase encoding line
// follows the two raw lines.
TEST_F(Message, EudoraToRfc822)
{
    const char raw[] = "From: a@example.com\r\nSubject: s\r\n";
    const char raw_cte[] = "From: a@example.com\r\nContent-Transfer-Encoding: 8bit\r\n";
    // A 9000-byte header value for the long_header_line row.
    const std::string long_line(9000, 'h');
    struct {
        const char *label;
        const char *raw;
        std::string file;
        std::string expected;
    } cases[] = {
        {"cte_taken", raw, "X-Host: 1\r\ncontent-transfer-encoding: base64\r\n\r\nQUJD\r\n",
         std::string(raw) + "content-transfer-encoding: base64\r\n\r\nQUJD\r\n"},
        {"cte_dropped_when_raw_has_one", raw_cte,
         "Content-Transfer-Encoding: base64\r\n\r\nbody\r\n",
         std::string(raw_cte) + "\r\nbody\r\n"},
        {"bare_lf_block", raw, "Content-Transfer-Encoding: base64\n\nbody\n",
         std::string(raw) + "Content-Transfer-Encoding: base64\r\n\r\nbody\n"},
        {"no_block_end", raw, "X-Host: 1\r\n", std::string(raw) + "\r\n"},
        // A long header line is read whole; its tail never passes for the empty line.
        {"long_header_line", raw, "X-Long: " + long_line + "\r\n\r\nbody",
         std::string(raw) + "\r\nbody"},
        {"null_raw_headers", nullptr, "\r\nbody", "\r\nbody"},
    };
    // All rows share one plugin, so a log entry from any row would show up in the check below.
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, to_rfc822(c.raw, c.file)) << c.label;
    // None of the rows may log anything.
    EXPECT_EQ("", plugin.joined_log());
}

// The body "a\0b\0c" comes out as "a b c": each NUL is turned into a space, yet the log gets a
// single line for the block.
TEST_F(Message, EudoraToRfc822ReplacesNulsAndLogsOncePerBlock)
{
    // The explicit length keeps the embedded NULs, which the const char* constructor would stop
    // at.
    const std::string body("a\0b\0c", 5);
    EXPECT_EQ("\r\na b c", to_rfc822("", "\r\n" + body));
    EXPECT_EQ("message contains nulls\n", plugin.joined_log());
}

// The output stream is already failed before the call, so writing the raw headers fails and the
// call must throw instead of going on.
TEST_F(Message, EudoraToRfc822FailedStream)
{
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    // Six is the length of "\r\nbody" without its terminating NUL.
    FILE *in = fmemopen(const_cast<char *>("\r\nbody"), 6, "rb");
    try {
        plugin.eudora_to_rfc822("A: 1\r\n", in, out);
        // Reached only if no exception was thrown.
        FAIL();
    } catch (const Exception &e) {
        EXPECT_STREQ("Cannot write headers to process", e.c_str());
    }
    fclose(in);
}

// Each row gives the RFC 822 input, the expected stored file and the expected type rendering. The
// written header block is a Mime-Version line (1.0 when the input has none, otherwise the input's
// value with its comment), then a Content-Type with x-Foo=yes after the type/subtype (text/plain
// when the input's is missing or unparsable), then Content-Transfer-Encoding and
// Content-Disposition, except that an 8bit encoding is dropped. Other fields such as Subject are
// left out. A body line starting "From " gets a leading '>': "From me" becomes ">From me", while "
// From you" and "Fromage" stay as they are.
TEST_F(Message, Rfc822ToEudora)
{
    struct {
        const char *label;
        std::string input;
        std::string output;
        std::string mime;
    } cases[] = {
        {"html_with_charset",
         "Subject: s\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<p>x\r\n",
         "Mime-Version: 1.0\r\nContent-Type: text/html; x-Foo=yes; charset=us-ascii\r\n\r\n"
         "<p>x\r\n",
         "Content-Type: text/html; x-Foo=yes; charset=us-ascii"},
        {"no_content_type", "Subject: s\r\nMIME-version: 1.0 (mailer)\r\n\r\nbody",
         "Mime-Version: 1.0 (mailer)\r\nContent-Type: text/plain; x-Foo=yes\r\n\r\nbody\n",
         "Content-Type: text/plain; x-Foo=yes"},
        {"unparsable_content_type", "Content-Type: garbage\r\n\r\nb\n",
         "Mime-Version: 1.0\r\nContent-Type: text/plain; x-Foo=yes\r\n\r\nb\n",
         "Content-Type: text/plain; x-Foo=yes"},
        {"cte_8bit_dropped", "Content-Type: text/plain\r\nContent-Transfer-Encoding: 8BIT\r\n\r\n",
         "Mime-Version: 1.0\r\nContent-Type: text/plain; x-Foo=yes\r\n\r\n",
         "Content-Type: text/plain; x-Foo=yes"},
        {"cte_qp_and_disposition_kept",
         "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n"
         "Content-Disposition: inline\r\n\r\n",
         "Mime-Version: 1.0\r\nContent-Type: text/plain; x-Foo=yes\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\nContent-Disposition: inline\r\n\r\n",
         "Content-Type: text/plain; x-Foo=yes"},
        {"from_escaping", "A: 1\r\n\r\nFrom me\r\n From you\nFromage\n",
         "Mime-Version: 1.0\r\nContent-Type: text/plain; x-Foo=yes\r\n\r\n>From me\r\n From you\n"
         "Fromage\n",
         "Content-Type: text/plain; x-Foo=yes"},
        // A host file whose block ends with a bare LF keeps its body.
        {"bare_lf_block", "Content-Type: text/plain; format=flowed\nX-A: 1\n\nline 1\nline 2\n",
         "Mime-Version: 1.0\r\nContent-Type: text/plain; x-Foo=yes; format=flowed\r\n\r\n"
         "line 1\nline 2\n",
         "Content-Type: text/plain; x-Foo=yes; format=flowed"},
        {"long_body_line", "A: 1\r\n\r\n" + std::string(10000, 'z') + "From x\n",
         "Mime-Version: 1.0\r\nContent-Type: text/plain; x-Foo=yes\r\n\r\n" +
             std::string(10000, 'z') + "From x\n",
         "Content-Type: text/plain; x-Foo=yes"},
        // Only a field's own lines count: a continuation of another field that
        // looks like one is not taken.
        {"continuation_is_no_field",
         "X-A: 1\r\n Content-Type: text/html\r\nContent-Type: text/plain; a=b\r\n\r\nb\n",
         "Mime-Version: 1.0\r\nContent-Type: text/plain; x-Foo=yes; a=b\r\n\r\nb\n",
         "Content-Type: text/plain; x-Foo=yes; a=b"},
        {"names_in_any_case_folded_beside_a_long_subject",
         "Subject: " + std::string(100000, 's') +
             "\r\ncontent-TYPE: text/html;\r\n\tcharset=latin1\r\nMIME-VERSION:\r\n 2.0\r\n\r\nb\n",
         "Mime-Version: 2.0\r\nContent-Type: text/html; x-Foo=yes;\tcharset=latin1\r\n\r\nb\n",
         "Content-Type: text/html; x-Foo=yes; charset=latin1"},
    };
    // Each row is run twice, without and with a header out-parameter, and the file and type must
    // come out the same both times.
    for (const auto &c : cases) {
        std::string mime, header;
        EXPECT_EQ(c.output, to_eudora(c.input, &mime)) << c.label;
        EXPECT_EQ(c.mime, mime) << c.label;
        // The same when the whole header block is asked for.
        EXPECT_EQ(c.output, to_eudora(c.input, &mime, &header)) << c.label;
        EXPECT_EQ(c.mime, mime) << c.label;
    }
}

// The out-parameter receives the input's header block with its continuation line and without the
// blank line, replacing the stale text instead of appending to it.
TEST_F(Message, Rfc822ToEudoraHandsBackHeaderBlock)
{
    std::string mime, header = "stale";
    to_eudora("A: 1\r\n b\r\nB: 2\r\n\r\nbody\r\n", &mime, &header);
    EXPECT_EQ("A: 1\r\n b\r\nB: 2\r\n", header);
}

// A stream already at end of file is a message with neither headers nor body, which still yields
// the default header lines and a type that carries x-Foo=yes.
TEST_F(Message, Rfc822ToEudoraWithoutHeaderBlock)
{
    std::istringstream in;
    in.setstate(std::ios::eofbit);
    const std::string path = dir + "/out";
    FILE *out = fopen(path.c_str(), "wb");
    emsDataFileS rec{};
    plugin.rfc822_to_eudora("x-Foo=yes", &rec, in, out);
    fclose(out);
    EXPECT_EQ("Mime-Version: 1.0\r\nContent-Type: text/plain; x-Foo=yes\r\n\r\n", read_file(path));
    ASSERT_TRUE(rec.mimeInfo);
    // Reads back the value of the x-Foo parameter from the type that was built.
    EXPECT_STREQ("yes", get_mime_parameter(rec.mimeInfo, "x-Foo"));
    free_mime_type(rec.mimeInfo);
}

// On Linux /dev/full can be opened, but writes to it fail with "No space left on device", so the
// conversion has to throw.
TEST_F(Message, Rfc822ToEudoraReportsWriteFailure)
{
    std::istringstream in("A: 1\r\n\r\nbody\n");
    FILE *out = fopen("/dev/full", "wb");
    ASSERT_TRUE(out);
    emsDataFileS rec{};
    EXPECT_THROW(plugin.rfc822_to_eudora("x-Foo=yes", &rec, in, out), Exception);
    fclose(out);
    EXPECT_EQ(nullptr, rec.mimeInfo); // nothing half-made is handed on
}

// Checks that the file has an AppleDouble sidecar whose Finder info starts with the filter's eight
// bytes of type and creator codes. ASSERT in a void helper returns only from the helper, and the
// calling test goes on.
void expect_filter_info(const std::string &path)
{
    standin::SidecarEntries e;
    ASSERT_TRUE(standin::readSidecar(path, &e).ok());
    ASSERT_TRUE(e.hasFinderInfo);
    ASSERT_GE(e.finderInfo.size(), 8u);
    EXPECT_EQ("PrFiCSOm", e.finderInfo.substr(0, 8));
}

// The folder chain is made on first use, LF line ends are written as CR, and a second call
// replaces the content, even with empty rules.
TEST_F(Message, PluginFilterCreatesFolderAndReplacesFile)
{
    const std::string path = dir + "/Eudora Items/Plugins/Plugin Filters/Brevane.pre";
    plugin.plugin_filter("rule 1\nrule 2\nrule 3\n");
    // Each \n becomes \r, so three rules end in three CRs.
    EXPECT_EQ("rule 1\rrule 2\rrule 3\r", read_file(path));
    expect_filter_info(path);

    plugin.plugin_filter("");
    EXPECT_EQ("", read_file(path));
    expect_filter_info(path);
    // Nothing but the filter and its sidecar is left in the folder.
    std::set<std::string> names;
    for (const auto &e :
         std::filesystem::directory_iterator(dir + "/Eudora Items/Plugins/Plugin Filters"))
        names.insert(e.path().filename().string());
    // The folder must hold exactly these two names, the file and its "._" sidecar, so anything
    // else written while replacing the file must be gone.
    EXPECT_EQ((std::set<std::string>{"._Brevane.pre", "Brevane.pre"}), names);
}

// Neither failure throws; each is logged and reported to the user in exactly one message box.
TEST_F(Message, PluginFilterReportsFailureAndKeepsOldFile)
{
    // A folder where the filter file should be: the new file cannot take its place.
    const std::string folder = dir + "/Eudora Items/Plugins/Plugin Filters";
    // A non-empty directory at the filter's path cannot be removed or replaced by a file.
    std::filesystem::create_directories(folder + "/Brevane.pre/x");
    EXPECT_NO_THROW(plugin.plugin_filter("rule\n"));
    struct stat st;
    ASSERT_EQ(0, stat((folder + "/Brevane.pre").c_str(), &st));
    // The directory is left as it was.
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(std::string::npos, plugin.joined_log().find("\tcannot write filter " + folder));
    ASSERT_EQ(1u, plugin.boxes.size());
    // The box names the full path and the system's reason text.
    EXPECT_NE(std::string::npos, plugin.boxes[0].find("could not save the file \"" + folder +
                                                      "/Brevane.pre\": Is a directory."))
        << plugin.boxes[0];
    EXPECT_NE(std::string::npos,
              plugin.boxes[0].find("Eudora keeps the filter rules it had before"));

    // A file where the folder should be.
    RecordingPlugin other;
    other.use_mail_dir(dir + "/file");
    // The temporary stream writes "x" and closes at the end of the statement, so a regular file
    // sits where the mail folder should be before plugin_filter runs.
    std::ofstream(dir + "/file") << "x";
    EXPECT_NO_THROW(other.plugin_filter("rule\n"));
    EXPECT_NE(std::string::npos,
              other.joined_log().find("make_directory(" + dir + "/file): exists"));
    ASSERT_EQ(1u, other.boxes.size());
    EXPECT_NE(std::string::npos, other.boxes[0].find("its folder cannot be created"));
}

// A FIFO in the filter's place, or a link to one, is never opened to wait for a
// writer: it stays as it is, and the user hears that the rules were not saved.
struct FifoPlace {
    // Used as the suffix of the test's name.
    const char *name;
    // When true, the FIFO is made at dir/elsewhere and the filter path is a symbolic link to it.
    bool through_link;
};

// Reuses the Message fixture's folder and plugin for each FifoPlace row.
class PluginFilterFifo : public Message, public ::testing::WithParamInterface<FifoPlace>
{
};

TEST_P(PluginFilterFifo, IsRefusedWithoutWaiting)
{
    const std::string folder = dir + "/Eudora Items/Plugins/Plugin Filters";
    const std::string path = folder + "/Brevane.pre";
    std::filesystem::create_directories(folder);
    const std::string fifo = GetParam().through_link ? dir + "/elsewhere" : path;
    // Opening a FIFO for writing blocks until a reader opens it, so the test finishing at all is
    // part of the check.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    if (GetParam().through_link)
        std::filesystem::create_symlink(fifo, path);

    EXPECT_NO_THROW(plugin.plugin_filter("rule\n"));
    struct stat st;
    // stat follows the link, so in both rows S_ISFIFO holds only if the FIFO, and the link to it,
    // were left in place.
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(1u, plugin.boxes.size());
    EXPECT_NE(std::string::npos,
              plugin.boxes[0].find("Eudora keeps the filter rules it had before"))
        << plugin.boxes[0];
}

// The name lambda gives the instances Places/PluginFilterFifo.IsRefusedWithoutWaiting/Fifo and
// .../LinkToFifo.
INSTANTIATE_TEST_SUITE_P(Places, PluginFilterFifo,
                         ::testing::Values(FifoPlace{"Fifo", false}, FifoPlace{"LinkToFifo", true}),
                         [](const ::testing::TestParamInfo<FifoPlace> &row) {
                             return std::string(row.param.name);
                         });

// The rules are the same at almost every start: no write and no sync then.
TEST_F(Message, PluginFilterLeavesTheSameRulesAlone)
{
    const std::string path = dir + "/Eudora Items/Plugins/Plugin Filters/Brevane.pre";
    plugin.plugin_filter("rule 1\nrule 2\n");
    struct stat first, again;
    ASSERT_EQ(0, stat(path.c_str(), &first));
    // The recorded lines are cleared, so the empty log checked below belongs to the second call
    // alone.
    plugin.lines.clear();
    plugin.plugin_filter("rule 1\nrule 2\n");
    ASSERT_EQ(0, stat(path.c_str(), &again));
    // An unchanged inode shows that no new file took the old one's place.
    EXPECT_EQ(first.st_ino, again.st_ino);
    EXPECT_EQ("", plugin.joined_log());

    // A file of other rules, or without the host's file type, is replaced.
    plugin.plugin_filter("rule 1\n");
    ASSERT_EQ(0, stat(path.c_str(), &again));
    // A new inode shows that the file was replaced with fresh content.
    EXPECT_NE(first.st_ino, again.st_ino);
    EXPECT_EQ("rule 1\r", read_file(path));
    // Gives the file other type and creator codes while its content still matches, so the next
    // call has to restore the filter's own.
    ASSERT_TRUE(
        standin::setFinderInfo(path, standin::fourcc("TEXT"), standin::fourcc("ttxt")).ok());
    plugin.plugin_filter("rule 1\n");
    expect_filter_info(path);
    // No box was shown across all of these calls.
    EXPECT_TRUE(plugin.boxes.empty());
}

// A full disk: the write fails, the old rules stay whole, the user hears once.
TEST_F(Message, PluginFilterOnAFullDiskKeepsTheOldRules)
{
    const std::string path = dir + "/Eudora Items/Plugins/Plugin Filters/Brevane.pre";
    plugin.plugin_filter("old\n");
    struct rlimit saved;
    // The current limit is saved so it can be restored after the two writes.
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which kills the process by default. Ignoring the
    // signal makes the write fail with EFBIG, reported as "File too large".
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // "old\r" is 4 bytes and fits, but the new rules "rule 1\rrule 2\r" are 14 bytes, so their
    // write fails.
    small.rlim_cur = 8; // fewer bytes than the new rules
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    // Two different failing rule sets, so the single box checked below shows that the second
    // failure is not reported again.
    EXPECT_NO_THROW(plugin.plugin_filter("rule 1\nrule 2\n"));
    EXPECT_NO_THROW(plugin.plugin_filter("rule 1\nrule 2\nrule 3\n"));
    // The limit and the signal action are restored before any ASSERT below can end the test early.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    // The old rules are still there in full.
    EXPECT_EQ("old\r", read_file(path));
    expect_filter_info(path);
    EXPECT_NE(std::string::npos, plugin.joined_log().find("\tcannot write filter " + path));
    ASSERT_EQ(1u, plugin.boxes.size()) << "told once";
    EXPECT_NE(std::string::npos, plugin.boxes[0].find("File too large")) << plugin.boxes[0];
    EXPECT_NE(std::string::npos, plugin.boxes[0].find("goes on filtering your mail"));
    std::set<std::string> names;
    for (const auto &e :
         std::filesystem::directory_iterator(dir + "/Eudora Items/Plugins/Plugin Filters"))
        names.insert(e.path().filename().string());
    // A failed write leaves no extra file in the folder.
    EXPECT_EQ((std::set<std::string>{"._Brevane.pre", "Brevane.pre"}), names);
}

// Mailbox names are paths relative to dir/"Mail Folder", and a symbolic link to a folder inside
// them is followed.
TEST_F(Message, MailboxExists)
{
    std::filesystem::create_directories(dir + "/Mail Folder/Sub");
    std::filesystem::create_directories(dir + "/elsewhere");
    std::ofstream(dir + "/Mail Folder/Sub/Spam") << "";
    std::ofstream(dir + "/elsewhere/Junk") << "";
    ASSERT_EQ(0, symlink((dir + "/elsewhere").c_str(), (dir + "/Mail Folder/Alias").c_str()));
    EXPECT_TRUE(plugin.mailbox_exists("Sub/Spam"));
    EXPECT_TRUE(plugin.mailbox_exists("Alias/Junk"));
    EXPECT_FALSE(plugin.mailbox_exists("Sub/Trash"));
    // A missing folder gives false instead of an error.
    EXPECT_FALSE(plugin.mailbox_exists("Missing/Spam"));
}

// Create-message callback for the test: it checks the record it receives and returns 3, which the
// plugin treats as a failure.
short refusing_host(emsCreateMessageDataS *data)
{
    EXPECT_EQ(16, data->size);
    EXPECT_STREQ("/tmp/support.msg", data->file);
    return 3;
}

// With no callback set, create_message throws. With a callback that returns nonzero, it throws
// with that code.
TEST_F(Message, CreateMessage)
{
    try {
        plugin.create_message("/tmp/support.msg");
        FAIL();
    } catch (const Exception &e) {
        EXPECT_STREQ("EMSCreateMessageCB undefined\n", e.c_str());
    }
    plugin.set_create_message(refusing_host);
    try {
        plugin.create_message("/tmp/support.msg");
        FAIL();
    } catch (const Exception &e) {
        EXPECT_STREQ("EMSCreateMessageCB returned 3\n", e.c_str());
    }
    // The failing callback is never called again.
    EXPECT_EQ(nullptr, plugin.callbacks().EMSCreateMessageCB);
}

} // namespace
