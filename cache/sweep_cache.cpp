#include "cache/sweep_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "db/fund_database.h"
#include "platform/console.h"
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
    bool written = false;  // the program wrote one of them since (or the cache stopped keeping)
};

namespace {

// A host path as the written files are noted by: file names match without
// regard to case.
std::string written_name(const std::string& host) {
    std::string name = host;
    upper_case(name);
    return name;
}

bool names(const Sources& sources, const std::string& host) {
    return std::any_of(sources.files.begin(), sources.files.end(),
                       [&](const SourceFile& f) { return equal_nocase(f.host, host); });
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

// ---- Recording -------------------------------------------------------------

Recording::Recording(SweepCache* cache) {
    if (!cache || !cache->keeping()) return;
    SweepCache::Busy busy(*cache);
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
        cache->recording_.push_back(sources_.get());
        cache_ = cache;
    } catch (const std::bad_alloc&) {
        sources_.reset();
        cache->stop_keeping();
    }
}

Recording::~Recording() {
    if (!cache_) return;
    auto& r = cache_->recording_;
    r.erase(std::remove(r.begin(), r.end(), sources_.get()), r.end());
}

bool Recording::clean() const { return cache_ && !sources_->written && error_banner_count() == banners_; }

// ---- The cache -------------------------------------------------------------

SweepCache::SweepCache(const Policy& policy, const Ahead* ahead)
    : policy_(policy), ahead_(ahead), keeping_(policy.keep) {
    plat::add_memory_keeper(this);
    plat::FileWatch watch;
    watch.opened = [this](const std::string& logical, const std::string& host, const plat::FileIdentity& file) {
        note_opened(logical, host, file);
    };
    watch.written = [this](const std::string& host) { note_written(host); };
    plat::set_file_watch(std::move(watch));
}

SweepCache::~SweepCache() {
    plat::set_file_watch(plat::FileWatch{});
    plat::remove_memory_keeper(this);
    spares_.set_closed(true);
    Slots().swap(slots_);
}

size_t SweepCache::budget() const {
    // What the runs hold: their blocks, or the entries they read where those
    // hold more (a saved family's values are no run blocks).
    const size_t runs = std::max(spares_.run_memory_peak(), entries_read_peak_);
    const size_t share = runs * static_cast<size_t>(std::max<int64_t>(0, policy_.run_memory_percent)) / 100;
    return std::max(policy_.least_budget, share);
}

size_t SweepCache::run_budget() const {
    const size_t limit = budget();
    const size_t share = limit * static_cast<size_t>(std::clamp<int64_t>(policy_.kept_run_percent, 0, 100)) / 100;
    return std::max(policy_.least_budget, share);  // the budget is never below least_budget
}

void SweepCache::note_entries_read() { entries_read_peak_ = std::max(entries_read_peak_, held_ - charged_); }

void SweepCache::trim_spares_to_budget() {
    const size_t limit = budget();
    spares_.trim_surplus(limit > charged_ ? limit - charged_ : 0);
}

Ahead::Place SweepCache::place() const { return ahead_ ? ahead_->place() : Ahead::Place{}; }

void SweepCache::set_charged(Slot& slot, bool charged) {
    if (slot.charged == charged) return;
    slot.charged = charged;
    if (charged) charged_ += slot.bytes;
    else charged_ -= slot.bytes;
    // Run memory kept for later is no run's own.
    if (!slot.entry->cache_only()) {
        if (charged) kept_run_ += slot.bytes;
        else kept_run_ -= slot.bytes;
        spares_.set_kept(kept_run_);
    }
}

void SweepCache::erase(Slots::iterator it) {
    held_ -= it->second.bytes;
    set_charged(it->second, false);
    slots_.erase(it);
}

void SweepCache::drop_tree(const std::string& key) {
    auto found = slots_.find(key);
    if (found == slots_.end()) return;
    erase(found);
    for (bool more = true; more;) {
        more = false;
        for (auto it = slots_.begin(); it != slots_.end();) {
            if (!it->second.from.empty() && !slots_.count(it->second.from)) {
                erase(it++);
                more = true;
            } else {
                ++it;
            }
        }
    }
}

bool SweepCache::pinned_tree(const std::string& key) const {
    auto found = slots_.find(key);
    if (found == slots_.end()) return false;
    if (found->second.entry.use_count() > 1) return true;
    for (const auto& [k, slot] : slots_)
        if (slot.from == key && pinned_tree(k)) return true;
    return false;
}

void SweepCache::stop_keeping() {
    keeping_ = false;
    Slots().swap(slots_);
    held_ = charged_ = kept_run_ = 0;
    spares_.set_kept(0);
    decltype(written_)().swap(written_);
    for (Sources* sources : recording_) sources->written = true;
}

bool SweepCache::put(const std::string& key, std::shared_ptr<Entry> entry, std::shared_ptr<Sources> sources,
                     const std::string& from, int depth, SettingSet settings, Worth worth) {
    Busy busy(*this);
    try {
        drop_tree(key);
        Slot slot;
        slot.bytes = entry->bytes();
        slot.entry = std::move(entry);
        slot.sources = std::move(sources);
        slot.from = from;
        slot.depth = depth;
        slot.settings = settings;
        slot.worth = worth;
        slot.place = place();
        const bool charged = slot.entry->cache_only();
        auto it = slots_.emplace(key, std::move(slot)).first;
        held_ += it->second.bytes;
        set_charged(it->second, charged);
        note_entries_read();
        // Made only for the cache, from surplus spares where they served: the
        // rest of them keep what the budget leaves.
        if (charged) trim_spares_to_budget();
    } catch (const std::bad_alloc&) {
        stop_keeping();
        return false;
    }
    return true;
}

std::shared_ptr<Entry> SweepCache::find(const Key& key) {
    if (!keeping_) return nullptr;
    auto found = slots_.find(key.text());
    if (found == slots_.end()) return nullptr;
    found->second.place = place();
    return found->second.entry;
}

bool SweepCache::keep(const Key& key, std::shared_ptr<Entry> entry, const Recording& built, SettingSet settings,
                      Worth worth) {
    if (!keeping_ || !entry || built.cache_ != this || !built.clean()) return false;
    return put(key.text(), std::move(entry), built.sources_, std::string(), 0, settings, worth);
}

bool SweepCache::keep_derived(const Key& key, std::shared_ptr<Entry> entry, const Key& from, SettingSet settings,
                              Worth worth) {
    if (!keeping_ || !entry) return false;
    auto found = slots_.find(from.text());
    if (found == slots_.end()) return false;
    const std::shared_ptr<Sources> sources = found->second.sources;
    const int depth = found->second.depth + 1;
    const SettingSet all = SettingSet(found->second.settings).add(settings);
    return put(key.text(), std::move(entry), sources, from.text(), depth, all, worth);
}

bool SweepCache::room_to_make(const Key& from, SettingSet settings, size_t bytes, int64_t reads_needed) {
    if (!keeping_ || !ahead_) return false;
    Busy busy(*this);
    auto found = slots_.find(from.text());
    if (found == slots_.end()) return false;
    const Sources& sources = *found->second.sources;
    try {
        for (const SourceFile& f : sources.files)
            if (written_.count(written_name(f.host))) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    const Ahead::Reads r = ahead_->reads(ahead_->place(), SettingSet(found->second.settings).add(settings));
    if (r.next != 0) return false;
    const size_t limit = budget();
    if (bytes > limit) return false;
    // It can stay for later beside what is kept for later already, with
    // what it hangs from as run memory kept for later.
    const size_t parents = bytes_with_parents(from.text());
    const size_t with_parents = parents + bytes, run_limit = run_budget();
    const bool stays = with_parents <= limit && charged_ <= limit - with_parents && parents <= run_limit &&
                       kept_run_ <= run_limit - parents;
    if ((stays ? r.combinations : r.first) < reads_needed) return false;
    // The surplus spares serve the new entry's blocks first, as far as they
    // go: once it is kept, what is left of them is trimmed to the budget.
    auto over = [&] { return charged_ + std::max(spares_.surplus_bytes(), bytes) > limit; };
    auto trim = [&] {
        if (charged_ + bytes <= limit) spares_.trim_surplus(limit - charged_);
    };
    trim();
    if (over()) {
        // What is kept for later goes, the latest read first; its blocks go
        // back to the system.
        std::vector<std::pair<int64_t, std::string>> later;
        try {
            for (const auto& [key, slot] : slots_) {
                if (!slot.charged || pinned_tree(key)) continue;
                const int64_t next = ahead_->reads(slot.place, slot.settings).next;
                if (next != 0) later.emplace_back(next < 0 ? INT64_MAX : next, key);
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::sort(later.begin(), later.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        spares_.set_closed(true);
        for (const auto& l : later) {
            if (!over()) break;
            drop_tree(l.second);
        }
        spares_.set_closed(false);
        trim();
        if (over()) return false;
    }
    return plat::memory_room(bytes + policy_.room_after_table);
}

void SweepCache::begin_combination() {
    if (!keeping_) {
        spares_.trim_surplus(budget());
        return;
    }
    Busy busy(*this);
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
        std::vector<std::string> changed;
        for (const auto& [key, slot] : slots_) {
            auto known = unchanged.find(slot.sources.get());
            if (known == unchanged.end()) known = unchanged.emplace(slot.sources.get(), still(*slot.sources)).first;
            if (!known->second) changed.push_back(key);
        }
        for (const std::string& key : changed) drop_tree(key);
        if (ahead_) keep_within_budget();
        note_entries_read();
        trim_spares_to_budget();
    } catch (const std::bad_alloc&) {
        stop_keeping();
    }
}

bool SweepCache::worth(const Slot& slot, const Ahead::Reads& r) {
    return r.next > 0 && (slot.paid || (r.combinations >= slot.worth.reads && r.stretches >= slot.worth.stretches));
}

size_t SweepCache::bytes_with_parents(const std::string& key) const {
    size_t total = 0;
    for (auto found = slots_.find(key); found != slots_.end(); found = slots_.find(found->second.from)) {
        total += found->second.bytes;
        if (found->second.from.empty()) break;
    }
    return total;
}

void SweepCache::keep_within_budget() {
    // The entries, each after the one it hangs from.
    struct Member {
        Slot* slot;
        const std::string* key;
        int parent;
        Ahead::Reads reads;
        bool wanted;  // worth keeping for itself or for what hangs from it
        int kept = 0;  // 0 goes, 1 stays as run memory, 2 stays charged
    };
    std::vector<Member> members;
    for (auto& [key, slot] : slots_) members.push_back({&slot, &key, -1, {}, false});
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.slot->depth < b.slot->depth; });
    std::unordered_map<std::string, int> index;
    for (size_t k = 0; k < members.size(); ++k) index.emplace(*members[k].key, static_cast<int>(k));
    for (Member& m : members) {
        if (!m.slot->from.empty()) m.parent = index.at(m.slot->from);
        m.reads = ahead_->reads(m.slot->place, m.slot->settings);
        m.wanted = m.reads.next == 0 || worth(*m.slot, m.reads);
    }
    // What a wanted entry hangs from is wanted with it.
    for (size_t k = members.size(); k-- > 0;)
        if (members[k].wanted && members[k].parent >= 0) members[static_cast<size_t>(members[k].parent)].wanted = true;
    // What the next combination reads stays as its run's memory; of the
    // rest, the soonest read stays within the budget, each only with what it
    // hangs from.
    std::vector<size_t> order;
    for (size_t k = 0; k < members.size(); ++k) {
        Member& m = members[k];
        if (m.reads.next == 0 && !m.slot->entry->cache_only()) m.kept = 1;
        else if (m.wanted) order.push_back(k);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Member &x = members[a], &y = members[b];
        return x.reads.next != y.reads.next ? x.reads.next < y.reads.next : x.slot->depth < y.slot->depth;
    });
    const size_t limit = budget(), run_limit = run_budget();
    size_t used = 0, used_run = 0;
    for (size_t k : order) {
        Member& m = members[k];
        if (m.parent >= 0 && members[static_cast<size_t>(m.parent)].kept == 0) continue;
        if (m.slot->bytes > limit - used) continue;
        const bool run_memory = !m.slot->entry->cache_only();
        if (run_memory && m.slot->bytes > run_limit - used_run) continue;
        m.kept = 2;
        used += m.slot->bytes;
        if (run_memory) used_run += m.slot->bytes;
    }
    // An entry wanted only for what hangs from it goes when none of that
    // stayed, the deepest first.
    std::vector<int> holding(members.size(), 0);
    for (const Member& m : members)
        if (m.kept && m.parent >= 0) ++holding[static_cast<size_t>(m.parent)];
    for (size_t k = members.size(); k-- > 0;) {
        Member& m = members[k];
        const bool own = m.reads.next == 0 || worth(*m.slot, m.reads);
        if (m.kept != 2 || own || holding[k] > 0) continue;
        m.kept = 0;
        if (m.parent >= 0) --holding[static_cast<size_t>(m.parent)];
    }
    std::vector<std::string> gone;
    for (Member& m : members) {
        if (m.kept == 0) {
            gone.push_back(*m.key);
            continue;
        }
        set_charged(*m.slot, m.kept == 2);
        if (m.kept == 2 && worth(*m.slot, m.reads)) m.slot->paid = true;
    }
    members.clear();
    for (const std::string& key : gone) drop_tree(key);
}

bool SweepCache::give_back_memory() {
    bool freed = false;
    if (busy_ == 0) {
        for (const auto& [key, slot] : slots_)
            if (slot.entry.use_count() == 1) freed = true;
        // What no run holds goes straight back to the system; what a run
        // holds stays with it until it ends.
        spares_.set_closed(true);
        stop_keeping();
        spares_.set_closed(false);
    }
    return spares_.free_all() || freed;
}

// ---- The files entries stand on -------------------------------------------

void SweepCache::note_opened(const std::string& logical, const std::string& host, const plat::FileIdentity& file) {
    if (recording_.empty()) return;
    Busy busy(*this);
    try {
        for (Sources* sources : recording_) {
            bool known = std::any_of(sources->files.begin(), sources->files.end(), [&](const SourceFile& f) {
                return f.logical == logical && f.host == host && f.file == file;
            });
            if (!known) sources->files.push_back({logical, host, file});
        }
    } catch (const std::bad_alloc&) {
        stop_keeping();
    }
}

void SweepCache::note_written(const std::string& host) {
    if (!keeping_) return;
    Busy busy(*this);
    for (Sources* sources : recording_)
        if (names(*sources, host)) sources->written = true;
    try {
        written_.insert(written_name(host));
        std::vector<std::string> doomed;
        for (const auto& [key, slot] : slots_)
            if (names(*slot.sources, host)) doomed.push_back(key);
        for (const std::string& key : doomed) drop_tree(key);
    } catch (const std::bad_alloc&) {
        stop_keeping();
    }
}

}  // namespace cache
