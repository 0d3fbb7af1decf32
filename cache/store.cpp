#include "cache/store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cache/run_buffer.h"
#include "db/fund_database.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/system_memory.h"
#include "platform/text_case.h"

namespace cache {

// One file as an entry's building found it.
struct SourceFile {
    std::string logical;
    std::string host;
    plat::FileIdentity file;
};

struct Sources {
    std::vector<SourceFile> files;
    bool written = false;  // the program wrote one of them since (or the store gave up)
};

namespace {

struct Slot {
    std::shared_ptr<Entry> entry;
    std::shared_ptr<Sources> sources;
    std::string from;     // the key of the entry it hangs from, or empty
    int depth = 0;        // hangings from an entry built from files
    SettingSet settings;  // its own and those of what it hangs from
    Ahead::Place place;   // the combination that last read it
    Weight weight;
    bool within = false;  // kept at the last boundary within the budget
    bool paid = false;    // kept through a combination that did not read it (Member::paid)
    bool found = false;   // found by a run since it was kept
};

using Slots = std::unordered_map<std::string, Slot>;

struct Store {
    bool allowed = true;
    int sweeps = 0;  // Sweep objects alive
    const Ahead* ahead = nullptr;
    // An allocation of the store's own failed: it keeps nothing more in
    // this sweep.
    bool given_up = false;
    // Changing what it holds: the memory handler leaves it alone meanwhile.
    int busy = 0;
    Slots slots;
    // The work the runs noted, by key: its cost and its units.
    std::unordered_map<std::string, std::pair<double, double>> work;
    // What was made only for the cache and went, found by no run, when the
    // program wrote one of its files: the sweep writes what it is built from
    // as it goes, so another would go the same way.
    std::unordered_set<std::string> made_in_vain;
    size_t bytes = 0;
    size_t within_bytes = 0;  // of the slots kept within the budget
    std::vector<Sources*> recording;  // the Recordings alive

    bool open() const { return allowed && sweeps > 0 && !given_up; }

    Ahead::Place place() const { return ahead ? ahead->place() : Ahead::Place{}; }

    void erase(Slots::iterator it) {
        bytes -= it->second.weight.bytes;
        if (it->second.within) within_bytes -= it->second.weight.bytes;
        slots.erase(it);
    }

    // The entry under key and every entry hanging from it, at any remove.
    void drop_tree(const std::string& key) {
        auto found = slots.find(key);
        if (found == slots.end()) return;
        erase(found);
        for (bool more = true; more;) {
            more = false;
            for (auto it = slots.begin(); it != slots.end();) {
                if (!it->second.from.empty() && !slots.count(it->second.from)) {
                    erase(it++);
                    more = true;
                } else {
                    ++it;
                }
            }
        }
    }

    template <typename Doomed>
    void drop_if(Doomed doomed) {
        std::vector<std::string> roots;
        for (const auto& [key, slot] : slots)
            if (doomed(slot)) roots.push_back(key);
        for (const std::string& key : roots) drop_tree(key);
    }

    // Frees every entry, and the memory of the table of them too, without
    // allocating.
    void empty() {
        Slots().swap(slots);
        bytes = within_bytes = 0;
    }

    // Empties the store and frees what it noted, without allocating.
    void forget() {
        empty();
        decltype(work)().swap(work);
        decltype(made_in_vain)().swap(made_in_vain);
    }

    // Forgets everything and marks what the recordings alive are building
    // as not to be kept: the sweep goes on as without the cache.
    void stop_keeping() {
        forget();
        given_up = true;
        for (Sources* sources : recording) sources->written = true;
    }

    void give_up() {
        stop_keeping();
        sweep_spares(true);
    }

    void clear() {
        forget();
        ahead = nullptr;
        given_up = false;
    }
};

Store store;

struct Busy {
    Busy() { ++store.busy; }
    ~Busy() { --store.busy; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

// The slots as the rule sees them from the combination `from`, each after
// the one it hangs from; keys[k] is the key of members[k].
void members_from(const Ahead::Place& from, std::vector<const std::string*>& keys, std::vector<Member>& members) {
    std::vector<const Slots::value_type*> order;
    for (const auto& kv : store.slots) order.push_back(&kv);
    std::stable_sort(order.begin(), order.end(), [](const Slots::value_type* a, const Slots::value_type* b) {
        return a->second.depth < b->second.depth;
    });
    std::unordered_map<std::string, int> index;
    for (size_t k = 0; k < order.size(); ++k) index.emplace(order[k]->first, static_cast<int>(k));
    keys.clear();
    members.clear();
    for (const Slots::value_type* kv : order) {
        const Slot& slot = kv->second;
        Member m;
        if (!slot.from.empty()) m.parent = index.at(slot.from);
        m.depth = slot.depth;
        m.weight = slot.weight;
        m.gap = store.ahead->next_use(from, slot.place, slot.settings);
        m.reads = store.ahead->uses_from(from, slot.place, slot.settings);
        m.paid = slot.paid;
        keys.push_back(&kv->first);
        members.push_back(m);
    }
}

bool put(const std::string& key, std::shared_ptr<Entry> entry, std::shared_ptr<Sources> sources,
         const std::string& from, int depth, SettingSet settings) {
    Busy busy;
    try {
        auto found = store.slots.find(key);
        if (found != store.slots.end()) store.erase(found);
        Slot slot;
        slot.weight = entry->weight();
        slot.entry = std::move(entry);
        slot.sources = std::move(sources);
        slot.from = from;
        slot.depth = depth;
        slot.settings = settings;
        slot.place = store.place();
        store.bytes += slot.weight.bytes;
        store.slots.emplace(key, std::move(slot));
    } catch (const std::bad_alloc&) {
        store.give_up();
        return false;
    }
    return true;
}

void note_opened(const std::string& logical, const std::string& host, const plat::FileIdentity& file) {
    Busy busy;
    try {
        for (Sources* sources : store.recording) {
            bool known = std::any_of(sources->files.begin(), sources->files.end(), [&](const SourceFile& f) {
                return f.logical == logical && f.host == host && f.file == file;
            });
            if (!known) sources->files.push_back({logical, host, file});
        }
    } catch (const std::bad_alloc&) {
        store.give_up();
    }
}

bool names(const Sources& sources, const std::string& host) {
    return std::any_of(sources.files.begin(), sources.files.end(),
                       [&](const SourceFile& f) { return equal_nocase(f.host, host); });
}

// A file written (or replaced, or created under a name looked for): every
// entry built from it goes at once.
void note_written(const std::string& host) {
    Busy busy;
    for (Sources* sources : store.recording)
        if (names(*sources, host)) sources->written = true;
    try {
        for (const auto& [key, slot] : store.slots)
            if (slot.weight.cache_only && !slot.found && names(*slot.sources, host)) store.made_in_vain.insert(key);
        store.drop_if([&](const Slot& slot) { return names(*slot.sources, host); });
    } catch (const std::bad_alloc&) {
        store.give_up();
    }
}

}  // namespace

Key& Key::add(const std::string& text) {
    // The length first, so that no text can pass for a field boundary.
    text_ += '|';
    text_ += std::to_string(text.size());
    text_ += ':';
    text_ += text;
    return *this;
}

Key& Key::add(int64_t number) {
    text_ += '|';
    text_ += std::to_string(number);
    return *this;
}

Key& Key::add(float number) {
    uint32_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    text_ += "|f";
    text_ += std::to_string(bits);
    return *this;
}

Recording::Recording() {
    if (!store.open()) return;
    Busy busy;
    try {
        sources_ = std::make_shared<Sources>();
        banners_ = error_banner_count();
        // Funds are read from the table files opened at the start; whatever
        // an entry took from them stands while they are unchanged.
        for (const DB_FILE& f : fund_db.files) {
            if (f.state != DB_FILE::InUse) continue;
            SourceFile table;
            table.logical = FundDatabase::TablePath(f.name);
            table.file = plat::file_identity(table.logical, &table.host);
            sources_->files.push_back(std::move(table));
        }
        store.recording.push_back(sources_.get());
    } catch (const std::bad_alloc&) {
        sources_.reset();
        store.give_up();
    }
}

Recording::~Recording() {
    if (!sources_) return;
    auto& r = store.recording;
    r.erase(std::remove(r.begin(), r.end(), sources_.get()), r.end());
}

bool Recording::clean() const { return sources_ && !sources_->written && error_banner_count() == banners_; }

bool active() { return store.open(); }

std::shared_ptr<Entry> find(const Key& key) {
    if (!store.open()) return nullptr;
    auto found = store.slots.find(key.text());
    if (found == store.slots.end()) return nullptr;
    found->second.place = store.place();
    found->second.found = true;
    return found->second.entry;
}

bool keep(const Key& key, std::shared_ptr<Entry> entry, const Recording& built, SettingSet settings) {
    if (!store.open() || !entry || !built.clean()) return false;
    return put(key.text(), std::move(entry), built.sources_, std::string(), 0, settings);
}

bool keep_derived(const Key& key, std::shared_ptr<Entry> entry, const Key& from, SettingSet settings) {
    if (!store.open() || !entry) return false;
    Busy busy;  // the slot read stays while it is copied from
    auto found = store.slots.find(from.text());
    if (found == store.slots.end()) return false;
    std::shared_ptr<Sources> sources = found->second.sources;
    const int depth = found->second.depth + 1;
    return put(key.text(), std::move(entry), std::move(sources), from.text(), depth,
               SettingSet(found->second.settings).add(settings));
}

bool worth_making(const Key& key, const Weight& weight, const Key& from, SettingSet settings) {
    if (!store.open() || !store.ahead || store.made_in_vain.count(key.text())) return false;
    Busy busy;
    try {
        auto found = store.slots.find(from.text());
        if (found == store.slots.end()) return false;
        const Ahead::Place now = store.ahead->place();
        Ahead::Place next;
        if (!store.ahead->next(now, next)) return false;  // the last combination
        // The store as the next boundary will weigh it, with the new entry
        // hanging where it would.
        std::vector<const std::string*> keys;
        std::vector<Member> members;
        members_from(next, keys, members);
        int parent = -1;
        for (size_t k = 0; k < keys.size(); ++k)
            if (*keys[k] == from.text()) parent = static_cast<int>(k);
        const SettingSet all = SettingSet(found->second.settings).add(settings);
        Member made;
        made.parent = parent;
        made.depth = found->second.depth + 1;
        made.weight = weight;
        made.gap = store.ahead->next_use(next, now, all);
        made.reads = store.ahead->uses_from(next, now, all);
        made.made = false;
        members.push_back(made);
        std::vector<Kept> kept;
        decide(members, BUDGET, kept);
        return kept.back() != GOES;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void note_work(const Key& key, double cost, double units) {
    if (!store.open() || !(units > 0.0)) return;
    try {
        auto& noted = store.work[key.text()];
        noted.first += cost;
        noted.second += units;
    } catch (const std::bad_alloc&) {
        // Without the note, later runs decide as if no run had done the work.
    }
}

double work_rate(const Key& key) {
    if (!store.open()) return -1.0;
    auto found = store.work.find(key.text());
    if (found == store.work.end()) return -1.0;
    return found->second.first / found->second.second;
}

Sweep::Sweep(const Ahead* ahead) {
    if (++store.sweeps > 1) return;
    store.ahead = ahead;
    plat::add_memory_keeper(give_back);
    sweep_spares(true);
    plat::FileWatch watch;
    watch.opened = note_opened;
    watch.written = note_written;
    plat::set_file_watch(std::move(watch));
}

Sweep::~Sweep() {
    if (--store.sweeps > 0) return;
    plat::set_file_watch(plat::FileWatch{});
    store.clear();
    std::vector<Sources*>().swap(store.recording);
    sweep_spares(false);
}

void begin_combination() {
    if (!store.open()) {
        if (store.sweeps > 0) begin_combination_spares(BUDGET);
        return;
    }
    Busy busy;
    try {
        // Each file is looked at once, however many entries were built from it.
        std::unordered_map<std::string, std::pair<std::string, plat::FileIdentity>> now;
        std::unordered_map<const Sources*, bool> unchanged;
        auto still = [&](const Sources& sources) {
            if (sources.written) return false;
            for (const SourceFile& f : sources.files) {
                auto seen = now.find(f.logical);
                if (seen == now.end()) {
                    std::string host;
                    plat::FileIdentity file = plat::file_identity(f.logical, &host);
                    seen = now.emplace(f.logical, std::make_pair(std::move(host), file)).first;
                }
                if (seen->second.first != f.host || !(seen->second.second == f.file)) return false;
            }
            return true;
        };
        store.drop_if([&](const Slot& slot) {
            auto known = unchanged.find(slot.sources.get());
            if (known == unchanged.end()) known = unchanged.emplace(slot.sources.get(), still(*slot.sources)).first;
            return !known->second;
        });
        if (!store.ahead) return begin_combination_spares(BUDGET);

        std::vector<const std::string*> keys;
        std::vector<Member> members;
        members_from(store.ahead->place(), keys, members);
        std::vector<Kept> kept;
        decide(members, BUDGET, kept);
        std::vector<std::string> gone;
        for (size_t k = 0; k < keys.size(); ++k) {
            Slot& slot = store.slots.at(*keys[k]);
            const bool within = kept[k] == KEPT_WITHIN;
            if (slot.within) store.within_bytes -= slot.weight.bytes;
            slot.within = within;
            if (within) store.within_bytes += slot.weight.bytes;
            if (kept[k] == GOES) gone.push_back(*keys[k]);
            else if (members[k].gap > 0) slot.paid = true;
        }
        keys.clear();
        const size_t allowance = BUDGET - std::min(BUDGET, store.within_bytes);
        set_spare_allowance(allowance);
        for (const std::string& key : gone) store.drop_tree(key);
        begin_combination_spares(allowance);
    } catch (const std::bad_alloc&) {
        store.give_up();
    }
}

bool give_back() {
    bool freed = false;
    if (store.busy == 0) {
        for (const auto& [key, slot] : store.slots) {
            const bool held = slot.entry.use_count() > 1;
            if (!held || slot.entry->give_back_held()) freed = true;
        }
        // Memory runs out: the rest of the sweep keeps nothing more, so that
        // no later run needs more memory than it does without the cache
        // (what the cache would note and look up takes some too).
        if (store.sweeps > 0) store.stop_keeping();
        else store.empty();
    }
    // The entries' blocks are spares now.
    return trim_spares(0) || freed;
}

size_t entry_count() { return store.slots.size(); }

size_t held_bytes() { return store.bytes; }

void set_allowed(bool allowed) { store.allowed = allowed; }

}  // namespace cache
