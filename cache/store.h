// What the combinations of one parameter sweep compute alike (a family read
// and loaded, its indicators, its rankings, a pair's funds), kept from one
// combination to the next.
//
// Every run still sees the files as they are when it starts: an entry records
// every file it was built from, and every file it looked for and did not
// find, and is dropped as soon as the program writes one of them or one of
// them is found changed when a combination starts (by its size, inode and
// change and modification times: a rewrite from outside that keeps the size
// within one tick of the file clock goes unseen).  Entries are keyed by all
// that feeds them (see cache/inputs.h); nothing outlives the sweep.
//
// What stays from one combination to the next is decided by the rule of
// cache/keeping.h, under one budget with the spare run blocks.  Everything
// the cache only keeps goes back when an allocation fails (give_back), and
// the sweep then keeps nothing more; nothing it does for itself makes a run
// fail: an allocation of its own that fails empties it for the rest of the
// sweep instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cache/ahead.h"
#include "cache/keeping.h"

namespace cache {

// What an entry holds; the store frees it when the entry is dropped.
class Entry {
public:
    virtual ~Entry() = default;
    // What it weighs in the keeping (see cache/keeping.h).
    virtual Weight weight() const = 0;
    // Asked when memory runs out while a run still holds the entry: frees
    // what the runs can go on without (a rank table: they rank for
    // themselves), without allocating, and returns whether it freed anything.
    // By default an entry holds only what its runs need.
    virtual bool give_back_held() { return false; }
};

// The key of an entry: a kind and the values that feed it, each field marked
// off so that no two different lists of values give the same key.
class Key {
public:
    explicit Key(const char* kind) : text_(kind) {}
    Key& add(const std::string& text);
    Key& add(int64_t number);
    Key& add(int32_t number) { return add(int64_t{number}); }
    Key& add(bool flag) { return add(int64_t{flag}); }
    Key& add(float number);  // by its bits
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

struct Sources;  // the files that entries were built from

// Records, while it lives, every file the program opens or looks for to read
// (and the table files in use), for the entries built meanwhile.  Outside a
// sweep it records nothing.
class Recording {
public:
    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Whether what was built meanwhile may be kept: the readers print their
    // every message after the error banner, so a building that printed no
    // banner printed nothing that a later combination would have to print.
    bool clean() const;

private:
    friend bool keep(const class Key&, std::shared_ptr<class Entry>, const Recording&, SettingSet);
    std::shared_ptr<Sources> sources_;
    uint64_t banners_ = 0;
};

// True while a sweep runs whose combinations may reuse.
bool active();

// The entry kept under key, or null.
std::shared_ptr<Entry> find(const Key& key);
template <typename T>
std::shared_ptr<T> find_as(const Key& key) {
    return std::dynamic_pointer_cast<T>(find(key));
}

// Keeps an entry built while the recording lived, when it is clean (else the
// entry is not kept); settings are those of its inputs that a sweep may
// write.  Nothing is kept outside a sweep.  True when kept.
bool keep(const Key& key, std::shared_ptr<Entry> entry, const Recording& built, SettingSet settings);
// Keeps an entry computed from the entry kept under from without reading any
// file: it hangs from it (it is dropped with it), and serves only where from
// serves and its own settings are as now.  Nothing is kept when from is not
// kept.
bool keep_derived(const Key& key, std::shared_ptr<Entry> entry, const Key& from, SettingSet settings);
// Whether an entry of that weight, to be kept under key, computed from the
// entry kept under from with its own settings as now, is worth making for
// the combinations after the current one: whether the rule would keep it,
// with what it hangs from, for the reads ahead of it.  False outside a sweep
// that knows what comes next, and for one made only for the cache that the
// program's own writes took before any run found it: the sweep would take the
// next one the same way.
bool worth_making(const Key& key, const Weight& weight, const Key& from, SettingSet settings);

// What the runs of the sweep so far did for themselves that an entry could
// spare the runs after them, counted as they did it: its cost (in the
// nanoseconds of keeping.h's weights) over the units it was done for (say
// member-days ranked).  Noted under a key of the caller's; nothing is noted
// outside a sweep, and nothing outlives it.
void note_work(const Key& key, double cost, double units);
// The cost a unit of the work noted under key, or a negative number when no
// run has noted any.
double work_rate(const Key& key);

// The sweep's store is open while a Sweep lives (run_iterations holds one for
// a whole sweep); it is emptied when the Sweep goes, on every path.  Without
// an Ahead, every entry counts as read by the next combination.
class Sweep {
public:
    explicit Sweep(const Ahead* ahead = nullptr);
    ~Sweep();
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;
};

// Before each combination: drops every entry one of whose files is not as it
// was when the entry was built, then what the rule does not keep; the spare
// run blocks keep what the budget leaves.
void begin_combination();

// Gives back everything the cache only keeps (the entries no run holds, what
// the entries runs hold can go without, the spare run blocks), without
// allocating; true when anything was freed.  The memory handler asks for it
// before an allocation fails; within a sweep, the rest of the sweep then
// keeps nothing more, so that its runs take no more memory than without the
// cache.
bool give_back();

// The number of entries kept and the bytes they hold (for tests).
size_t entry_count();
size_t held_bytes();
// Whether sweeps may reuse at all: on unless a test switches it off, to
// compare the output of sweeps that reuse with that of sweeps that do not.
void set_allowed(bool allowed);

}  // namespace cache
