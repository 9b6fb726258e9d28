// Resource Manager over sidecar forks, and the fork writer.
#include <Carbon/MacMemory.h>
#include <Carbon/Resources.h>
#include <Standin/AppleDouble.h>
#include <Standin/FileSpec.h>
#include <Standin/HostMemory.h>
#include <Standin/ResourceForkWriter.h>

#include <gtest/gtest.h>

#include <vector>

#include "TempDir.h"

using namespace standin;

namespace
{

const ResType kTOCF = fourcc("TOCF");
const ResType kSTRList = fourcc("STR#");
const ResType kPers = fourcc("Pers");

// Holds five resources of four types: TOCF 1001 is 300 bytes, one STR# list, one STR made by
// addString, and two Pers of which only 128 has a name.
std::string sampleFork()
{
    ResourceForkWriter w;
    w.add(kTOCF, 1001, std::string(300, 't'));
    w.addStringList(20100, {"one", "two"});
    w.addString(32470, "50");
    w.add(kPers, 128, "dominant", "Dominant");
    w.add(kPers, 129, "second");
    return w.build();
}

// Returns -1 when the path cannot become an FSSpec; otherwise returns FSpOpenResFile's answer,
// which the tests also expect to be -1 on failure.
ResFileRefNum open(const std::string &path)
{
    FSSpec spec;
    if (pathToFSSpec(path, &spec) != noErr)
        return -1;
    return FSpOpenResFile(&spec, fsRdPerm);
}

// A null handle gives an empty string, so a missing resource compares as "".
std::string dataOf(Handle h)
{
    return h ? std::string(deref(h), std::size_t(GetHandleSize(h))) : "";
}

} // namespace

TEST(Resources, LookupByIdAndIndexInTheCurrentFile)
{
    TempDir t;
    std::string path = t.write("In", "mail");
    ASSERT_TRUE(writeResourceFork(path, sampleFork()));
    // Remembered so the test can check that closing the file makes the earlier one current again.
    ResFileRefNum before = CurResFile();
    ResFileRefNum ref = open(path);
    ASSERT_GT(ref, 0) << ResError();
    EXPECT_EQ(CurResFile(), ref);

    Handle toc = Get1Resource(kTOCF, 1001);
    EXPECT_EQ(GetHandleSize(toc), 300);
    // A second lookup returns the same handle rather than loading another.
    EXPECT_EQ(Get1Resource(kTOCF, 1001), toc); // loaded once
    // An STR# holds a 2-byte count and then length-prefixed strings: 2 + (1 + 3) + (1 + 3) = 10
    // bytes.
    EXPECT_EQ(dataOf(Get1Resource(kSTRList, 20100)), std::string("\0\x02\x03one\x03two", 10));
    EXPECT_EQ(dataOf(Get1Resource(fourcc("STR "), 32470)), "\x02"
                                                           "50");
    EXPECT_EQ(Count1Resources(kPers), 2);
    // Indexes start at 1 and follow the order in which the writer added resources.
    EXPECT_EQ(dataOf(Get1IndResource(kPers, 1)), "dominant");
    EXPECT_EQ(dataOf(Get1IndResource(kPers, 2)), "second");
    EXPECT_EQ(Get1IndResource(kPers, 3), 0u);
    EXPECT_EQ(ResError(), resNotFound);
    EXPECT_EQ(Get1Resource(kTOCF, 1002), 0u);
    EXPECT_EQ(ResError(), resNotFound);

    CloseResFile(ref);
    EXPECT_EQ(CurResFile(), before);
    // Handles loaded from a file are disposed when it closes, so toc is no longer valid.
    EXPECT_FALSE(isValidHandle(toc)); // disposed with its file
}

TEST(Resources, GetResourceSearchesOlderFilesAndUseResFileSwitches)
{
    TempDir t;
    ResourceForkWriter settings, mailbox;
    settings.addString(32470, "settings");
    mailbox.add(kTOCF, 1001, "toc");
    std::string a = t.write("Eudora Settings", ""), b = t.write("In", "");
    ASSERT_TRUE(writeResourceFork(a, settings.build()));
    ASSERT_TRUE(writeResourceFork(b, mailbox.build()));
    ResFileRefNum ra = open(a), rb = open(b);
    ASSERT_GT(ra, 0);
    ASSERT_GT(rb, 0);
    // Get1Resource looks only in the current file, which is rb, the last one opened.
    EXPECT_EQ(Get1Resource(fourcc("STR "), 32470), 0u);
    // GetResource goes on to the older file ra; the leading byte is the string's length, 8.
    EXPECT_EQ(dataOf(GetResource(fourcc("STR "), 32470)), "\x08settings");
    UseResFile(ra);
    EXPECT_EQ(GetResource(kTOCF, 1001), 0u); // newer files are not searched
    UseResFile(rb);
    Handle h = Get1Resource(kTOCF, 1001);
    // Releasing disposes the handle, and the next Get1Resource loads the data afresh.
    ReleaseResource(h);
    EXPECT_FALSE(isValidHandle(h));
    EXPECT_EQ(dataOf(Get1Resource(kTOCF, 1001)), "toc");
    CloseResFile(rb);
    EXPECT_EQ(CurResFile(), ra);
    CloseResFile(ra);
    // ra is already closed, so this second close reports resFNotFound.
    CloseResFile(ra);
    EXPECT_EQ(ResError(), resFNotFound);
}

TEST(Resources, OpenFailuresReportTheirCode)
{
    TempDir t;
    std::string noFork = t.write("plain", "x");
    std::string emptyFork = t.write("empty", "x");
    // A file that has Finder info but no resource data is expected to fail with the same eofErr as
    // a file with no fork at all.
    ASSERT_TRUE(setFinderInfo(emptyFork, fourcc("TEXT"), 0));
    std::string garbled = t.write("garbled", "x");
    ASSERT_TRUE(writeResourceFork(garbled, "not a fork at all"));
    struct Case {
        std::string path;
        OSErr err;
    } cases[] = {
        {t / "missing", fnfErr},
        {noFork, eofErr},
        {emptyFork, eofErr},
        {garbled, mapReadErr},
    };
    for (const Case &c : cases) {
        ResFileRefNum before = CurResFile();
        EXPECT_EQ(open(c.path), -1) << c.path;
        EXPECT_EQ(ResError(), c.err) << c.path;
        // A failed open must not change the current resource file.
        EXPECT_EQ(CurResFile(), before);
    }
}

TEST(Resources, CutAndCorruptedForksNeverOpen)
{
    TempDir t;
    std::string path = t.write("In", "");
    const std::string good = sampleFork();
    // Every cut inside the map, or through resource data, is damage.
    std::size_t mapOffset = getBE32(good.data(), 4);
    // Every cut through the 16-byte header and from the map onward is tried. Through the resource
    // data the step is 37: 15 goes to 16, then 53, 90 and so on.
    for (std::size_t cut = 0; cut < good.size(); cut += cut < 16 || cut >= mapOffset ? 1 : 37) {
        ASSERT_TRUE(writeResourceFork(path, good.substr(0, cut)));
        EXPECT_EQ(open(path), -1) << "cut at " << cut;
        // Only the empty fork is eofErr; any non-empty cut is map damage.
        EXPECT_EQ(ResError(), cut == 0 ? eofErr : mapReadErr) << "cut at " << cut;
    }
    // Map bytes 24 to 25 hold the type list's offset from the map start.
    std::size_t typeList = mapOffset + getBE16(good.data(), mapOffset + 24);
    // Each type entry follows the 2-byte count and holds a 4-byte type, a 2-byte count minus one
    // and a 2-byte list offset, so +2+6 reads the first type's list offset.
    std::size_t firstRefList = typeList + getBE16(good.data(), typeList + 2 + 6);
    struct Case {
        const char *what;
        std::size_t offset;
        int width;
        std::uint32_t value;
    } cases[] = {
        {"data length", 8, 4, 0x7FFFFFFF},
        {"map offset", 4, 4, 0xFFFFFFF0},
        {"map length too short", 12, 4, 20},
        {"type list offset", mapOffset + 24, 2, 0xFFF0},
        {"type count", typeList, 2, 0x7FFF},
        {"reference count", typeList + 2 + 4, 2, 0x7FFF},
        {"reference list offset", typeList + 2 + 6, 2, 0xFFFF},
        {"resource data offset", firstRefList + 4, 4, 0x00FFFFF0},
        {"resource length", getBE32(good.data()), 4, 0x7FFFFFFF},
    };
    // The first header word is the data offset, so the "resource length" case overwrites the first
    // resource's 4-byte length prefix.
    for (const Case &c : cases) {
        std::string bad = good;
        // The width picks a 32-bit or a 16-bit big-endian write at the case's offset.
        if (c.width == 4)
            putBE32(&bad[c.offset], c.value);
        else
            putBE16(&bad[c.offset], std::uint16_t(c.value));
        ASSERT_TRUE(writeResourceFork(path, bad));
        EXPECT_EQ(open(path), -1) << c.what;
        EXPECT_EQ(ResError(), mapReadErr) << c.what;
    }
}

namespace
{

// references is the real count; handMadeFork stores it minus one, as the fork format does.
struct TypeEntry {
    ResType type;
    std::size_t references;
    std::size_t listOffset; // from the start of the type list
};

// A fork made by hand: one resource's data ("shared"), the type entries, and
// `references` references after the type list, ids from 128, every one of them
// pointing at that data.
std::string handMadeFork(const std::vector<TypeEntry> &types, std::size_t references)
{
    // A 4-byte length of 6 followed by "shared". It sits at data offset 0, which is where every
    // zeroed reference points.
    const std::string data = std::string("\0\0\0\x06", 4) + "shared";
    std::string typeList(2 + types.size() * 8, '\0');
    // Counts are stored minus one, so two types write 1.
    putBE16(&typeList[0], std::uint16_t(types.size() - 1));
    for (std::size_t t = 0; t < types.size(); ++t) {
        putBE32(&typeList[0], 2 + t * 8, types[t].type);
        putBE16(&typeList[0], 2 + t * 8 + 4, std::uint16_t(types[t].references - 1));
        putBE16(&typeList[0], 2 + t * 8 + 6, std::uint16_t(types[t].listOffset));
    }
    // Each 12-byte reference holds an id, a name offset, then an attribute byte and a 3-byte data
    // offset, all left 0, then 4 reserved bytes.
    std::string refs(references * 12, '\0');
    for (std::size_t r = 0; r < references; ++r) {
        putBE16(&refs[0], r * 12, std::uint16_t(128 + r));
        putBE16(&refs[0], r * 12 + 2, 0xFFFF); // no name
    }
    // The map has a 28-byte header; the type list starts right after it, and the name-list offset
    // at 26 points at the map's end.
    std::string map(28, '\0');
    putBE16(&map[0], 24, 28);
    map += typeList + refs;
    putBE16(&map[0], 26, std::uint16_t(map.size()));
    std::string header(16, '\0');
    // The data starts at 256, after the padded header, and the map follows it at 256 + 10 = 266.
    putBE32(&header[0], 256);
    putBE32(&header[0], 4, std::uint32_t(256 + data.size()));
    putBE32(&header[0], 8, std::uint32_t(data.size()));
    putBE32(&header[0], 12, std::uint32_t(map.size()));
    std::string fork = header;
    fork.resize(256, '\0');
    return fork + data + map;
}

} // namespace

// Every type owns its reference list: a small fork may never stand for more
// records than its map holds.
TEST(Resources, ReferenceListsThatOverlapNeverOpen)
{
    TempDir t;
    const std::string path = t.write("Eudora Settings", "");
    const ResType a = fourcc("AAAA"), b = fourcc("BBBB");
    // 852 KB: 8,191 types all naming one list of 65,536 references, 536
    // million records once read.
    std::vector<TypeEntry> bomb;
    // Each type gets a distinct code by adding i to 0x41000000. The shared list offset, 2 + 8191 *
    // 8 = 65530, is just past the type list.
    for (std::uint32_t i = 0; i < 8191; ++i)
        bomb.push_back({0x41000000u + i, 65536, 2 + 8191 * 8});
    struct Case {
        const char *what;
        std::vector<TypeEntry> types;
        std::size_t references;
    } cases[] = {
        {"every type names one list", bomb, 65536},
        {"two types name one list", {{a, 2, 18}, {b, 2, 18}}, 2},
        {"lists overlap by one reference", {{a, 2, 18}, {b, 2, 30}}, 3},
        {"list inside the type list", {{a, 1, 0}, {b, 1, 18}}, 1},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(writeResourceFork(path, handMadeFork(c.types, c.references))) << c.what;
        ResFileRefNum before = CurResFile();
        EXPECT_EQ(open(path), -1) << c.what;
        EXPECT_EQ(ResError(), mapReadErr) << c.what;
        EXPECT_EQ(CurResFile(), before) << c.what;
    }

    // Lists side by side are sound, also when their resources share data.
    ASSERT_TRUE(writeResourceFork(path, handMadeFork({{a, 1, 18}, {b, 2, 30}}, 3)));
    ResFileRefNum ref = open(path);
    ASSERT_GT(ref, 0) << ResError();
    // Ids run 128 + r over the whole reference array: a owns reference 0, which is id 128, and b
    // owns 1 and 2, which are ids 129 and 130.
    EXPECT_EQ(Count1Resources(a), 1);
    EXPECT_EQ(Count1Resources(b), 2);
    EXPECT_EQ(dataOf(Get1Resource(a, 128)), "shared");
    EXPECT_EQ(dataOf(Get1Resource(b, 129)), "shared");
    EXPECT_EQ(dataOf(Get1Resource(b, 130)), "shared");
    CloseResFile(ref);
}

TEST(Resources, WriterMakesAnEmptyForkThatOpens)
{
    TempDir t;
    std::string path = t.write("empty", "");
    // A writer with nothing added still builds a fork that opens, with zero resources of any type.
    ASSERT_TRUE(writeResourceFork(path, ResourceForkWriter().build()));
    ResFileRefNum ref = open(path);
    ASSERT_GT(ref, 0);
    EXPECT_EQ(Count1Resources(kTOCF), 0);
    CloseResFile(ref);
}
