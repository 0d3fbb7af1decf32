/*
 * Implements the rolling windows. Window stores pushes round-robin over a fixed capacity and
 * counts the held items that reach a threshold. StochWindow rescans its held items on every push
 * to place the newest value between their lowest and highest.
 */
#include "family/breadth_window.h"

void Window::Init(int32_t new_capacity) {
    // A negative capacity becomes 0, and Push then stores nothing.
    capacity = new_capacity > 0 ? new_capacity : 0;
    items = std::make_unique<float[]>(static_cast<size_t>(capacity));
    count = 0;
    next = 0;
}

void Window::Push(float x) {
    if (capacity <= 0) return;
    items[next] = x;
    if (++next == capacity) next = 0;
    if (count < capacity) ++count;
}

int32_t Window::CountAtLeast(float x) const {
    int32_t n = 0;
    for (int32_t k = 0; k < count; ++k)
        if (items[k] >= x) ++n;
    return n;
}

void StochWindow::Init(int32_t new_capacity) {
    Window::Init(new_capacity);
    value = 0.0f;
    previous = 0.0f;
}

void StochWindow::Push(float x) {
    Window::Push(x);
    if (count == 0) return;
    float low = items[0], high = items[0];
    for (int32_t k = 1; k < count; ++k) {
        if (items[k] < low) low = items[k];
        if (items[k] > high) high = items[k];
    }
    // Differences in float, the scaling in double.
    float above = x - low;
    float range = high - low;
    previous = value;
    // For example, with held items 2, 4 and 6, x = 4 gives 2*100/4 - 50 = 0, and x = 6 gives +50.
    value = static_cast<float>(static_cast<double>(above) * 100.0 / static_cast<double>(range) - 50.0);
}
