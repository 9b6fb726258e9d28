// The host's records checked byte by byte at the host interface's offsets,
// written here as plain numbers on purpose: they must not come from the code.
#include "HostHeap.h"
#include "HostRecords.h"

#include <Carbon/MacMemory.h>
#include <Standin/FileSpec.h>
#include <Standin/HostMemory.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Reads a big-endian 32-bit field at a byte offset; every record field below is read this way.
std::uint32_t be32(const void *record, std::size_t offset)
{
    return standin::getBE32(record, offset);
}
// Dereferences a handle to the start of its block.
const char *block(Handle h)
{
    return standin::deref(h);
}
// Reads a length-prefixed field: the first byte gives the count, and that many bytes follow.
std::string str63(const char *field)
{
    return std::string(field + 1, std::uint8_t(field[0]));
}
// Returns the text of a string handle; a 0 handle gives "".
std::string text(Handle h)
{
    return HostHeap::stringHandleText(h);
}
// Turns a 32-bit heap address stored in a record back into a pointer.
const char *at(std::uint32_t address)
{
    return static_cast<const char *>(standin::toPointer(address));
}

// Decodes a file spec held inside a record to a path, and fails the test when it cannot.
std::string specPath(const char *spec)
{
    std::string path;
    EXPECT_TRUE(HostRecords::specPath(spec, &path));
    return path;
}

// Gives two To addresses, one with a display name, a From with a name, a content type with two
// parameters, no Cc or Bcc, and a body that mixes LF and CRLF line ends.
const std::string kMessage = "From: Ann <ann@example.org>\n"
                             "To: bob@example.net, Carol <carol@example.net>\n"
                             "Subject: Records\n"
                             "Content-Type: text/plain; charset=us-ascii; delsp=yes\n"
                             "\n"
                             "x\ny\r\nz\n";

TEST(HostRecords, MessageInfoCarriesHeadersTypeAndBody)
{
    HostHeap heap;
    HostRecords records(heap);
    const MessageFile message = MessageFile::fromBytes(kMessage);
    const char *info = records.messageInfo(message, 9);
    // The message info keeps the id it was given at 4 and a 16-bit 0 at 12. It also holds the
    // address of the header record at 14, the address of the type record at 18 and the body handle
    // at 22.
    EXPECT_EQ(be32(info, 4), 9u);
    EXPECT_EQ(standin::getBE16(info, 12), 0u);

    const char *header = at(be32(info, 14));
    ASSERT_NE(header, nullptr);
    // The header record holds To at 4, From at 8, Subject at 12, Cc at 16, Bcc at 20 and the raw
    // headers at 24.
    EXPECT_EQ(text(be32(header, 12)), "Records");
    EXPECT_EQ(HostHeap::handleBytes(be32(header, 24)), message.rawHeaders());
    EXPECT_EQ(be32(header, 16), 0u) << "no Cc";
    EXPECT_EQ(be32(header, 20), 0u) << "no Bcc";

    // Each address entry is a handle: its address text is at 4, its name at 8, and the next entry
    // at 12, with 0 ending the list.
    const char *first = block(be32(header, 4));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(text(be32(first, 4)), "bob@example.net");
    const char *second = block(be32(first, 12));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(text(be32(second, 4)), "carol@example.net");
    EXPECT_EQ(text(be32(second, 8)), "Carol");
    EXPECT_EQ(be32(second, 12), 0u);
    EXPECT_EQ(text(be32(block(be32(header, 8)), 8)), "Ann");

    const char *type = at(be32(info, 18));
    ASSERT_NE(type, nullptr);
    // The type record holds the type at 68 and the subtype at 132, with its parameter list at 196
    // and 0 at 264. Each parameter holds its name at 4, a value handle at 68 and the next
    // parameter at 72.
    EXPECT_EQ(str63(type + 68), "text");
    EXPECT_EQ(str63(type + 132), "plain");
    EXPECT_EQ(be32(type, 264), 0u);
    const char *param = block(be32(type, 196));
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(str63(param + 4), "charset");
    EXPECT_EQ(HostHeap::handleBytes(be32(param, 68)), "us-ascii");
    const char *next = block(be32(param, 72));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(str63(next + 4), "delsp");
    EXPECT_EQ(be32(next, 72), 0u);

    // Both the LF and the CRLF line ends of the body become CR.
    EXPECT_EQ(HostHeap::handleBytes(be32(info, 22)), "x\ry\rz\r");
}

TEST(HostRecords, BodyHandleHoldsExactlyTheTextWithCrLineEnds)
{
    const struct {
        const char *body, *text;
    } cases[] = {
        {"", ""},
        {"one\ntwo\n", "one\rtwo\r"},
        {"one\r\ntwo\r\n\r\nend", "one\rtwo\r\rend"},
        {"cr\ronly\r", "cr\ronly\r"},
    };
    // Each CRLF becomes a single CR and a lone CR is kept. The handle size equals the text length,
    // with no terminator, and an empty body gives an empty handle.
    for (const auto &c : cases) {
        HostHeap heap;
        HostRecords records(heap);
        const MessageFile message = MessageFile::fromBytes(std::string("Subject: s\n\n") + c.body);
        const Handle body = be32(records.messageInfo(message, 1), 22);
        EXPECT_EQ(GetHandleSize(body), Size(std::strlen(c.text))) << c.body;
        EXPECT_EQ(HostHeap::handleBytes(body), c.text) << c.body;
    }
}

TEST(HostRecords, FoldedAddressListsKeepEveryAddress)
{
    HostHeap heap;
    HostRecords records(heap);
    // The quoted comma must not split the first address, and the tab-folded continuation line must
    // still yield the second.
    const MessageFile message = MessageFile::fromBytes("Cc: \"Doe, J\" <j@example.org>,\r\n"
                                                       "\tk@example.org\r\n\r\n");
    const char *header = records.headerData(message);
    const char *first = block(be32(header, 16));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(text(be32(first, 4)), "j@example.org");
    EXPECT_EQ(text(be32(first, 8)), "Doe, J");
    const char *second = block(be32(first, 12));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(text(be32(second, 4)), "k@example.org");
    // An address written without a display name gets an empty name handle, not a 0 handle.
    EXPECT_EQ(text(be32(second, 8)), "");
    EXPECT_EQ(be32(second, 12), 0u);
    EXPECT_EQ(be32(header, 4), 0u) << "no To";
}

TEST(HostRecords, MailConfigHoldsFolderUserAndCallbackTable)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    HostHeap heap;
    std::vector<std::uint32_t> table;
    // Distinct values show that each of the 21 slots lands at its own offset, 90 + 4 × i.
    for (std::uint32_t i = 0; i < 21; ++i)
        table.push_back(0x1000 + i);
    std::string error;
    const char *config =
        HostRecords(heap).mailConfig(folder, {"me@example.org", "Me"}, table, &error);
    ASSERT_NE(config, nullptr) << error;
    EXPECT_EQ(specPath(config + 4), folder);
    EXPECT_EQ(text(be32(config, 78)), "me@example.org");
    EXPECT_EQ(text(be32(config, 82)), "Me");
    // The address handle is at 78 and the name handle at 82; 86 must stay 0.
    EXPECT_EQ(be32(config, 86), 0u);
    for (std::size_t i = 0; i < 21; ++i)
        EXPECT_EQ(be32(config, 90 + 4 * i), 0x1000 + i);
}

TEST(HostRecords, DataFileNamesItsFileMimeAndHeader)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("msg.txt")).toStdString();
    HostHeap heap;
    HostRecords records(heap);
    const Handle mime = records.mimeTypeHandle(MessageFile::fromBytes(kMessage).mimeType());
    const char *header = records.headerData(MessageFile::fromBytes(kMessage));
    std::string error;
    const char *file = records.dataFile(1, mime, header, path, &error);
    ASSERT_NE(file, nullptr) << error;
    // The data file is an 86-byte pointer block with its own size at 0, the id at 4, the mime
    // handle at 8, the header address at 12 and the file spec at 16.
    EXPECT_EQ(be32(file, 0), 86u);
    EXPECT_EQ(be32(file, 4), 1u);
    EXPECT_EQ(be32(file, 8), mime);
    EXPECT_EQ(at(be32(file, 12)), header);
    EXPECT_EQ(specPath(file + 16), path);
    EXPECT_EQ(GetPtrSize(const_cast<char *>(file)), 86);

    // A path in a folder that does not exist yields a null record, not a spec.
    EXPECT_EQ(records.dataFile(1, 0, nullptr, "/no/such/folder/x", &error), nullptr);
}

TEST(HostRecords, StringHandlesAreCutAt255Bytes)
{
    HostHeap heap;
    // A handle holds a length byte plus at most 255 bytes: 0 gives 1 byte, 200 gives 201, and 300
    // gives 256 holding 255.
    for (std::size_t n : {0u, 200u, 300u}) {
        const Handle h = heap.stringHandle(std::string(n, 'a'));
        const std::size_t kept = std::min<std::size_t>(n, 255);
        EXPECT_EQ(GetHandleSize(h), static_cast<Size>(kept + 1)) << n;
        EXPECT_EQ(text(h), std::string(kept, 'a')) << n;
    }
    EXPECT_EQ(text(0), "");
}

TEST(HostRecords, SmallRecordsSitAtTheirOffsets)
{
    HostHeap heap;
    HostRecords records(heap);
    // idleData(1, 30) puts 1 at 0, and at 4 the address of a block whose first field is 30;
    // idlePeriodOf reads it back through that address.
    const char *idle = records.idleData(1, 30);
    EXPECT_EQ(be32(idle, 0), 1u);
    EXPECT_EQ(be32(at(be32(idle, 4)), 0), 30u);
    EXPECT_EQ(HostRecords::idlePeriodOf(idle), 30);

    const char *score = records.junkScore(-1);
    // The score is stored as one byte at offset 4, so -1 appears as 0xFF and junkScoreOf reads it
    // back as signed.
    EXPECT_EQ(std::uint8_t(score[4]), 0xFF);
    EXPECT_EQ(HostRecords::junkScoreOf(score), -1);

    EXPECT_EQ(be32(records.menu(4), 4), 4u);
    EXPECT_EQ(be32(records.translator(2), 4), 2u);
    const char *junk = records.junkInfo(0x14, 77);
    EXPECT_EQ(be32(junk, 4), 0x14u);
    EXPECT_EQ(be32(junk, 8), 77u);
}

TEST(HostRecords, AdoptedHandlesGoWithTheHeap)
{
    Handle h = 0;
    {
        HostHeap heap;
        ASSERT_EQ(PtrToHand("abc", &h, 3), noErr);
        heap.adopt(h);
        // Adopting the same handle twice is accepted; the handle stays valid while the heap lives
        // and is gone once the heap is destroyed.
        heap.adopt(h);
        EXPECT_TRUE(standin::isValidHandle(h));
    }
    EXPECT_FALSE(standin::isValidHandle(h));
}

} // namespace
