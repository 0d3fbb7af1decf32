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
// that feeds them (see reuse_inputs.h); nothing outlives the sweep.
//
// What is kept is bounded by the memory the entries really hold: beyond the
// entries that the combination about to run reads, the store keeps those that
// later combinations read soonest, up to STORE_BOUND bytes, and lets the
// others go.  Everything it only keeps goes back when an allocation fails
// (plat::give_back_kept_memory), and nothing it does for itself makes a run
// fail: an allocation of its own that fails empties the store for the rest of
// the sweep instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sweep_reuse {

// What kept entries other than those the next combination reads may hold
// together, in bytes.
constexpr size_t STORE_BOUND = size_t{48} << 20;

// What an entry holds; the store frees it when the entry is dropped.
class Entry {
public:
    virtual ~Entry() = default;
    // The memory it really holds: the whole blocks behind its arrays.
    virtual size_t held_bytes() const = 0;
    // How many later reads repay keeping it through combinations that do not
    // read it: the runs in between take fresh memory in place of what it
    // holds, which costs about as much as building it again when the
    // building only computes (1: one read repays it).
    virtual int64_t reads_to_repay() const { return 1; }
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

// The settings an entry's inputs are read from (their places in the block's
// record): a sweep that writes one of them gives a combination that the
// entry cannot serve.
using Settings = std::vector<const void*>;

// Where the running sweep stands and what comes after: the sweep that opens
// the store tells it through this.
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
    // How many combinations after the one running come before the first,
    // from that one on, that finds every one of the settings as it was at
    // `at`: 0 when the one running does, -1 when none does.
    virtual int64_t next_use(const Place& at, const Settings& settings) const = 0;
    // How many of the combinations from the one running on, this one
    // included, find every one of the settings as it was at `at`.
    virtual int64_t uses_from(const Place& at, const Settings& settings) const = 0;
    // Whether the combination after the one running finds every one of the
    // settings as it is now.
    virtual bool read_next(const Settings& settings) const = 0;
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
    friend bool keep(const class Key&, std::shared_ptr<class Entry>, const Recording&, const Settings&);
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
// entry is not kept); settings are those its inputs are read from.  Nothing
// is kept outside a sweep.  True when kept.
bool keep(const Key& key, std::shared_ptr<Entry> entry, const Recording& built, const Settings& settings);
// Keeps an entry computed from the entry kept under from without reading any
// file: it is dropped with it, and serves only where from serves and its own
// settings are as now.  Nothing is kept when from is not kept.
bool keep_derived(const Key& key, std::shared_ptr<Entry> entry, const Key& from, const Settings& settings);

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
// was when the entry was built, and every entry that no combination from this
// one on reads; of those that only a later combination reads, keeps those
// read often enough to repay their keeping, the soonest read first, within
// STORE_BOUND.
void begin_combination();

// How many of the sweep's combinations from the current one on, this one
// included, find every one of the given settings as it is now; 1 outside a
// sweep.
int64_t uses_ahead(const Settings& settings);

// Whether the combination after the current one finds every one of the
// given settings as it is now (so that what is built for them now stays,
// whatever the bound); false outside a sweep.
bool read_next(const Settings& settings);

// The number of entries kept and the bytes they hold (for tests).
size_t entry_count();
size_t held_bytes();
// Whether sweeps may reuse at all: on unless a test switches it off, to
// compare the output of sweeps that reuse with that of sweeps that do not.
void set_allowed(bool allowed);

}  // namespace sweep_reuse
