/*
 * Exercises the mailbox code in several ways: splitting an mbox at its envelope lines, counting
 * those lines, converting a message to the host's form, and laying out the table of contents.
 * Import into a mailbox file, whose sidecar keeps that table, is checked both for success and for
 * refusal. Refusals cover input that is no mbox, a FIFO, and a mailbox holding messages with no
 * readable table; each gives a worded error and leaves the mailbox unchanged. Inputs must be read
 * whole even when the system returns short reads, which file_faults injects. Files are made in
 * temporary folders with writeAll and read back with read_file.
 */
#include "Mailbox.h"
#include "ReadFile.h"
#include "file_faults.h"

#include <Standin/AppleDouble.h>
#include <Standin/HostMemory.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// An ASSERT failure in this void helper returns only from the helper, so the calling test goes on
// and fails at its own checks.
void writeAll(const std::string &path, const std::string &bytes)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Holds two messages: the first has LF ends and a ">From" body line that must not split it, and
// the second has CRLF ends.
const std::string kMbox = "From a@example.org Mon Jan  5 10:00:00 2026\n"
                          "Subject: one\n"
                          "\n"
                          ">From the start\n"
                          "\n"
                          "From b@example.org Tue Jan  6 11:00:00 2026\n"
                          "Subject: two\r\n"
                          "\r\n"
                          "body two\r\n";

TEST(HostMailbox, SplitsAnMboxAtItsEnvelopeLines)
{
    const auto messages = Mailbox::splitMbox(kMbox);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].compare(0, 7, "From a@"), 0);
    EXPECT_NE(messages[0].find(">From the start"), std::string::npos);
    EXPECT_EQ(messages[1].compare(0, 7, "From b@"), 0);
    EXPECT_TRUE(Mailbox::splitMbox("").empty());
    // Text without an envelope line is still one message, while empty text gives none.
    EXPECT_EQ(Mailbox::splitMbox("Subject: no envelope\n\nx\n").size(), 1u);
}

TEST(HostMailbox, CountsTheEnvelopeLinesThatSplitAnMbox)
{
    EXPECT_TRUE(Mailbox::isMbox(kMbox));
    EXPECT_EQ(Mailbox::envelopeCount(kMbox), Mailbox::splitMbox(kMbox).size());
    // Only a line that begins exactly with "From " counts, so ">From" and " From" do not. Empty
    // text is an mbox with zero envelopes.
    EXPECT_EQ(Mailbox::envelopeCount("From a x\nSubject: s\n\n>From b\n"), 1u);
    EXPECT_TRUE(Mailbox::isMbox(""));
    EXPECT_EQ(Mailbox::envelopeCount(""), 0u);
    EXPECT_FALSE(Mailbox::isMbox("Subject: no envelope\n\nx\n"));
    EXPECT_FALSE(Mailbox::isMbox(" From a\n"));
}

// A file refused leaves nothing behind, not even the mailbox's folder.
TEST(HostMailbox, ImportRefusesAFileThatIsNoMbox)
{
    QTemporaryDir dir;
    // The Lists folder does not exist beforehand, so finding it afterwards would show that a
    // refused import made it.
    const QString folder = dir.filePath(QStringLiteral("Lists"));
    const std::string path = (folder + QStringLiteral("/New")).toStdString();
    const std::string in = dir.filePath(QStringLiteral("in")).toStdString();
    for (const std::string &bytes :
         {std::string("\x93\x01\xfe random bytes\nFrom a\n"), std::string("Subject: x\n\ny\n")}) {
        writeAll(in, bytes);
        std::size_t count = 7;
        std::string error;
        EXPECT_FALSE(Mailbox(path).importMbox(in, &count, &error));
        EXPECT_EQ(error, in + " is not a mailbox: it does not begin with a \"From \" line");
        EXPECT_FALSE(QFile::exists(folder)) << "nothing imported";
    }
    std::size_t count = 7;
    std::string error;
    EXPECT_FALSE(Mailbox(path).importMbox(in + ".missing", &count, &error));
    EXPECT_FALSE(QFile::exists(folder)) << "nothing imported";
    writeAll(in, "");
    // An empty input is a valid mbox: the import sets count to 0, down from the seeded 7, and
    // creates the mailbox file.
    EXPECT_TRUE(Mailbox(path).importMbox(in, &count, &error)) << "an empty mbox: " << error;
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
}

TEST(HostMailbox, HostFormHasTheHostsEnvelopeAndCrLineEnds)
{
    const auto messages = Mailbox::splitMbox(kMbox);
    EXPECT_EQ(Mailbox::hostForm(messages[1]),
              "From ???@??? Tue Jan  6 11:00:00 2026\rSubject: two\r\rbody two\r");
    const std::string bare = Mailbox::hostForm("Subject: x\n\ny\n");
    EXPECT_EQ(bare.compare(0, 13, "From ???@??? "), 0);
    // A message without an envelope gets one that starts the same way, followed by the message
    // with CR line ends.
    EXPECT_EQ(bare.substr(bare.find('\r')), "\rSubject: x\r\ry\r");
}

TEST(HostMailbox, TableOfContentsLayout)
{
    // The table is a 278-byte header, with the entry count as a 16-bit value at 48, then 220 bytes
    // per entry, each holding its offset then its length. The second entry therefore starts at 278
    // + 220 = 498.
    const std::string toc = Mailbox::tocResource({{0, 10}, {10, 0x01020304}});
    ASSERT_EQ(toc.size(), 278u + 2 * 220u);
    EXPECT_EQ(standin::getBE16(toc.data(), 48), 2u);
    EXPECT_EQ(standin::getBE32(toc.data(), 278), 0u);
    EXPECT_EQ(standin::getBE32(toc.data(), 282), 10u);
    EXPECT_EQ(standin::getBE32(toc.data(), 498), 10u);
    EXPECT_EQ(standin::getBE32(toc.data(), 502), 0x01020304u);
    EXPECT_EQ(Mailbox::tocResource({}).size(), 278u);
}

TEST(HostMailbox, ImportWritesMessagesAndTheirTable)
{
    QTemporaryDir dir;
    const std::string mbox = dir.filePath(QStringLiteral("in.mbox")).toStdString();
    const std::string path = dir.filePath(QStringLiteral("Ham")).toStdString();
    writeAll(mbox, kMbox);
    const Mailbox mailbox(path);
    std::string error;
    ASSERT_TRUE(mailbox.create(&error)) << error;
    // create makes a new, empty mailbox and refuses when the file already exists.
    EXPECT_FALSE(mailbox.create(&error)) << "an existing mailbox is not made again";

    std::size_t count = 0;
    ASSERT_TRUE(mailbox.importMbox(mbox, &count, &error)) << error;
    // count gives only the messages of this import, not the mailbox's total.
    EXPECT_EQ(count, 2u);
    ASSERT_TRUE(mailbox.importMbox(mbox, &count, &error)) << error;

    Mailbox::Toc toc;
    ASSERT_TRUE(mailbox.readToc(&toc, &error)) << error;
    ASSERT_EQ(toc.size(), 4u);
    const std::string data = read_file(path);
    std::int32_t position = 0;
    // Each offset equals the sum of the lengths before it and the last entry ends at the file's
    // size, so the messages lie with no gap, and each begins with the host envelope.
    for (const auto &entry : toc) {
        EXPECT_EQ(entry.first, position) << "messages lie end to end";
        EXPECT_EQ(data.compare(static_cast<std::size_t>(entry.first), 13, "From ???@??? "), 0);
        position += entry.second;
    }
    EXPECT_EQ(static_cast<std::size_t>(position), data.size());
    EXPECT_NE(data.find("\rSubject: two\r"), std::string::npos);
}

// The system may give a read fewer bytes than asked (Linux gives at most
// about 2 GiB to one): an mbox and the mailbox it joins are still read whole.
TEST(HostMailbox, ImportReadsFilesLargerThanOneRead)
{
    QTemporaryDir dir;
    const std::string mbox = dir.filePath(QStringLiteral("in.mbox")).toStdString();
    writeAll(mbox, kMbox);
    std::string made[2];
    for (const std::size_t mostPerRead : {std::size_t(0), std::size_t(5)}) {
        const std::string path =
            dir.filePath(QStringLiteral("Ham%1").arg(mostPerRead)).toStdString();
        std::size_t count = 0;
        std::string error;
        file_faults::ShortReads reads(mostPerRead);
        ASSERT_TRUE(Mailbox(path).importMbox(mbox, &count, &error)) << error;
        // The second import also reads the mailbox written by the first, so both the mbox and the
        // mailbox go through the short reads.
        ASSERT_TRUE(Mailbox(path).importMbox(mbox, &count, &error)) << error;
        EXPECT_EQ(count, 2u);
        made[mostPerRead ? 1 : 0] = read_file(path);
    }
    // The import made under reads of at most 5 bytes must match, byte for byte, the one made with
    // mostPerRead 0.
    EXPECT_EQ(made[1], made[0]);
    // Each text must appear exactly twice, once per import, so a chunk that was lost or read twice
    // changes the count.
    for (const std::string text : {"\rSubject: one\r", "\r>From the start\r", "body two\r"}) {
        std::size_t found = 0;
        // Starting the next search one byte past the last match counts every occurrence once.
        for (std::size_t at = 0; (at = made[0].find(text, at)) != std::string::npos; ++at)
            ++found;
        EXPECT_EQ(found, 2u) << text << " in each of the two imports";
    }
}

TEST(HostMailbox, ImportNeedsATableForMessagesAlreadyThere)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("Old")).toStdString();
    const std::string mbox = dir.filePath(QStringLiteral("in.mbox")).toStdString();
    // A mailbox that already holds messages but has no sidecar table is refused, and its bytes are
    // left as they were.
    writeAll(path, "From ???@??? x\rSubject: y\r\r");
    writeAll(mbox, kMbox);
    std::size_t count = 0;
    std::string error;
    EXPECT_FALSE(Mailbox(path).importMbox(mbox, &count, &error));
    EXPECT_EQ(read_file(path), "From ???@??? x\rSubject: y\r\r") << "left as it was";
    // An empty file, as the plug-in makes a mailbox, has no table yet and takes messages.
    const std::string empty = dir.filePath(QStringLiteral("Empty")).toStdString();
    writeAll(empty, "");
    EXPECT_TRUE(Mailbox(empty).importMbox(mbox, &count, &error)) << error;
    Mailbox::Toc toc;
    EXPECT_TRUE(Mailbox(empty).readToc(&toc, &error)) << error;
    EXPECT_EQ(toc.size(), 2u);
    EXPECT_FALSE(Mailbox(dir.filePath(QStringLiteral("New")).toStdString())
                     .importMbox(dir.filePath(QStringLiteral("missing.mbox")).toStdString(), &count,
                                 &error));
}

TEST(HostMailbox, AnMboxThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    QTemporaryDir dir;
    const std::string fifo = dir.filePath(QStringLiteral("in.mbox")).toStdString();
    // A read from a FIFO with no writer would block the test, so the import must refuse it by its
    // file type before reading.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::size_t count = 0;
    std::string error;
    EXPECT_FALSE(Mailbox(dir.filePath(QStringLiteral("New")).toStdString())
                     .importMbox(fifo, &count, &error));
    EXPECT_EQ(error, "cannot read " + fifo + ": it is a FIFO");
}

// A table of contents that cannot be opened is told by what is wrong with the
// sidecar that keeps it, in words, never as a bare result code; the mailbox
// is left as it was.
TEST(HostMailbox, ATableThatCannotBeOpenedIsToldWhy)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("Old")).toStdString();
    const std::string side = standin::sidecarPath(path);
    const std::string mbox = dir.filePath(QStringLiteral("in.mbox")).toStdString();
    writeAll(mbox, kMbox);
    const struct {
        const char *name;
        std::function<void()> make;
        std::string why;
    } rows[] = {
        {"no sidecar", [] {}, "its sidecar " + side + " holds no resources"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(side.c_str(), 0600), 0); },
         "cannot read " + side + ": it is a FIFO"},
        {"past a sidecar's bound",
         [&] {
             writeAll(side, "x");
             // truncate grows the sidecar to 100 << 20 = 104857600 bytes, past the bound of 64 <<
             // 20 = 67108864 given in the message.
             ASSERT_EQ(truncate(side.c_str(), off_t(100) << 20), 0);
         },
         "cannot read " + side +
             ": it is 104857600 bytes, more than the 67108864 a resource file can hold ("},
        {"no AppleDouble file", [&] { writeAll(side, std::string(100, 'x')); },
         side + ": not AppleDouble version 2"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeAll(path, "From ???@??? x\rSubject: y\r\r");
        row.make();
        std::size_t count = 0;
        std::string error;
        EXPECT_FALSE(Mailbox(path).importMbox(mbox, &count, &error));
        // rfind with position 0 checks only that the error begins with this text; the bound row's
        // message goes on after the "(".
        EXPECT_EQ(error.rfind("cannot open the table of contents of " + path + ": " + row.why, 0),
                  0u)
            << error;
        // Each row rewrites the mailbox and removes the sidecar afterwards, so the next row starts
        // from the same mailbox with no sidecar.
        EXPECT_EQ(read_file(path), "From ???@??? x\rSubject: y\r\r") << "left as it was";
        ::unlink(side.c_str());
    }
}

} // namespace
