// The passes of the value rankings over a day's rank codes (one signed number
// a member whose ascending order is the ranking order), as wide as the
// processor allows: how many codes lie below one, the next code above or below
// one, and the codes of a day's row of values.  They take eight codes a step
// with AVX-512 (next_below four), four with AVX2, one at a time otherwise
// (plat::vector_level()); the answers are the same at every width.
#pragma once

#include <cstdint>
#include <cstring>

// The ranking order of a key and its member as a signed number: smaller comes
// first (greatest key first, not-a-number last, -0 as 0, then member order).
inline int64_t signed_rank_code(float key, int32_t member) {
    uint32_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    bits = key == 0.0f ? 0u : bits;
    uint32_t mask = static_cast<uint32_t>(-static_cast<int32_t>(bits >> 31)) | 0x80000000u;
    uint32_t high = key != key ? 0xFFFFFFFFu : ~(bits ^ mask);
    return static_cast<int64_t>((static_cast<uint64_t>(high ^ 0x80000000u) << 32) | static_cast<uint32_t>(member));
}

// The number of codes below x.
int32_t count_below(const int64_t* c, int32_t n, int64_t x);
// The least code above x (INT64_MAX when none is), the greatest below x
// (INT64_MIN when none is).
int64_t next_above(const int64_t* c, int32_t n, int64_t x);
int64_t next_below(const int64_t* c, int32_t n, int64_t x);

// out[m] := signed_rank_code of key[m], or of FILL_VALUE when first[m] >= date,
// for the n members of a day's row, sixteen a step; false (nothing written)
// below AVX-512.
bool day_row_codes(const float* key, const int32_t* first, int32_t n, int32_t date, int64_t* out);
