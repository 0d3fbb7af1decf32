// The passes of the price builder over a whole calendar of one fund, as wide
// as plat::vector_level() allows: sixteen days a step with AVX-512, else four
// (the compiler's own vectors).  Every day's result is that of the same IEEE
// step taken day by day, so the width never changes a price.
#pragma once

#include <cstdint>

// raw[i] := (first_price + delta[1] + ... + delta[i]) x scale for i from 1 to
// n-1, the count held as an integer.  True when every count from first_price
// on lies within -2^24 .. 2^24 - 1, where a float running count holds the
// same integers; false otherwise (raw is then to be built by that float walk).
bool exact_unit_prices(const int16_t* delta, int32_t first_price, int32_t n, float scale, float* raw);

// out[j] := in[j] x factor for j from 0 to count-1.
void scale_prices(float* out, const float* in, int32_t count, float factor);

// The first day i from 0 to n-2 whose price differs from the next day's (a
// not-a-number price differs from every price), or -1 when there is none.
int32_t first_price_change(const float* prices, int32_t n);
