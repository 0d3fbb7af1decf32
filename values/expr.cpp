/*
 * Builds, copies and names values of the script language. New values take their day span from the
 * fund database's working day count, and text fields are stored cut to their fixed buffers. The
 * two description helpers join the script file name with the local date. Each builder returns an
 * owning ExprPtr, and free_expr deletes one that is held through a raw pointer.
 */
#include "values/expr.h"

#include <cstdio>
#include <cstring>

// Values stand below the database files that read and write them; this
// include reaches up for the two things a value takes from above: the working
// day count that a new Vector or Signal spans, and the script file name that
// the default descriptions quote.
#include "db/fund_database.h"
#include "platform/platform.h"

namespace {

// Copies at most N - 1 bytes and always ends with a terminator: a 50-character name in the 41-byte
// name buffer keeps its first 40.
template <size_t N>
void copy_cut(char (&out)[N], const std::string& text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A zero or negative ndays gives 0, so the assign calls below never receive a negative count
// converted to a huge size.
size_t day_count() { return fund_db.ndays > 0 ? static_cast<size_t>(fund_db.ndays) : 0; }

}  // namespace

void EXPR::set_name(const std::string& text) { copy_cut(name, text); }
void EXPR::set_description(const std::string& text) { copy_cut(description, text); }

ExprPtr new_expr(int32_t type) {
    ExprPtr e = std::make_unique<EXPR>();
    e->type = type;
    switch (type) {
        case SCALAR:
            e->value = MISSING_VALUE;
            break;
        case VECTOR:
            e->values.assign(day_count(), 0.0f);
            // A first_day equal to ndays marks a vector that has no data days yet.
            e->first_day = fund_db.ndays;
            break;
        case SIGNAL:
            e->normalized = 0;
            // With no flags set, the state walk stays at none on every day.
            e->buy.assign(day_count(), 0);
            e->sell.assign(day_count(), 0);
            break;
        default:
            break;
    }
    return e;
}

ExprPtr new_name_expr(const std::string& identifier) {
    ExprPtr e = new_expr(NAME);
    e->set_name(identifier);
    return e;
}

ExprPtr new_scalar_expr(float number) {
    ExprPtr e = new_expr(SCALAR);
    e->value = number;
    return e;
}

// Unlike new_expr, this keeps the name and description; it reads only the vector fields, so the
// copy is a Vector whatever the source's type.
ExprPtr copy_vector_expr(const EXPR& vector) {
    ExprPtr e = std::make_unique<EXPR>();
    e->type = VECTOR;
    e->first_day = vector.first_day;
    e->values = vector.values;
    std::memcpy(e->name, vector.name, sizeof e->name);
    std::memcpy(e->description, vector.description, sizeof e->description);
    return e;
}

ExprPtr new_family_like(const EXPR& family) {
    ExprPtr e = std::make_unique<EXPR>();
    e->type = family.type;
    e->family_id = family.family_id;
    // The member slots hold empty pointers, one per source member, for the caller to fill.
    e->members.resize(family.members.size());
    return e;
}

const char* type_name(int32_t type) {
    static const char* const names[] = {"Scalar", "Scalar Family", "Vector", "Vector Family",
                                        "Signal", "Signal Family", "String"};
    // Seven names cover 0 to STRING, so NAME and any value outside that range give Unknown.
    return type >= 0 && type <= STRING ? names[type] : "Unknown";
}

void free_expr(EXPR* value) { delete value; }

std::string format_default_description() {
    // A null script file name leaves an empty gap between the words.
    return std::string("Ostrel ") + (script_file_name ? script_file_name : "") + " " + plat::local_date_time_text();
}

std::string format_dated_description() {
    int month, day, year;
    plat::local_date(month, day, year);
    char date[32];
    // The month and day are padded to two digits and the year to four.
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", month, day, year);
    return std::string("Ostrel ") + (script_file_name ? script_file_name : "") + " " + date;
}
