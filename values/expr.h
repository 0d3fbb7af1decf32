// The script language's one value type: scalars, vectors, signals, families
// of these, and the transient string and name kinds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum ExprType : int32_t {
    SCALAR = 0,
    SCALAR_FAMILY = 1,
    VECTOR = 2,
    VECTOR_FAMILY = 3,
    SIGNAL = 4,
    SIGNAL_FAMILY = 5,
    STRING = 6,
    NAME = 7,
};

constexpr int EXPR_NAME_MAX = 40;
constexpr int EXPR_DESCRIPTION_MAX = 31;

// -9.91e37 (0xFE951BEE) marks a missing number; -9.9e37 (0xFE94F56A) fills.
constexpr float MISSING_VALUE = -9.91e37f;
constexpr float FILL_VALUE = -9.9e37f;

struct EXPR;
using ExprPtr = std::unique_ptr<EXPR>;

struct EXPR {
    int32_t type = SCALAR;
    char name[EXPR_NAME_MAX + 1] = {};
    char description[EXPR_DESCRIPTION_MAX + 1] = {};

    // First slot, by type.
    float value = MISSING_VALUE;  // Scalar
    int32_t first_day = 0;        // Vector: first day with data; ndays when none
    int32_t normalized = 0;       // Signal
    int32_t family_id = 0;        // the three family types

    std::vector<float> values;                  // Vector: ndays items
    std::vector<uint8_t> buy, sell;             // Signal: ndays items each
    std::vector<ExprPtr> members;               // families: the members, in order

    int32_t count() const { return static_cast<int32_t>(members.size()); }
    bool is_family() const { return type == SCALAR_FAMILY || type == VECTOR_FAMILY || type == SIGNAL_FAMILY; }

    // Name and description are cut to their limits, never overrun.
    void set_name(const std::string& text);
    void set_description(const std::string& text);
};

ExprPtr new_expr(int32_t type);
ExprPtr new_name_expr(const std::string& identifier);
ExprPtr new_scalar_expr(float number);
ExprPtr copy_vector_expr(const EXPR& vector);
ExprPtr new_family_like(const EXPR& family);
const char* type_name(int32_t type);
// Releases a value the caller owns through a raw pointer (the parser's stack).
void free_expr(EXPR* value);

// "Ostrel <script> <local date and time>" for signal and family files.
std::string format_default_description();
// "Ostrel <script> mm/dd/yyyy" for price-series files.
std::string format_dated_description();
