/*
 * Computes the SHA-256 digest of a text as 64 lower-case hexadecimal digits. sha256_hex gathers
 * the bytes into 64-byte blocks and hands each full one to compress, which folds it into eight
 * words of state; the padding and the length then fill the last one or two blocks. The state
 * carries over from block to block, so they must be compressed in order.
 */
#include "digest.hpp"

#include <array>
#include <bit>
#include <cstdint>

namespace longwave::sweep {
namespace {

// Fixed by the SHA-256 standard; with any other value the digests would no longer match those
// already stored.
constexpr std::array<std::uint32_t, 64> round_constants{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

using block = std::array<unsigned char, 64>;

void compress(std::array<std::uint32_t, 8>& h, const block& b) {
    std::array<std::uint32_t, 64> w{};
    // The words are put together byte by byte, highest first, so the digest does not depend on the
    // machine's byte order.
    for (std::size_t t = 0; t < 16; ++t)
        w[t] = std::uint32_t{b[4 * t]} << 24 | std::uint32_t{b[4 * t + 1]} << 16 | std::uint32_t{b[4 * t + 2]} << 8 |
               std::uint32_t{b[4 * t + 3]};
    for (std::size_t t = 16; t < 64; ++t) {
        const std::uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    // The rounds work on a copy, because the old state is added back at the end.
    std::array<std::uint32_t, 8> v = h;
    for (std::size_t t = 0; t < 64; ++t) {
        const std::uint32_t S1 = std::rotr(v[4], 6) ^ std::rotr(v[4], 11) ^ std::rotr(v[4], 25);
        const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
        const std::uint32_t t1 = v[7] + S1 + choice + round_constants[t] + w[t];
        const std::uint32_t S0 = std::rotr(v[0], 2) ^ std::rotr(v[0], 13) ^ std::rotr(v[0], 22);
        const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        const std::uint32_t t2 = S0 + majority;
        // The shift runs from the last word down so that each takes its neighbour's old value; t1
        // and t2 are computed before it for the same reason.
        v[7] = v[6];
        v[6] = v[5];
        v[5] = v[4];
        v[4] = v[3] + t1;
        v[3] = v[2];
        v[2] = v[1];
        v[1] = v[0];
        v[0] = t1 + t2;
    }
    for (std::size_t i = 0; i < 8; ++i) h[i] += v[i];
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    std::array<std::uint32_t, 8> h{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    block b{};
    std::size_t filled = 0;
    for (const char c : bytes) {
        b[filled++] = static_cast<unsigned char>(c);
        if (filled == 64) {
            compress(h, b);
            filled = 0;
        }
    }
    // The padding: a one bit, zeros, and the length in bits in the last 8 bytes.
    b[filled++] = 0x80;
    // More than 56 bytes leave no room for the length, which then goes into a further block. A
    // text of 55 bytes fills 56 with the 0x80 and fits in one block; 56 bytes need two.
    if (filled > 56) {
        while (filled < 64) b[filled++] = 0;
        compress(h, b);
        filled = 0;
    }
    while (filled < 56) b[filled++] = 0;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8u;
    for (int i = 7; i >= 0; --i) b[filled++] = static_cast<unsigned char>(bits >> (8 * i));
    compress(h, b);

    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (const std::uint32_t word : h)
        for (int shift = 28; shift >= 0; shift -= 4) out += hex[(word >> shift) & 15u];
    return out;
}

}  // namespace longwave::sweep
