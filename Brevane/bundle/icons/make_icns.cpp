// Writes the bundle's icon files: "icns" files with 16x16 and 32x32 RGB images
// ('is32', 'il32', run-length packed as the format wants) and their 8-bit masks
// ('s8mk', 'l8mk'). The artwork is a coloured disc with an 8x8 glyph, drawn here.
//
//   make_icns OUTPUT_FOLDER NAME...
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// One icon's artwork, looked up by its name on the command line.
struct Art {
    const char *name;
    uint32_t rgb;      // colour of the disc
    const char *glyph; // 8 rows of 8, '#' is a white pixel
};

// clang-format off
const Art kArt[] = {
    {"logo", 0x1f5fa8,
     "..####.."
     ".#....#."
     "#..##..#"
     "#.#..#.#"
     "#.#..#.#"
     "#..##..#"
     ".#....#."
     "..####.."},
    {"accept", 0x2e9e44,
     "........"
     ".......#"
     "......##"
     "#....##."
     "##..##.."
     ".####..."
     "..##...."
     "........"},
    {"reject", 0xc8322a,
     "#......#"
     ".#....#."
     "..#..#.."
     "...##..."
     "...##..."
     "..#..#.."
     ".#....#."
     "#......#"},
    {"report", 0x8a6d2f,
     ".#####.."
     ".#...##."
     ".#....#."
     ".#.##.#."
     ".#....#."
     ".#.##.#."
     ".#....#."
     ".######."},
    {"help", 0x277fc9,
     "..####.."
     ".##..##."
     ".....##."
     "....##.."
     "...##..."
     "...##..."
     "........"
     "...##..."},
    {"config", 0x5b5b66,
     "...##..."
     ".#.##.#."
     "..####.."
     "###..###"
     "###..###"
     "..####.."
     ".#.##.#."
     "...##..."},
    {"stats", 0x6a3d9a,
     "........"
     "......#."
     "......#."
     "...#..#."
     "...#..#."
     "#..#..#."
     "#..#..#."
     "########"},
    {"attach", 0x3a8c8c,
     "..###..."
     ".#...#.."
     ".#.#.#.."
     ".#.#.#.."
     ".#.#.#.."
     ".#.#.#.."
     ".#...#.."
     "..###..."},
};
// clang-format on

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    // Big-endian, most significant byte first: 0x108 becomes 00 00 01 08.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void element(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data)
{
    out.insert(out.end(), type, type + 4);
    // The length counts the 8-byte type-and-length header as well, so 100 data bytes give 108.
    put32(out, uint32_t(data.size() + 8));
    out.insert(out.end(), data.begin(), data.end());
}

// The format's packing: 0x80+n repeats the next byte n+3 times, n < 0x80 copies n+1 bytes.
void pack(std::vector<uint8_t> &out, const std::vector<uint8_t> &plane)
{
    size_t i = 0;
    while (i < plane.size()) {
        // The run is capped at 130 so that 0x80 + 130 - 3 still fits in one byte as 0xff.
        size_t run = 1;
        while (i + run < plane.size() && run < 130 && plane[i + run] == plane[i])
            ++run;
        if (run >= 3) {
            // For example, five 0x00 bytes become 0x82 0x00.
            out.push_back(uint8_t(0x80 + run - 3));
            out.push_back(plane[i]);
            i += run;
            continue;
        }
        // Entered only when fewer than three equal bytes start here, so the first pass never
        // breaks and n is at least 1.
        size_t start = i, n = 0;
        while (i < plane.size() && n < 128) {
            // A literal stops in front of three equal bytes so that the next pass packs them as a
            // run. For example, 1 2 3 3 3 gives 0x01 1 2, then 0x80 3. Near the end of the plane,
            // a pair of equal bytes stays literal.
            if (i + 2 < plane.size() && plane[i] == plane[i + 1] && plane[i] == plane[i + 2])
                break;
            ++i;
            ++n;
        }
        // n is at most 128, so n - 1 fits below 0x80.
        out.push_back(uint8_t(n - 1));
        out.insert(out.end(), plane.begin() + start, plane.begin() + start + n);
    }
}

void render(const Art &art, int size, std::vector<uint8_t> &rgb, std::vector<uint8_t> &mask)
{
    std::vector<uint8_t> planes[3];
    const uint8_t fill[3] = {uint8_t(art.rgb >> 16), uint8_t(art.rgb >> 8), uint8_t(art.rgb)};
    // The centre falls between pixels: for size 16 it is 7.5, with radius 8.
    const double c = (size - 1) / 2.0, radius = size / 2.0;
    // For 16 the cell is 1 and the inset is 4, so the glyph covers pixels 4 to 11. For 32 the cell
    // is 2 and the inset is 8, covering pixels 8 to 23.
    const int cell = size / 16, inset = size / 4;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double dx = x - c, dy = y - c;
            const bool inside = dx * dx + dy * dy <= radius * radius;
            // Integer division truncates toward zero, so (7 - 8) / 2 is 0. The x >= inset test
            // below is what keeps pixel 7 out of the glyph.
            const int gx = (x - inset) / cell, gy = (y - inset) / cell;
            const bool glyph =
                x >= inset && y >= inset && gx < 8 && gy < 8 && art.glyph[gy * 8 + gx] == '#';
            for (int ch = 0; ch < 3; ++ch)
                planes[ch].push_back(glyph ? 0xff : inside ? fill[ch] : 0);
            // The mask follows only the circle; glyph pixels lie inside it anyway.
            mask.push_back(inside ? 0xff : 0);
        }
    }
    // Each channel is packed on its own, red then green then blue, so no run spans two channels.
    for (const auto &plane : planes)
        pack(rgb, plane);
}

bool write_icon(const std::string &folder, const Art &art)
{
    std::vector<uint8_t> body;
    const struct {
        int size;
        const char *image, *mask;
    } kinds[] = {{16, "is32", "s8mk"}, {32, "il32", "l8mk"}};
    for (const auto &kind : kinds) {
        std::vector<uint8_t> rgb, mask;
        render(art, kind.size, rgb, mask);
        element(body, kind.image, rgb);
        element(body, kind.mask, mask);
    }
    std::vector<uint8_t> file;
    // The outer element's length is the size of the whole file.
    element(file, "icns", body);

    const std::string path = folder + "/" + art.name + ".icns";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // The file is closed even after a short write; the result is false if either the write or the
    // close failed.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    // At least a folder and one name are needed; 2 marks a usage error.
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER NAME...\n", argv[0]);
        return 2;
    }
    // Names are handled in order, and the first unknown name or failed write stops the run with 1.
    // Files already written stay in place.
    for (int i = 2; i < argc; ++i) {
        const Art *found = nullptr;
        for (const Art &art : kArt)
            if (std::strcmp(art.name, argv[i]) == 0)
                found = &art;
        if (!found) {
            std::fprintf(stderr, "%s: no artwork named %s\n", argv[0], argv[i]);
            return 1;
        }
        if (!write_icon(argv[1], *found))
            return 1;
    }
    return 0;
}
