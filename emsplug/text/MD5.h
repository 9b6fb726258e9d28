#pragma once
// MD5 message digest (RFC 1321) for the on-arrival score cache.

#include <cstdint>

namespace ems
{

struct MD5Context {
    uint32_t state[4];        // A, B, C, D
    uint32_t count[2];        // message length in bits, low word first
    unsigned char buffer[64]; // the block being filled
};

void MD5Init(MD5Context *context);
void MD5Update(MD5Context *context, const unsigned char *input, unsigned int length);
// Writes the 16-byte digest and clears the whole context.
void MD5Final(unsigned char digest[16], MD5Context *context);

void MD5Transform(uint32_t state[4], const unsigned char block[64]);
// Words to bytes and back, least significant byte first on every processor.
void Encode(unsigned char *output, const uint32_t *input, unsigned int length);
void Decode(uint32_t *output, const unsigned char *input, unsigned int length);

} // namespace ems
