// Where a running parameter sweep stands and what comes after, as the cache
// of what its combinations compute alike sees it.
//
// A sweep writes a few settings of the block's record, one per level; an
// entry of the cache names the settings it was computed from by their field
// (SettingSet), so that the sweep can tell which combinations ahead find them
// as they were when it was computed, and so read the entry.
#pragma once

#include <cstdint>

namespace cache {

// Fields a sweep may write, one bit per field; a field is a number below
// MAX_FIELDS (the settings that can be swept, IterField in
// blocks/block_settings.h).
class SettingSet {
public:
    static constexpr int MAX_FIELDS = 32;

    constexpr SettingSet() = default;
    // A field below 0 (NOT_SWEPT) adds nothing.
    constexpr SettingSet& add(int field) {
        if (field >= 0 && field < MAX_FIELDS) bits_ |= uint32_t{1} << field;
        return *this;
    }
    constexpr SettingSet& add(SettingSet other) {
        bits_ |= other.bits_;
        return *this;
    }
    constexpr bool has(int field) const { return field >= 0 && field < MAX_FIELDS && (bits_ >> field & 1u) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr bool operator==(const SettingSet&) const = default;

private:
    uint32_t bits_ = 0;
};

// The field of an input that no sweep writes.
constexpr int NOT_SWEPT = -1;

// The sweep that owns the cache tells it through this where it stands.
class Ahead {
public:
    // The levels a sweep may have.
    static constexpr int MAX_LEVELS = 10;
    // The value number of every level of the sweep, the outermost first.
    struct Place {
        int64_t at[MAX_LEVELS] = {};
        int count = 0;
    };
    // The combinations, from the one running (or about to run) on, that find
    // some settings as they were at an earlier place, and so read what was
    // computed there from them.  They come in stretches of consecutive
    // combinations; between two stretches the entry is either kept or made
    // again.
    struct Reads {
        int64_t next = -1;         // combinations before the first of them: 0 when this one reads, -1 when none does
        int64_t combinations = 0;  // how many there are
        int64_t stretches = 0;     // in how many stretches
        int64_t first = 0;         // how many of them the first stretch holds
    };
    virtual ~Ahead() = default;
    // The combination running, or about to run.
    virtual Place place() const = 0;
    virtual Reads reads(const Place& at, SettingSet settings) const = 0;
};

}  // namespace cache
