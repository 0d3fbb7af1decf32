// What the combinations of one parameter sweep compute alike (a family read
// and loaded, its indicators, its rank tables, a pair's funds), kept from one
// combination to the next by a cache that the sweep owns and hands down to
// its runs.
//
// The design: an entry is keyed by all that feeds it (inputs.h) and stands
// only while the files it was built from stand.  An entry a run holds (its
// std::shared_ptr) is pinned: nothing frees it while the run reads it.  At
// each combination boundary what the next combination reads stays, as the
// memory its run would take anyway; of the rest, the entries the sweep reads
// again soonest stay (the sweep knows its own future: ahead.h), within a
// budget as large as the memory the sweep's runs hold (of it, what the runs
// take anyway holds at most a share when kept for later), and only those
// that enough combinations ahead read (Worth: counted, as each kind of entry
// needs); one that stayed so stays for the reads left, as the runs in between
// have taken their memory in its place.  What only the cache makes (a rank
// table, made when enough combinations ahead rank alike and it can stay for
// them) is charged to the budget from the moment it is made; spare blocks
// beyond what the runs may take again (spares.h) share the budget too.  When
// an allocation fails, everything no run holds goes back to the system, and
// the rest of the sweep keeps nothing more.  The limits stand in Policy; no
// decision depends on time, page sizes or anything else the machine gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cache/ahead.h"
#include "cache/spares.h"
#include "platform/platform.h"
#include "platform/system_memory.h"

namespace cache {

// The limits of the cache.
struct Policy {
    // Whether entries are kept at all (ostrel_noreuse: never; the spares
    // still serve the runs).
    bool keep = true;
    // What may be kept beyond the entries the next combination reads: the
    // larger of least_budget and run_memory_percent of the most memory the
    // sweep's runs held at once (their blocks, or the entries they read where
    // those hold more).
    size_t least_budget = size_t{48} << 20;
    int64_t run_memory_percent = 100;
    // Of the budget, what the runs take anyway (a family and its vectors)
    // may hold at most this share when kept for later, or least_budget where
    // that is more: the runs in between take as much fresh memory in its
    // place, so that it adds to the peak as much as it holds, and it saves
    // less than a rank table.
    int64_t kept_run_percent = 50;
    // A family's vectors stay past a combination that does not read them
    // only when the sweep would make them again at least this many times
    // (in as many stretches of combinations): the runs in between take
    // fresh memory in their place, which a remake or two does not repay.
    int64_t vector_stretches = 8;
    // A family's vectors that hold less than this stay past a combination
    // that does not read them only for a rank table hanging from them: made
    // again from prices the processor's caches still hold, into a block they
    // still hold, they cost less than the fresh memory that the runs in
    // between would take in their place.
    size_t least_vector_bytes = size_t{4} << 20;
    // A rank table is made when at least this many combinations ahead (this
    // one included) read it: for a ranking read on demand (by value, a few
    // positions a day), and for one that sorts the family every day.
    int64_t on_demand_table_reads = 32;
    int64_t sorted_table_reads = 3;
    // Address space that must be free beside a new rank table, for the rest
    // of the run.
    size_t room_after_table = size_t{8} << 20;
};

// What an entry holds; the cache frees it when the entry goes and no run
// holds it.
class Entry {
public:
    virtual ~Entry() = default;
    // The memory it holds: the whole blocks behind it.
    virtual size_t bytes() const = 0;
    // Made only to save time: no run without the cache holds its memory.
    virtual bool cache_only() const { return false; }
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

// What the sweep must read of an entry ahead for it to stay past a
// combination that does not read it: combinations, and stretches of them
// (between two stretches it would be made again).  Once it stayed so, it
// stays for every read left.
struct Worth {
    int64_t reads = 1;
    int64_t stretches = 1;
    // Kept for later only for what hangs from it.
    static constexpr Worth never() { return Worth{INT64_MAX, INT64_MAX}; }
};

class SweepCache;
struct Sources;  // the files that entries were built from

// Records, while it lives, every file the program opens or looks for to read
// (and the table files in use), for what is built meanwhile.  Without a
// cache that keeps, it records nothing.
class Recording {
public:
    explicit Recording(SweepCache* cache);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Whether what was built meanwhile may be kept: the readers print their
    // every message after the error banner, so a building that printed no
    // banner printed nothing that a later combination would have to print.
    bool clean() const;

private:
    friend class SweepCache;
    SweepCache* cache_ = nullptr;
    std::shared_ptr<Sources> sources_;
    uint64_t banners_ = 0;
};

class SweepCache : public plat::MemoryKeeper {
public:
    // Without an Ahead every entry counts as read by the next combination,
    // and no rank table is made.  One cache watches the program's files at a
    // time.
    explicit SweepCache(const Policy& policy = Policy{}, const Ahead* ahead = nullptr);
    ~SweepCache();
    SweepCache(const SweepCache&) = delete;
    SweepCache& operator=(const SweepCache&) = delete;

    // Whether entries may be kept now.
    bool keeping() const { return keeping_; }
    const Policy& policy() const { return policy_; }
    // The sweep's spare run blocks, for the runs' buffers.
    Spares* spares() { return &spares_; }

    // The entry kept under key, or null; pinned while the caller holds it.
    std::shared_ptr<Entry> find(const Key& key);
    template <typename T>
    std::shared_ptr<T> find_as(const Key& key) {
        return std::dynamic_pointer_cast<T>(find(key));
    }
    // Keeps an entry built while the recording lived, when it is clean;
    // settings are those of its inputs that a sweep may write.  True when
    // kept.
    bool keep(const Key& key, std::shared_ptr<Entry> entry, const Recording& built, SettingSet settings,
              Worth worth = {});
    // Keeps an entry computed from the entry kept under from without reading
    // any file: it hangs from it (it goes with it), and serves only where
    // from serves and its own settings are as now.  Nothing is kept when
    // from is not kept.
    bool keep_derived(const Key& key, std::shared_ptr<Entry> entry, const Key& from, SettingSet settings,
                      Worth worth = {});

    // Whether a cache-only entry of bytes, to hang from the entry kept under
    // from with its own settings as now, should be made now: at least
    // reads_needed combinations ahead read it (those after its first stretch
    // only when it can stay for them, with what it hangs from, within the
    // budget beside what is kept for later already), the budget has room for
    // it (made, where needed, by letting what is kept for later go, the
    // latest read first), the address space too, and the program has written
    // none of the files under it in this sweep (the sweep would take it the
    // same way again).
    bool room_to_make(const Key& from, SettingSet settings, size_t bytes, int64_t reads_needed);

    // Before each combination: drops every entry one of whose files is not
    // as it was when the entry was built, then what the keeping does not
    // keep; surplus spares keep what the budget leaves.
    void begin_combination();

    // Gives back everything no run holds (entries and spares), without
    // allocating; from then on the sweep keeps nothing more.  True when
    // anything was freed.
    bool give_back_memory() override;

    // What it holds (for tests): whether an entry is kept under key (without
    // reading it), the entries, their bytes, the bytes charged to the
    // budget, and the budget.
    bool contains(const Key& key) const { return slots_.count(key.text()) != 0; }
    size_t entry_count() const { return slots_.size(); }
    size_t held_bytes() const { return held_; }
    size_t charged_bytes() const { return charged_; }
    size_t budget() const;
    // What of it run memory kept for later may hold.
    size_t run_budget() const;

private:
    friend class Recording;

    struct Slot {
        std::shared_ptr<Entry> entry;
        std::shared_ptr<Sources> sources;
        std::string from;     // the key of the entry it hangs from, or empty
        int depth = 0;        // hangings from an entry built from files
        SettingSet settings;  // its own and those of what it hangs from
        Worth worth;
        Ahead::Place place;   // where it was made or last read
        size_t bytes = 0;
        bool charged = false;  // counted against the budget
        // It stayed past a combination that did not read it: the runs took
        // fresh memory in its place once, and it stays for the reads left.
        bool paid = false;
    };
    using Slots = std::unordered_map<std::string, Slot>;

    // Changing what it holds: giving back leaves the entries alone meanwhile.
    struct Busy {
        explicit Busy(SweepCache& c) : cache(c) { ++cache.busy_; }
        ~Busy() { --cache.busy_; }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
        SweepCache& cache;
    };

    bool put(const std::string& key, std::shared_ptr<Entry> entry, std::shared_ptr<Sources> sources,
             const std::string& from, int depth, SettingSet settings, Worth worth);
    void set_charged(Slot& slot, bool charged);
    void erase(Slots::iterator it);
    // The entry under key and every entry hanging from it.
    void drop_tree(const std::string& key);
    // Whether the entry under key, or one hanging from it, is held by a run.
    bool pinned_tree(const std::string& key) const;
    // Frees every entry and what the cache noted, and keeps nothing more
    // in this sweep.
    void stop_keeping();
    void keep_within_budget();
    // Whether the reads ahead of an entry the next combination does not read
    // keep it.
    static bool worth(const Slot& slot, const Ahead::Reads& reads);
    // The bytes of the entry under key and of everything it hangs from.
    size_t bytes_with_parents(const std::string& key) const;
    Ahead::Place place() const;
    void note_entries_read();
    // Trims the surplus spares to what the budget leaves beside the charged.
    void trim_spares_to_budget();

    void note_opened(const std::string& logical, const std::string& host, const plat::FileIdentity& file);
    void note_written(const std::string& host);

    Policy policy_;
    const Ahead* ahead_ = nullptr;
    Spares spares_;  // before the entries: their blocks go back to it
    Slots slots_;
    size_t held_ = 0, charged_ = 0;
    size_t kept_run_ = 0;  // of it, the run memory kept for later
    size_t entries_read_peak_ = 0;  // the most the uncharged entries (the runs') held at once
    // The files the program wrote in this sweep (their host paths upper-cased).
    std::unordered_set<std::string> written_;
    std::vector<Sources*> recording_;  // the Recordings alive
    int busy_ = 0;
    bool keeping_ = true;
};

}  // namespace cache
