/*
 * Computes MD5 digests. MD5Init sets the state, MD5Update buffers input and runs MD5Transform on
 * each full 64-byte block, and MD5Final pads, appends the bit length and writes the state out.
 * Final wipes the context, so every new digest needs MD5Init again. Encode and Decode move between
 * words and bytes, low byte first.
 */
#include "MD5.h"

#include <array>
#include <cmath>
#include <cstring>

namespace ems
{

namespace
{

// Round constants: the integer part of 2^32 * |sin(i)| for i = 1..64.
const std::array<uint32_t, 64> &sine_table()
{
    static const std::array<uint32_t, 64> table = [] {
        std::array<uint32_t, 64> t{};
        for (int i = 0; i < 64; ++i)
            t[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
        return t;
    }();
    return table;
}

// Left-rotation amounts, four per round.
constexpr unsigned kShift[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline uint32_t rotl(uint32_t x, unsigned n)
{
    // n is always between 4 and 23 here, so neither shift reaches 32.
    return (x << n) | (x >> (32 - n));
}

// The auxiliary function of round r, and the word of the block its step i uses.
inline uint32_t aux(int r, uint32_t x, uint32_t y, uint32_t z)
{
    switch (r) {
    case 0:
        return (x & y) | (~x & z);
    case 1:
        return (x & z) | (y & ~z);
    case 2:
        return x ^ y ^ z;
    default:
        return y ^ (x | ~z);
    }
}

inline int word_index(int r, int i)
{
    switch (r) {
    case 0:
        return i;
    case 1:
        // Rounds 1 to 3 visit the 16 words in other orders; round 1 starts at word 1 and steps by
        // 5: 1, 6, 11, 0 and so on.
        return (1 + 5 * i) % 16;
    case 2:
        return (5 + 3 * i) % 16;
    default:
        return (7 * i) % 16;
    }
}

} // namespace

void MD5Init(MD5Context *context)
{
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5Update(MD5Context *context, const unsigned char *input, unsigned int length)
{
    // Bytes already buffered: the bit count in bytes, modulo 64. A count of 800 bits gives 100
    // bytes and leaves 36 buffered.
    unsigned int used = (context->count[0] >> 3) & 0x3f;
    const uint32_t bits = static_cast<uint32_t>(length) << 3;
    context->count[0] += bits;
    // A wrap of the low word carries into the high word, which also gets the bits lost from length
    // << 3.
    if (context->count[0] < bits)
        ++context->count[1];
    context->count[1] += static_cast<uint32_t>(length) >> 29;

    unsigned int i = 0;
    const unsigned int room = 64 - used;
    // With 60 bytes buffered and 200 new ones, 4 fill the buffer, three 64-byte blocks are hashed
    // straight from input, and the last 4 are buffered.
    if (length >= room) {
        memcpy(context->buffer + used, input, room);
        MD5Transform(context->state, context->buffer);
        for (i = room; i + 63 < length; i += 64)
            MD5Transform(context->state, input + i);
        used = 0;
    }
    memcpy(context->buffer + used, input + i, length - i);
}

void MD5Final(unsigned char digest[16], MD5Context *context)
{
    unsigned char bits[8];
    // The length is taken before padding, because MD5Update adds the padding to the count.
    Encode(bits, context->count, 8);
    // Pad with a one bit and zeros to 56 bytes modulo 64, then the length.
    static const unsigned char padding[64] = {0x80};
    const unsigned int used = (context->count[0] >> 3) & 0x3f;
    // Brings the buffered bytes to 56 modulo 64, which leaves room for the 8 length bytes: 10 used
    // gives 46, 60 used gives 60.
    const unsigned int pad = used < 56 ? 56 - used : 120 - used;
    MD5Update(context, padding, pad);
    MD5Update(context, bits, 8);
    Encode(digest, context->state, 16);
    memset(context, 0, sizeof *context);
}

void MD5Transform(uint32_t state[4], const unsigned char block[64])
{
    const std::array<uint32_t, 64> &t = sine_table();
    uint32_t x[16];
    Decode(x, block, 64);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; i < 16; ++i) {
            // Each step adds the round function of b, c and d, one block word and one table
            // constant to a, then rotates the sum; the four words then shift one place.
            const uint32_t sum = a + aux(r, b, c, d) + x[word_index(r, i)] + t[16 * r + i];
            const uint32_t next = b + rotl(sum, kShift[r][i % 4]);
            a = d;
            d = c;
            c = b;
            b = next;
        }
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    memset(x, 0, sizeof x);
}

void Encode(unsigned char *output, const uint32_t *input, unsigned int length)
{
    for (unsigned int i = 0; i < length; ++i)
        output[i] = static_cast<unsigned char>(input[i / 4] >> (8 * (i % 4)));
}

void Decode(uint32_t *output, const unsigned char *input, unsigned int length)
{
    // A trailing part of fewer than 4 bytes is ignored.
    for (unsigned int i = 0; i + 3 < length; i += 4)
        output[i / 4] = static_cast<uint32_t>(input[i]) | static_cast<uint32_t>(input[i + 1]) << 8 |
                        static_cast<uint32_t>(input[i + 2]) << 16 |
                        static_cast<uint32_t>(input[i + 3]) << 24;
}

} // namespace ems
