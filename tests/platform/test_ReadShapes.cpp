// The platform's readers of files a user may replace (an icon file, a bundle's
// Info.plist) read only a regular file within its bound: anything else is
// refused, never waited on or read without end.
#include <Carbon/Icons.h>
#include <Carbon/MacMemory.h>
#include <Standin/FileSpec.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../platform/src/Bundles.h"
#include "CaseName.h"
#include "FileShapes.h"
#include "TempDir.h"
#include "file_reader.h"

namespace
{

using table_case::operator<<;

class PlatformReadShape : public ::testing::TestWithParam<FileShape>
{
};

OSErr read_icon(const std::string &path)
{
    FSSpec spec;
    OSErr err = standin::pathToFSSpec(path, &spec);
    if (err != noErr)
        return err;
    IconFamilyHandle family = 0;
    err = ReadIconFile(&spec, &family);
    if (family)
        DisposeHandle(family);
    return err;
}

TEST_P(PlatformReadShape, IsRefusedByTheIconAndBundleReaders)
{
    const FileShape &c = GetParam();
    TempDir t;
    ASSERT_TRUE(c.make(t / "plugin.icns", read_bounds::icon_file.max_bytes));
    EXPECT_EQ(read_icon(t / "plugin.icns"), paramErr);

    std::filesystem::create_directories(t / "Shape.bundle/Contents");
    ASSERT_TRUE(c.make(t / "Shape.bundle/Contents/Info.plist", read_bounds::bundle_info.max_bytes));
    std::string identifier = "unchanged";
    EXPECT_FALSE(standin::readBundleIdentifier(t / "Shape.bundle", &identifier));
    EXPECT_EQ(identifier, "unchanged");
}

INSTANTIATE_TEST_SUITE_P(Shapes, PlatformReadShape, ::testing::ValuesIn(kFileShapes), CaseName());

// Only an Info.plist's first bytes are looked at: one far past its bound still
// gives the identifier at its start, and nothing beyond is read.
TEST(PlatformReadShapes, LargeInfoPlistIsReadByItsFirstBytes)
{
    TempDir t;
    std::filesystem::create_directories(t / "Big.bundle/Contents");
    ASSERT_TRUE(sparse_file(t / "Big.bundle/Contents/Info.plist",
                            "<plist><dict><key>CFBundleIdentifier</key><string>org.big</string>",
                            read_bounds::bundle_info.max_bytes * 4));
    std::string identifier;
    EXPECT_TRUE(standin::readBundleIdentifier(t / "Big.bundle", &identifier));
    EXPECT_EQ(identifier, "org.big");
}

} // namespace
