#pragma once

#include <cmath>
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

    /** Heap calls with a caller inside the module set by watchModule(). */
    int64_t moduleAllocations = 0;
    int64_t moduleFrees = 0;
};

/** Attributes heap calls to a loaded shared object: one whose file name ends with the given
    text (a string literal: it is kept, not copied). Pass nullptr to stop. */
void watchModule (const char* fileNameEnd) noexcept;

void begin() noexcept;
Counts end() noexcept;

/** The signal the probed blocks carry: a decaying 98 Hz note, struck again every 24000 samples. */
inline float pluckedSample (int64_t position, double sampleRate) noexcept
{
    const double t = (double) (position % 24000) / sampleRate;
    return (float) (0.4 * std::exp (-5.0 * t) * std::sin (2.0 * 3.14159265358979323846 * 98.0 * t));
}

/** Fills every channel of the buffer with the probe signal from `position` on, and advances it. */
template <typename Buffer>
void fillPlucked (Buffer& buffer, int64_t& position, double sampleRate) noexcept
{
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, pluckedSample (position, sampleRate));
}
} // namespace realtime_probe
