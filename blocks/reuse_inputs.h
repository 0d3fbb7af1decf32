// What feeds a computation that a sweep may keep, written down once.  An
// inputs type names each of its fields beside the place it is read from, in
// one static member function
//
//     template <class In, class Visit>
//     static constexpr void each(In& in, <the places read from>, Visit&& visit)
//
// that calls visit(field, place) for every field in turn.  From that one list
// come the reading of the fields (read_inputs), the key of what is kept
// (add_inputs), the settings a sweep must leave alone for it to serve
// (input_settings), and the check that no field is left out of the list
// (listed_bytes: the fields stand in an order that leaves no padding, so the
// bytes the list names are the type's size).  The code that computes takes
// the inputs type, not the settings record, so that whatever it starts to
// read must first join the list.
#pragma once

#include <cstddef>

#include "blocks/sweep_reuse.h"

namespace sweep_reuse {

template <class In, class... From>
void read_inputs(In& in, const From&... from) {
    In::each(in, from..., [](auto& field, const auto& place) { field = place; });
}

template <class In, class... From>
Key& add_inputs(Key& key, const In& in, const From&... from) {
    In::each(in, from..., [&](const auto& field, const auto&) { key.add(field); });
    return key;
}

template <class In, class... From>
Settings input_settings(const From&... from) {
    Settings settings;
    In scratch{};
    In::each(scratch, from..., [&](auto&, const auto& place) { settings.push_back(&place); });
    return settings;
}

template <class In, class... From>
constexpr size_t listed_bytes(const From&... from) {
    In in{};
    size_t bytes = 0;
    In::each(in, from..., [&](auto& field, const auto&) { bytes += sizeof(field); });
    return bytes;
}

}  // namespace sweep_reuse
