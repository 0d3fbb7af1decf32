#include "db/name_list.h"

int32_t NameList::Add(const std::string& text) {
    if (count() == capacity_) {
        capacity_ += GROW_STEP;
        items_.reserve(static_cast<size_t>(capacity_));
    }
    items_.push_back(text);
    return count() - 1;
}

int32_t NameList::Find(const std::string& text) const {
    for (int32_t i = 0; i < count(); ++i)
        if (items_[static_cast<size_t>(i)] == text) return i;
    return -1;
}

void NameList::Clear() {
    items_.clear();
    items_.shrink_to_fit();
    capacity_ = 0;
}
