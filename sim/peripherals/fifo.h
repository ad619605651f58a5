// A peripheral's hardware FIFO of N entries (the owner checks the level
// before it pushes).
#pragma once
#include <cstddef>

template <typename T, size_t N>
class Fifo {
public:
    bool empty() const { return n_ == 0; }
    size_t size() const { return n_; }
    T front() const { return buf_[head_]; }
    void push_back(T v) { buf_[(head_ + n_++) % N] = v; }
    void pop_front() {
        head_ = (head_ + 1) % N;
        n_--;
    }
    void clear() { head_ = n_ = 0; }

private:
    T buf_[N] = {};
    size_t head_ = 0, n_ = 0;
};
