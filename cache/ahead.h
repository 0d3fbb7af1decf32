// Where a running parameter sweep stands and what comes after, as the cache
// of what its combinations compute alike sees it.
//
// A sweep writes a few settings of the block's record, one per level; an
// entry of the cache names the settings it was computed from by their field
// (SettingSet), so that the sweep can tell which combinations ahead find them
// as they were when it was computed.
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

// The sweep that opens the cache tells it through this where it stands.
class Ahead {
public:
    // The levels a sweep may have.
    static constexpr int MAX_LEVELS = 10;
    // The value number of every level of the sweep, the outermost first.
    struct Place {
        int64_t at[MAX_LEVELS] = {};
        int count = 0;
    };
    virtual ~Ahead() = default;
    // The combination running, or about to run.
    virtual Place place() const = 0;
    // The combination after p into next; false when p is the last.
    virtual bool next(const Place& p, Place& next) const = 0;
    // How many combinations, from `from` on, come before the first that
    // finds every one of the settings as it was at `at`: 0 when `from`
    // does, -1 when none does.
    virtual int64_t next_use(const Place& from, const Place& at, SettingSet settings) const = 0;
    // How many of the combinations from `from` on, `from` included, find
    // every one of the settings as it was at `at`.
    virtual int64_t uses_from(const Place& from, const Place& at, SettingSet settings) const = 0;
};

}  // namespace cache
