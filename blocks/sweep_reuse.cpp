#include "blocks/sweep_reuse.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/console.h"
#include "db/fund_database.h"
#include "platform/platform.h"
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
    bool written = false;  // the program wrote one of them since
};

namespace {

// What the store keeps at most; the entries used longest ago go first.
constexpr size_t STORE_BYTES = size_t{512} << 20;

struct Slot {
    std::shared_ptr<Entry> entry;
    std::shared_ptr<Sources> sources;
    std::string from;  // the key of the entry it was derived from, or empty
    size_t bytes = 0;
    uint64_t used = 0;
};

struct Level {
    const void* setting = nullptr;
    int64_t count = 0;
    int64_t at = 0;
};

struct Store {
    bool allowed = true;
    int sweeps = 0;  // Sweep objects alive
    std::unordered_map<std::string, Slot> slots;
    size_t bytes = 0;
    uint64_t clock = 0;
    std::vector<Sources*> recording;  // the Recordings alive
    std::vector<Level> levels;         // of the running sweep

    bool open() const { return allowed && sweeps > 0; }

    void drop_if(const std::function<bool(const Slot&)>& doomed) {
        for (auto it = slots.begin(); it != slots.end();) {
            if (doomed(it->second)) {
                bytes -= it->second.bytes;
                it = slots.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The entry under key and every entry derived from it, at any remove.
    void drop_tree(const std::string& key) {
        std::vector<std::string> doomed{key};
        for (size_t k = 0; k < doomed.size(); ++k)
            for (const auto& [other, slot] : slots)
                if (slot.from == doomed[k]) doomed.push_back(other);
        for (const std::string& d : doomed) {
            auto found = slots.find(d);
            if (found == slots.end()) continue;
            bytes -= found->second.bytes;
            slots.erase(found);
        }
    }

    void put(const std::string& key, std::shared_ptr<Entry> entry, std::shared_ptr<Sources> sources,
             const std::string& from = std::string()) {
        auto found = slots.find(key);
        if (found != slots.end()) {
            bytes -= found->second.bytes;
            slots.erase(found);
        }
        Slot slot;
        slot.bytes = entry->held_bytes();
        slot.entry = std::move(entry);
        slot.sources = std::move(sources);
        slot.from = from;
        slot.used = ++clock;
        bytes += slot.bytes;
        slots.emplace(key, std::move(slot));
        // Over the bound: the entries used longest ago go, the new one stays.
        while (bytes > STORE_BYTES && slots.size() > 1) {
            auto oldest = slots.end();
            for (auto it = slots.begin(); it != slots.end(); ++it)
                if (it->first != key && (oldest == slots.end() || it->second.used < oldest->second.used)) oldest = it;
            bytes -= oldest->second.bytes;
            slots.erase(oldest);
        }
    }

    void clear() {
        slots.clear();
        bytes = 0;
        levels.clear();
    }
};

Store store;

void note_opened(const std::string& logical, const std::string& host, const plat::FileIdentity& file) {
    for (Sources* sources : store.recording) {
        bool known = std::any_of(sources->files.begin(), sources->files.end(), [&](const SourceFile& f) {
            return f.logical == logical && f.host == host && f.file == file;
        });
        if (!known) sources->files.push_back({logical, host, file});
    }
}

bool names(const Sources& sources, const std::string& host) {
    return std::any_of(sources.files.begin(), sources.files.end(),
                       [&](const SourceFile& f) { return equal_nocase(f.host, host); });
}

// A file written (or replaced, or created under a name looked for): every
// entry built from it goes at once.
void note_written(const std::string& host) {
    for (Sources* sources : store.recording)
        if (names(*sources, host)) sources->written = true;
    store.drop_if([&](const Slot& slot) { return names(*slot.sources, host); });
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
    sources_ = std::make_shared<Sources>();
    banners_ = error_banner_count();
    // Funds are read from the table files opened at the start; whatever an
    // entry took from them stands while they are unchanged.
    for (const DB_FILE& f : fund_db.files) {
        if (f.state != DB_FILE::InUse) continue;
        SourceFile table;
        table.logical = FundDatabase::TablePath(f.name);
        table.file = plat::file_identity(table.logical, &table.host);
        sources_->files.push_back(std::move(table));
    }
    store.recording.push_back(sources_.get());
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
    found->second.used = ++store.clock;
    return found->second.entry;
}

bool keep(const Key& key, std::shared_ptr<Entry> entry, const Recording& built) {
    if (!store.open() || !entry || !built.clean()) return false;
    store.put(key.text(), std::move(entry), built.sources_);
    return true;
}

bool keep_derived(const Key& key, std::shared_ptr<Entry> entry, const Key& from) {
    if (!store.open() || !entry) return false;
    auto found = store.slots.find(from.text());
    if (found == store.slots.end()) return false;
    std::shared_ptr<Sources> sources = found->second.sources;
    store.put(key.text(), std::move(entry), std::move(sources), from.text());
    return true;
}

void drop(const Key& key) { store.drop_tree(key.text()); }

Sweep::Sweep() {
    if (++store.sweeps > 1) return;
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
}

void set_level(size_t level, const void* setting, int64_t count) {
    if (store.levels.size() <= level) store.levels.resize(level + 1);
    store.levels[level] = Level{setting, count, 0};
}

void set_level_at(size_t level, int64_t at) {
    if (level < store.levels.size()) store.levels[level].at = at;
}

int64_t uses_ahead(const std::vector<const void*>& settings) {
    if (!store.open()) return 1;
    // A later combination finds the settings as they are when every level
    // that writes one of them stands where it stands now: counted level by
    // level from the innermost, each later value of a level that writes none
    // of them giving as many such combinations as its inner levels that write
    // none of them have together.
    constexpr int64_t MANY = int64_t{1} << 40;
    int64_t uses = 1, inner = 1;
    for (size_t k = store.levels.size(); k-- > 0;) {
        const Level& l = store.levels[k];
        if (std::find(settings.begin(), settings.end(), l.setting) != settings.end()) continue;
        uses = std::min(MANY, uses + std::max<int64_t>(0, l.count - 1 - l.at) * inner);
        inner = std::min(MANY, inner * std::max<int64_t>(1, l.count));
    }
    return uses;
}

size_t entry_count() { return store.slots.size(); }

void set_allowed(bool allowed) { store.allowed = allowed; }

}  // namespace sweep_reuse
