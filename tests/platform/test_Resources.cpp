// Resource Manager over sidecar forks, and the fork writer.
#include <Carbon/MacMemory.h>
#include <Carbon/Resources.h>
#include <Standin/AppleDouble.h>
#include <Standin/FileSpec.h>
#include <Standin/HostMemory.h>
#include <Standin/ResourceForkWriter.h>

#include <gtest/gtest.h>

#include "TempDir.h"

using namespace standin;

namespace
{

const ResType kTOCF = fourcc("TOCF");
const ResType kSTRList = fourcc("STR#");
const ResType kPers = fourcc("Pers");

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

ResFileRefNum open(const std::string &path)
{
    FSSpec spec;
    if (pathToFSSpec(path, &spec) != noErr)
        return -1;
    return FSpOpenResFile(&spec, fsRdPerm);
}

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
    ResFileRefNum before = CurResFile();
    ResFileRefNum ref = open(path);
    ASSERT_GT(ref, 0) << ResError();
    EXPECT_EQ(CurResFile(), ref);

    Handle toc = Get1Resource(kTOCF, 1001);
    EXPECT_EQ(GetHandleSize(toc), 300);
    EXPECT_EQ(Get1Resource(kTOCF, 1001), toc); // loaded once
    EXPECT_EQ(dataOf(Get1Resource(kSTRList, 20100)), std::string("\0\x02\x03one\x03two", 10));
    EXPECT_EQ(dataOf(Get1Resource(fourcc("STR "), 32470)), "\x02"
                                                           "50");
    EXPECT_EQ(Count1Resources(kPers), 2);
    EXPECT_EQ(dataOf(Get1IndResource(kPers, 1)), "dominant");
    EXPECT_EQ(dataOf(Get1IndResource(kPers, 2)), "second");
    EXPECT_EQ(Get1IndResource(kPers, 3), 0u);
    EXPECT_EQ(ResError(), resNotFound);
    EXPECT_EQ(Get1Resource(kTOCF, 1002), 0u);
    EXPECT_EQ(ResError(), resNotFound);

    CloseResFile(ref);
    EXPECT_EQ(CurResFile(), before);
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
    EXPECT_EQ(Get1Resource(fourcc("STR "), 32470), 0u);
    EXPECT_EQ(dataOf(GetResource(fourcc("STR "), 32470)), "\x08settings");
    UseResFile(ra);
    EXPECT_EQ(GetResource(kTOCF, 1001), 0u); // newer files are not searched
    UseResFile(rb);
    Handle h = Get1Resource(kTOCF, 1001);
    ReleaseResource(h);
    EXPECT_FALSE(isValidHandle(h));
    EXPECT_EQ(dataOf(Get1Resource(kTOCF, 1001)), "toc");
    CloseResFile(rb);
    EXPECT_EQ(CurResFile(), ra);
    CloseResFile(ra);
    CloseResFile(ra);
    EXPECT_EQ(ResError(), resFNotFound);
}

TEST(Resources, OpenFailuresReportTheirCode)
{
    TempDir t;
    std::string noFork = t.write("plain", "x");
    std::string emptyFork = t.write("empty", "x");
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
    for (std::size_t cut = 0; cut < good.size(); cut += cut < 16 || cut >= mapOffset ? 1 : 37) {
        ASSERT_TRUE(writeResourceFork(path, good.substr(0, cut)));
        EXPECT_EQ(open(path), -1) << "cut at " << cut;
        EXPECT_EQ(ResError(), cut == 0 ? eofErr : mapReadErr) << "cut at " << cut;
    }
    std::size_t typeList = mapOffset + getBE16(good.data(), mapOffset + 24);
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
    for (const Case &c : cases) {
        std::string bad = good;
        if (c.width == 4)
            putBE32(&bad[c.offset], c.value);
        else
            putBE16(&bad[c.offset], std::uint16_t(c.value));
        ASSERT_TRUE(writeResourceFork(path, bad));
        EXPECT_EQ(open(path), -1) << c.what;
        EXPECT_EQ(ResError(), mapReadErr) << c.what;
    }
}

TEST(Resources, WriterMakesAnEmptyForkThatOpens)
{
    TempDir t;
    std::string path = t.write("empty", "");
    ASSERT_TRUE(writeResourceFork(path, ResourceForkWriter().build()));
    ResFileRefNum ref = open(path);
    ASSERT_GT(ref, 0);
    EXPECT_EQ(Count1Resources(kTOCF), 0);
    CloseResFile(ref);
}
