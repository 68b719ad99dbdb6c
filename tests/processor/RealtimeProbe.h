#pragma once

#include <cstdint>

/** Counts heap calls and mutex locks made by the calling thread between begin() and end().
    The hooks live in RealtimeProbe.cpp; link it into exactly one executable's sources. */
namespace realtime_probe
{
struct Counts
{
    int64_t allocations = 0;
    int64_t frees = 0;
    int64_t locks = 0;
};

void begin() noexcept;
Counts end() noexcept;
} // namespace realtime_probe
