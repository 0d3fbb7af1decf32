/*
 * Keeps texts in insertion order beside a map from each text to its first index, so Find is a
 * single lookup.
 */
#include "db/name_list.h"

int32_t NameList::Add(const std::string& text) {
    // Capacity steps up by GROW_STEP only when full, and reserve keeps the vector's storage at
    // least that large.
    if (count() == capacity_) {
        capacity_ += GROW_STEP;
        items_.reserve(static_cast<size_t>(capacity_));
    }
    items_.push_back(text);
    first_index_.emplace(text, count() - 1);  // an earlier equal entry stays the one found
    return count() - 1;
}

int32_t NameList::Find(const std::string& text) const {
    auto at = first_index_.find(text);
    return at == first_index_.end() ? -1 : at->second;
}

void NameList::Clear() {
    items_.clear();
    items_.shrink_to_fit();
    first_index_.clear();
    capacity_ = 0;
}
