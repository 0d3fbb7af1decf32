// Rolling windows of the breadth timing signals: a fixed-capacity ring of
// floats, and one that also keeps the stochastic value of its latest item
// within the items it holds.
#pragma once

#include <cstdint>
#include <memory>

class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Sets the capacity and allocates that many items; the window is empty.
    void Init(int32_t capacity);
    // Stores x over the oldest item once the window is full.
    void Push(float x);
    // The number of held items greater than or equal to x.
    int32_t CountAtLeast(float x) const;

    int32_t count = 0;     // items held, 0 up to the capacity
    int32_t capacity = 0;
    std::unique_ptr<float[]> items;
    int32_t next = 0;      // position of the next store
};

class StochWindow : public Window {
public:
    void Init(int32_t capacity);
    // Stores x, then value := where x lies between the smallest and the
    // largest held item, from -50 to +50; previous keeps the value before.
    // While every held item is equal the value is not a number.
    void Push(float x);

    float value = 0.0f;
    float previous = 0.0f;
};
