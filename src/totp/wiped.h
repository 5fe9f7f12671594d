// A plain record that is wiped when it goes, for copies of account lists and their codes.
#pragma once

#include "wiped_buffers.h"

#include <type_traits>

template <typename T>
struct Wiped
{
    static_assert(std::is_trivially_copyable_v<T>);

    Wiped() = default;
    explicit Wiped(const T& from) : value(from) {}
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() { WipeMemory(&value, sizeof value); }

    T value{};
};
