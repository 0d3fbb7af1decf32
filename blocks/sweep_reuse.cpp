#include "blocks/sweep_reuse.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/console.h"
#include "db/fund_database.h"
#include "platform/platform.h"
#include "platform/run_memory.h"
#include "platform/text_case.h"

namespace sweep_reuse {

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
    std::string from;  // the key of the entry it was derived from, or empty
    int depth = 0;     // derivations from an entry built from files
    Settings settings;  // its own and those of what it was derived from
    Ahead::Place place;  // the combination that last read it
    size_t bytes = 0;
};

struct Store {
    bool allowed = true;
    int sweeps = 0;  // Sweep objects alive
    const Ahead* ahead = nullptr;
    // An allocation of the store's own failed: it keeps nothing more in
    // this sweep.
    bool given_up = false;
    // Changing what it holds: the memory handler leaves it alone meanwhile.
    int busy = 0;
    std::unordered_map<std::string, Slot> slots;
    size_t bytes = 0;
    std::vector<Sources*> recording;  // the Recordings alive

    bool open() const { return allowed && sweeps > 0 && !given_up; }

    Ahead::Place place() const { return ahead ? ahead->place() : Ahead::Place{}; }

    void erase(std::unordered_map<std::string, Slot>::iterator it) {
        bytes -= it->second.bytes;
        slots.erase(it);
    }

    // The entry under key and every entry derived from it, at any remove.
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

    // Empties the store without allocating and marks what the recordings
    // alive are building as not to be kept.
    void give_up() {
        slots.clear();
        bytes = 0;
        given_up = true;
        for (Sources* sources : recording) sources->written = true;
    }

    void clear() {
        slots.clear();
        bytes = 0;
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

// Asked when an allocation fails: every entry goes, and true when one of them
// was held by the store alone (so its memory went back).
bool give_back_entries() {
    if (store.busy > 0 || store.slots.empty()) return false;
    bool freed = false;
    for (const auto& [key, slot] : store.slots) freed = freed || slot.entry.use_count() == 1;
    store.slots.clear();
    store.bytes = 0;
    return freed;
}

bool put(const std::string& key, std::shared_ptr<Entry> entry, std::shared_ptr<Sources> sources,
         const std::string& from, int depth, const Settings& settings) {
    Busy busy;
    try {
        auto found = store.slots.find(key);
        if (found != store.slots.end()) store.erase(found);
        Slot slot;
        slot.bytes = entry->held_bytes();
        slot.entry = std::move(entry);
        slot.sources = std::move(sources);
        slot.from = from;
        slot.depth = depth;
        slot.settings = settings;
        slot.place = store.place();
        store.bytes += slot.bytes;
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
        store.drop_if([&](const Slot& slot) { return names(*slot.sources, host); });
    } catch (const std::bad_alloc&) {
        store.give_up();
    }
}

// The settings of the entry derived from, then its own.
Settings joined(const Settings& from, const Settings& own) {
    Settings all = from;
    for (const void* s : own)
        if (std::find(all.begin(), all.end(), s) == all.end()) all.push_back(s);
    return all;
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
    return found->second.entry;
}

bool keep(const Key& key, std::shared_ptr<Entry> entry, const Recording& built, const Settings& settings) {
    if (!store.open() || !entry || !built.clean()) return false;
    return put(key.text(), std::move(entry), built.sources_, std::string(), 0, settings);
}

bool keep_derived(const Key& key, std::shared_ptr<Entry> entry, const Key& from, const Settings& settings) {
    if (!store.open() || !entry) return false;
    Busy busy;  // the slot read stays while its settings are copied
    auto found = store.slots.find(from.text());
    if (found == store.slots.end()) return false;
    std::shared_ptr<Sources> sources = found->second.sources;
    const int depth = found->second.depth + 1;
    Settings all;
    try {
        all = joined(found->second.settings, settings);
    } catch (const std::bad_alloc&) {
        store.give_up();
        return false;
    }
    return put(key.text(), std::move(entry), std::move(sources), from.text(), depth, all);
}

Sweep::Sweep(const Ahead* ahead) {
    if (++store.sweeps > 1) return;
    store.ahead = ahead;
    plat::add_memory_keeper(give_back_entries);
    plat::FileWatch watch;
    watch.opened = note_opened;
    watch.written = note_written;
    plat::set_file_watch(std::move(watch));
}

Sweep::~Sweep() {
    if (--store.sweeps > 0) return;
    plat::set_file_watch(plat::FileWatch{});
    store.clear();
    store.recording.clear();
}

void begin_combination() {
    if (!store.open() || store.slots.empty()) return;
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
        if (!store.ahead) return;

        // What no combination reads any more goes, and what later ones read
        // too seldom to repay its keeping; of the rest that a later one
        // reads, the soonest read is kept within the bound (an entry before
        // those derived from it when they are read as soon).
        struct Later {
            int64_t after;
            int depth;
            std::string key;
        };
        std::vector<Later> later;
        std::vector<std::string> unread;
        for (const auto& [key, slot] : store.slots) {
            const int64_t after = store.ahead->next_use(slot.place, slot.settings);
            if (after < 0 ||
                (after > 0 && store.ahead->uses_from(slot.place, slot.settings) < slot.entry->reads_to_repay()))
                unread.push_back(key);
            else if (after > 0)
                later.push_back({after, slot.depth, key});
        }
        for (const std::string& key : unread) store.drop_tree(key);
        std::sort(later.begin(), later.end(), [](const Later& a, const Later& b) {
            return a.after != b.after ? a.after < b.after : a.depth < b.depth;
        });
        size_t kept = 0;
        for (const Later& l : later) {
            auto found = store.slots.find(l.key);
            if (found == store.slots.end()) continue;  // went with what it was derived from
            if (kept + found->second.bytes <= STORE_BOUND)
                kept += found->second.bytes;
            else
                store.drop_tree(l.key);
        }
    } catch (const std::bad_alloc&) {
        store.give_up();
    }
}

int64_t uses_ahead(const Settings& settings) {
    if (!store.open() || !store.ahead) return 1;
    return store.ahead->uses_from(store.ahead->place(), settings);
}

bool read_next(const Settings& settings) { return store.open() && store.ahead && store.ahead->read_next(settings); }

size_t entry_count() { return store.slots.size(); }

size_t held_bytes() { return store.bytes; }

void set_allowed(bool allowed) { store.allowed = allowed; }

}  // namespace sweep_reuse
