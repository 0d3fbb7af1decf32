// What feeds a computation that the cache may keep, written down once.  An
// inputs type lists each of its fields in one static member function
//
//     template <class Visit>
//     static constexpr void each(Visit&& visit);
//
// that calls visit(&In::field, setting, read) for every field in turn: the
// field, the setting a sweep writes it from (a field of the settings the
// sweep can write, or NOT_SWEPT) and how it is read from the places it comes
// from.  From that one list come the reading of the fields (read_inputs), the
// key of what is kept (add_inputs), the settings a sweep must leave alone for
// it to serve (input_fields), and the check that no field is left out
// (listed_bytes: the fields stand in an order that leaves no padding, so the
// bytes the list names are the type's size).  The code that computes takes
// the inputs type, not the settings record, so that whatever it starts to
// read must first join the list.
#pragma once

#include <cstddef>

#include "cache/ahead.h"
#include "cache/sweep_cache.h"

namespace cache {

namespace inputs_detail {
template <class In, class T>
constexpr size_t member_bytes(T In::*) {
    return sizeof(T);
}
}  // namespace inputs_detail

template <class In, class... From>
void read_inputs(In& in, const From&... from) {
    In::each([&](auto member, int, auto read) { in.*member = read(from...); });
}

template <class In>
Key& add_inputs(Key& key, const In& in) {
    In::each([&](auto member, int, auto) { key.add(in.*member); });
    return key;
}

template <class In>
constexpr SettingSet input_fields() {
    SettingSet fields;
    In::each([&](auto, int field, auto) { fields.add(field); });
    return fields;
}

template <class In>
constexpr size_t listed_bytes() {
    size_t bytes = 0;
    In::each([&](auto member, int, auto) { bytes += inputs_detail::member_bytes(member); });
    return bytes;
}

}  // namespace cache
