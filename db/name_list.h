// A growable list of owned texts with an exact-match find.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class NameList {
public:
    // Appends a copy of the text and returns its index.
    int32_t Add(const std::string& text);
    // Index of the first entry equal to the text (case-sensitive), or -1.
    int32_t Find(const std::string& text) const;
    int32_t count() const { return static_cast<int32_t>(items_.size()); }
    // Capacity starts at 0, becomes 10 at the first addition and grows by 10.
    int32_t capacity() const { return capacity_; }
    const std::string& operator[](int32_t i) const { return items_.at(static_cast<size_t>(i)); }
    void Clear();

private:
    static constexpr int32_t GROW_STEP = 10;
    std::vector<std::string> items_;
    std::unordered_map<std::string, int32_t> first_index_;  // each text's first entry
    int32_t capacity_ = 0;
};
