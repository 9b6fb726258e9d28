/*
 * The training list's row icons as XPM images, each an array of strings that a pixmap can be built
 * from, and a lookup from an icon's name to its image. Every definition is static in a header, so
 * each translation unit that includes it gets its own copy. find compares the name against each
 * entry of the table in order and hands back that entry's image, or null when no entry matches.
 */
#pragma once
// The training list's row icons, our own 16 by 16 artwork, looked up by name.

#include <cstring>

namespace trainbox_icons
{

// clang-format off
static const char *const eu_in_xpm[] = {
    "16 16 4 1",
    ". c None",
    "# c #303030",
    "o c #5b8fd6",
    "y c #f0c850",
    "................",
    ".......##.......",
    ".......##.......",
    ".......##.......",
    ".....######.....",
    "......####......",
    ".......##.......",
    "................",
    ".##..........##.",
    ".#o..........o#.",
    ".#oooo####oooo#.",
    ".#oooooooooooo#.",
    ".#oooooooooooo#.",
    ".##############.",
    "................",
    "................",
};
// clang-format on

// clang-format off
static const char *const eu_out_xpm[] = {
    "16 16 4 1",
    ". c None",
    "# c #303030",
    "o c #6cb36c",
    "y c #f0c850",
    "................",
    ".......##.......",
    "......####......",
    ".....######.....",
    ".......##.......",
    ".......##.......",
    ".......##.......",
    "................",
    ".##..........##.",
    ".#o..........o#.",
    ".#oooo####oooo#.",
    ".#oooooooooooo#.",
    ".#oooooooooooo#.",
    ".##############.",
    "................",
    "................",
};
// clang-format on

// clang-format off
static const char *const eu_trash_xpm[] = {
    "16 16 4 1",
    ". c None",
    "# c #303030",
    "o c #a0a0a0",
    "y c #f0c850",
    "................",
    "......####......",
    "..############..",
    "..############..",
    "...#oooooooo#...",
    "...#o#oo#oo##...",
    "...#o#oo#oo##...",
    "...#o#oo#oo##...",
    "...#o#oo#oo##...",
    "...#o#oo#oo##...",
    "...#o#oo#oo##...",
    "...#o#oo#oo##...",
    "...#oooooooo#...",
    "...##########...",
    "................",
    "................",
};
// clang-format on

// clang-format off
static const char *const eu_mbox_xpm[] = {
    "16 16 4 1",
    ". c None",
    "# c #303030",
    "o c #f4f1e0",
    "y c #f0c850",
    "................",
    "................",
    "................",
    ".##############.",
    ".##oooooooooo##.",
    ".#o#oooooooo#o#.",
    ".#oo#oooooo#oo#.",
    ".#ooo#oooo#ooo#.",
    ".#oooo####oooo#.",
    ".#oooooooooooo#.",
    ".#oooooooooooo#.",
    ".##############.",
    "................",
    "................",
    "................",
    "................",
};
// clang-format on

// clang-format off
static const char *const eu_cfold_xpm[] = {
    "16 16 4 1",
    ". c None",
    "# c #303030",
    "o c #f0c850",
    "y c #f0c850",
    "................",
    "................",
    ".#####..........",
    ".#yyyy#.........",
    ".##############.",
    ".#yyyyyyyyyyyy#.",
    ".#yyyyyyyyyyyy#.",
    ".#yyyyyyyyyyyy#.",
    ".#yyyyyyyyyyyy#.",
    ".#yyyyyyyyyyyy#.",
    ".#yyyyyyyyyyyy#.",
    ".#yyyyyyyyyyyy#.",
    ".##############.",
    "................",
    "................",
    "................",
};
// clang-format on

// clang-format off
static const char *const eu_ofold_xpm[] = {
    "16 16 4 1",
    ". c None",
    "# c #303030",
    "o c #f0c850",
    "y c #f0c850",
    "................",
    "................",
    ".#####..........",
    ".#yyyy#.........",
    ".#yyyy########..",
    ".#yyyyyyyyyyy#..",
    ".#yy############",
    ".#y#yyyyyyyyyy#.",
    ".#y#yyyyyyyyyy#.",
    ".##yyyyyyyyyy#..",
    ".##yyyyyyyyyy#..",
    ".#yyyyyyyyyyy#..",
    ".#############..",
    "................",
    "................",
    "................",
};
// clang-format on
struct Named {
    // The key that find compares exactly with strcmp, so the match is case-sensitive and
    // whole-string.
    const char *name;
    // An XPM image: the first string is the header, then one string per colour, then one string
    // per pixel row.
    const char *const *xpm;
};
// Six entries, searched front to back; with a repeated name only the first would ever be found.
static const Named all[] = {{"eu_in", eu_in_xpm},       {"eu_out", eu_out_xpm},
                            {"eu_trash", eu_trash_xpm}, {"eu_mbox", eu_mbox_xpm},
                            {"eu_cfold", eu_cfold_xpm}, {"eu_ofold", eu_ofold_xpm}};

// The image of that name; null for an unknown one.
inline const char *const *find(const char *name)
{
    // A linear scan over six entries; name must not be null, since strcmp is given it unchecked.
    for (const Named &n : all)
        if (std::strcmp(n.name, name) == 0)
            return n.xpm;
    // Callers must check for null before building a pixmap from the result.
    return nullptr;
}

} // namespace trainbox_icons
