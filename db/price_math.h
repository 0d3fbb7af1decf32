// Arithmetic shared by the price builder and the price-series reader, kept in
// one place so both round alike.
#pragma once

// The reinvestment factor after a cash distribution on a day with price raw:
// factor x raw / (raw + cash), left to right in 32-bit float.
inline float cash_factor(float factor, float raw, float cash) {
    float product = factor * raw;
    float total = raw + cash;
    return product / total;
}
