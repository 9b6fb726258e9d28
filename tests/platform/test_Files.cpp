// File Manager, aliases and Finder information.
#include <Carbon/Aliases.h>
#include <Carbon/Files.h>
#include <Carbon/MacMemory.h>
#include <Standin/AppleDouble.h>
#include <Standin/FileSpec.h>
#include <Standin/HostMemory.h>
#include <Standin/PascalString.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"

using namespace standin;

namespace
{

const UInt8 *bytes(const std::string &s)
{
    // Views the string's bytes, NUL included, as the UInt8 path that the File Manager calls take.
    return reinterpret_cast<const UInt8 *>(s.c_str());
}

std::string refPath(const FSRef &ref)
{
    UInt8 buf[1024];
    // Returns "" on any failure, so a failed conversion shows up as a mismatched path in the
    // expectation.
    return FSRefMakePath(&ref, buf, sizeof buf) == noErr ? reinterpret_cast<char *>(buf) : "";
}

} // namespace

TEST(FileSpecs, PathRoundTripsThroughSpecAndRef)
{
    TempDir t;
    struct Case {
        const char *name;
        const char *macName;
    } cases[] = {
        {"plain", "plain"},
        {"caf\u00E9 box", "caf\x8E box"}, // UTF-8 on disk, Mac OS Roman in the FSSpec
        {"a:b", "a/b"},                   // the separators swap at this boundary
    };
    // Each name is written to disk, turned into an FSSpec, then into an FSRef, and back into an
    // FSSpec. The round trip must give back the same path, parent folder id and Mac-encoded name.
    for (const Case &c : cases) {
        std::string path = t.write(c.name, "x");
        FSSpec spec;
        ASSERT_EQ(pathToFSSpec(path, &spec), noErr) << c.name;
        // On disk "a:b" shows as "a/b" in the spec, because colon and slash trade places between
        // the two naming schemes.
        EXPECT_EQ(pstring(spec.name), c.macName);
        FSRef ref;
        ASSERT_EQ(FSpMakeFSRef(&spec, &ref), noErr);
        EXPECT_EQ(refPath(ref), path);
        FSSpec again;
        // kFSCatInfoNone asks for no catalog fields, so only the FSSpec output is filled.
        ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &again, nullptr), noErr);
        // FSSpec is packed: compare copies, not references to its fields.
        const SInt32 againParent = again.parID, specParent = spec.parID;
        EXPECT_EQ(againParent, specParent);
        EXPECT_EQ(pstring(again.name), c.macName);
    }
}

TEST(FileSpecs, SpecOfMissingFileIsMadeButHasNoRef)
{
    TempDir t;
    FSSpec spec;
    // A spec may name a file that does not exist yet, as long as its folder exists. A ref needs
    // the file itself, so both ref calls give fnfErr.
    ASSERT_EQ(pathToFSSpec(t / "new", &spec), noErr);
    FSRef ref;
    EXPECT_EQ(FSpMakeFSRef(&spec, &ref), fnfErr);
    EXPECT_EQ(FSPathMakeRef(bytes(t / "new"), &ref, nullptr), fnfErr);
    // A missing folder fails with dirNFErr, and spec still holds the earlier result, as the path
    // check below proves.
    EXPECT_EQ(pathToFSSpec(t / "no-folder/new", &spec), dirNFErr);
    std::string back;
    ASSERT_EQ(fsSpecToPath(&spec, &back), noErr); // spec unchanged by the failure
    EXPECT_EQ(back, t / "new");
}

TEST(FileSpecs, RefusesNamesWithoutAStr63Form)
{
    TempDir t;
    FSSpec spec;
    // A Str63 holds at most 63 bytes, so 64 'n's are refused and 63 fit. A character with no Mac
    // Roman form is also bdNamErr.
    EXPECT_EQ(pathToFSSpec(t.write(std::string(64, 'n'), ""), &spec), bdNamErr);
    EXPECT_EQ(pathToFSSpec(t.write(std::string(63, 'n'), ""), &spec), noErr);
    EXPECT_EQ(pathToFSSpec(t.write("\u4E2D", ""), &spec), bdNamErr);
    FSSpec bogus = {};
    // A folder id that no spec was ever made from cannot be mapped back to a path.
    bogus.parID = 0x7FFFFFF0;
    std::string path;
    EXPECT_EQ(fsSpecToPath(&bogus, &path), dirNFErr);
}

TEST(FileSpecs, MakeSpecFromFolderIdAndName)
{
    TempDir t;
    t.write("inbox", "");
    FSSpec folder, spec;
    ASSERT_EQ(pathToFSSpec(t / "inbox", &folder), noErr);
    Str255 name;
    setStr255(name, "inbox");
    // folder.parID is the temporary folder's id, taken from the spec of a file inside it. The name
    // is then looked up in that folder.
    EXPECT_EQ(FSMakeFSSpec(kStandinVolume, folder.parID, name, &spec), noErr);
    setStr255(name, "missing");
    // The missing name still fills spec while returning fnfErr, which is why the path can be built
    // from it next.
    EXPECT_EQ(FSMakeFSSpec(kStandinVolume, folder.parID, name, &spec), fnfErr);
    std::string path;
    ASSERT_EQ(fsSpecToPath(&spec, &path), noErr);
    EXPECT_EQ(path, t / "missing");
}

TEST(FileSpecs, RefPathRespectsTheBufferSize)
{
    TempDir t;
    std::string path = t.write("f", "");
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(bytes(path), &ref, nullptr), noErr);
    // The buffer is one byte longer than the path and is filled with 0xEE, so any stray write
    // shows up.
    std::vector<UInt8> buf(path.size() + 1, 0xEE);
    // A size equal to the path length leaves no room for the NUL. The call fails with paramErr and
    // the byte past the path stays 0xEE.
    EXPECT_EQ(FSRefMakePath(&ref, buf.data(), UInt32(path.size())), paramErr);
    EXPECT_EQ(buf[path.size()], 0xEE);
    EXPECT_EQ(FSRefMakePath(&ref, buf.data(), UInt32(buf.size())), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf.data())), path);
    unlink(path.c_str());
    // The ref outlives its file, and the call reports fnfErr instead of returning the old path.
    EXPECT_EQ(FSRefMakePath(&ref, buf.data(), UInt32(buf.size())), fnfErr);
    FSRef junk = {};
    EXPECT_EQ(FSRefMakePath(&junk, buf.data(), UInt32(buf.size())), paramErr);
}

TEST(FinderInfo, SetAndGetKeepTheResourceFork)
{
    TempDir t;
    std::string path = t.write("Plugin.pre", "rule");
    ASSERT_TRUE(writeResourceFork(path, "fork bytes"));
    FSSpec spec;
    ASSERT_EQ(pathToFSSpec(path, &spec), noErr);
    FInfo info;
    ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
    // A file with no sidecar reports type 0.
    EXPECT_EQ(info.fdType, 0u);
    info.fdType = fourcc("PrFi");
    info.fdCreator = fourcc("CSOm");
    ASSERT_EQ(FSpSetFInfo(&spec, &info), noErr);
    FInfo back;
    ASSERT_EQ(FSpGetFInfo(&spec, &back), noErr);
    EXPECT_EQ(back.fdType, fourcc("PrFi"));
    EXPECT_EQ(back.fdCreator, fourcc("CSOm"));
    std::string side = read_file(sidecarPath(path));
    // Type and creator sit next to each other in the sidecar as big-endian four-character codes.
    EXPECT_NE(side.find("PrFiCSOm"), std::string::npos); // stored big-endian
    SidecarEntries e;
    ASSERT_TRUE(readSidecar(path, &e));
    // Setting Finder information rewrites the sidecar but keeps its resource fork entry. The data
    // fork stays untouched.
    EXPECT_EQ(e.resourceFork, "fork bytes");
    EXPECT_EQ(read_file(path), "rule");
}

TEST(FinderInfo, FailsForFoldersMissingFilesAndDamagedSidecars)
{
    TempDir t;
    FSSpec spec;
    FInfo info = {};
    ASSERT_EQ(pathToFSSpec(t.path(), &spec), noErr);
    // A folder has no Finder information of its own here, so the call gives notAFileErr.
    EXPECT_EQ(FSpGetFInfo(&spec, &info), notAFileErr);
    ASSERT_EQ(pathToFSSpec(t / "gone", &spec), noErr);
    EXPECT_EQ(FSpSetFInfo(&spec, &info), fnfErr);
    std::string path = t.write("mbx", "");
    t.write("._mbx", "not AppleDouble");
    ASSERT_EQ(pathToFSSpec(path, &spec), noErr);
    // A sidecar that is not AppleDouble makes get and set both fail with ioErr. Set must leave the
    // damaged sidecar's bytes as they were.
    EXPECT_EQ(FSpGetFInfo(&spec, &info), ioErr);
    EXPECT_EQ(FSpSetFInfo(&spec, &info), ioErr);
    EXPECT_EQ(read_file(t / "._mbx"), "not AppleDouble"); // not overwritten
}

TEST(Aliases, RecordTheirTargetUntilItGoes)
{
    TempDir t;
    std::string path = t.write("Junk", "");
    FSRef ref, resolved;
    ASSERT_EQ(FSPathMakeRef(bytes(path), &ref, nullptr), noErr);
    AliasHandle alias = 0;
    // With a null fromFile the alias records the target on its own, not relative to another file.
    ASSERT_EQ(FSNewAlias(nullptr, &ref, &alias), noErr);
    Boolean changed = true;
    // changed starts as true so the test can see the resolve clear it.
    ASSERT_EQ(FSResolveAlias(nullptr, alias, &resolved, &changed), noErr);
    EXPECT_EQ(refPath(resolved), path);
    EXPECT_FALSE(changed);
    unlink(path.c_str());
    EXPECT_EQ(FSResolveAlias(nullptr, alias, &resolved, nullptr), fnfErr);

    // Damaged blocks and non-handles are refused.
    deref(alias)[0] ^= 0x55;
    // Flipping bits in the alias block's first byte makes the block unreadable. Cutting it to 3
    // bytes and passing handle 0 are refused the same way.
    EXPECT_EQ(FSResolveAlias(nullptr, alias, &resolved, nullptr), paramErr);
    SetHandleSize(alias, 3);
    EXPECT_EQ(FSResolveAlias(nullptr, alias, &resolved, nullptr), paramErr);
    EXPECT_EQ(FSResolveAlias(nullptr, 0, &resolved, nullptr), paramErr);
    DisposeHandle(alias);
}

TEST(Aliases, SymbolicLinksAreAliasFiles)
{
    TempDir t;
    mkdir((t / "real").c_str(), 0755);
    ASSERT_EQ(symlink("real", (t / "link1").c_str()), 0);
    ASSERT_EQ(symlink((t / "link1").c_str(), (t / "link2").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (t / "broken").c_str()), 0);
    struct Case {
        const char *name;
        Boolean chains;
        OSErr err;
        const char *target;
        bool aliased;
    } cases[] = {
        {"real", true, noErr, "real", false}, {"link1", true, noErr, "real", true},
        {"link2", true, noErr, "real", true}, {"link2", false, noErr, "link1", true},
        {"broken", true, fnfErr, "", true},
    };
    // Each case checks whether the name is a link and what it resolves to. With chains, link2
    // resolves through link1 to "real"; without chains it stops one step on, at link1. A broken
    // link gives fnfErr.
    for (const Case &c : cases) {
        FSRef ref;
        ASSERT_EQ(FSPathMakeRef(bytes(t / c.name), &ref, nullptr), noErr) << c.name;
        Boolean isAlias = false, folder = false, aliased = false;
        ASSERT_EQ(FSIsAliasFile(&ref, &isAlias, &folder), noErr);
        EXPECT_EQ(bool(isAlias), c.aliased) << c.name;
        // FSResolveAliasFile rewrites ref in place, so refPath(ref) afterwards shows where
        // resolution led.
        EXPECT_EQ(FSResolveAliasFile(&ref, c.chains, &folder, &aliased), c.err) << c.name;
        if (c.err == noErr) {
            EXPECT_EQ(refPath(ref), t / c.target) << c.name;
            EXPECT_EQ(bool(aliased), c.aliased) << c.name;
            // Every case that resolves ends at "real" or at link1, and both lead to a folder, so
            // folder is true for each.
            EXPECT_TRUE(folder);
        }
    }
}
