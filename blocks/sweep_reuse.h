// What the combinations of one parameter sweep compute alike (a family read
// and loaded, its indicators, its rankings), kept from one combination to the
// next.  Every run still sees the files as they are when it starts: an entry
// records every file it was built from, and every file it looked for and did
// not find, and is dropped as soon as the program writes one of them or one of
// them is found changed when a combination starts (by its size, inode and
// change and modification times: a rewrite from outside that keeps the size
// within one tick of the file clock goes unseen).  Entries are keyed by all
// that feeds them; nothing outlives the sweep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sweep_reuse {

// What an entry holds; the store frees it when the entry is dropped.
class Entry {
public:
    virtual ~Entry() = default;
    // The memory it holds, for the store's bound on what it keeps.
    virtual size_t held_bytes() const = 0;
};

// The key of an entry: a kind and the values that feed it, each field marked
// off so that no two different lists of values give the same key.
class Key {
public:
    explicit Key(const char* kind) : text_(kind) {}
    Key& add(const std::string& text);
    Key& add(int64_t number);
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
    friend bool keep(const Key&, std::shared_ptr<Entry>, const Recording&);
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
// entry is not kept).  Nothing is kept outside a sweep.  True when kept.
bool keep(const Key& key, std::shared_ptr<Entry> entry, const Recording& built);
// Keeps an entry computed from the entry kept under from without reading any
// file: it is dropped with it.  Nothing is kept when from is not kept.
bool keep_derived(const Key& key, std::shared_ptr<Entry> entry, const Key& from);
// Drops the entry kept under key and those derived from it, so that their
// memory serves what is built next.
void drop(const Key& key);

// The sweep's store is open while a Sweep lives (run_iterations holds one for
// a whole sweep); it is emptied when the Sweep goes, on every path.
class Sweep {
public:
    Sweep();
    ~Sweep();
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;
};

// Before each combination: drops every entry one of whose files is not as it
// was when the entry was built.
void begin_combination();

// Where the sweep stands, for judging what is worth keeping: each level (0
// the outermost) writes one setting, given by its place in the settings
// record, and runs through count values, of which the current combination
// has number at (from 0).  The sweep sets a level when the level starts and
// its place before each of its values.
void set_level(size_t level, const void* setting, int64_t count);
void set_level_at(size_t level, int64_t at);
// How many of the sweep's combinations from the current one on, this one
// included, find every one of the given settings as it is now (the settings
// no level writes stay as they are); 1 outside a sweep.
int64_t uses_ahead(const std::vector<const void*>& settings);

// The number of entries kept (for tests).
size_t entry_count();
// Whether sweeps may reuse at all: on unless a test switches it off, to
// compare the output of sweeps that reuse with that of sweeps that do not.
void set_allowed(bool allowed);

}  // namespace sweep_reuse
