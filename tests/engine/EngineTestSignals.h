#pragma once

#include "engine/BassEngine.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace enginetest
{
constexpr double pi = 3.14159265358979323846;

/** A buffer of deterministic white noise, uniform in -amplitude ... amplitude. */
inline std::vector<double> whiteNoise (int length, unsigned seed, double amplitude = 1.0)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-amplitude, amplitude);
    std::vector<double> x ((size_t) length);

    for (auto& v : x)
        v = dist (rng);

    return x;
}

/** Deterministic white noise in -1 ... 1. */
class Noise
{
public:
    explicit Noise (uint32_t seed)
        : state (seed)
    {
    }

    double next()
    {
        state = state * 1664525u + 1013904223u;
        return (double) state / 2147483648.0 - 1.0;
    }

private:
    uint32_t state;
};

/** Karplus-Strong plucked string: a noise burst circulating through a damped averaging loop. */
inline std::vector<float> pluckedString (double sampleRate, double hz, double seconds, double amplitude = 0.5, uint32_t seed = 1)
{
    const auto period = (int) std::lround (sampleRate / hz);
    std::vector<double> loop ((size_t) period);
    Noise noise (seed);

    for (auto& v : loop)
        v = amplitude * noise.next();

    std::vector<float> out ((size_t) (sampleRate * seconds));
    size_t pos = 0;

    for (auto& s : out)
    {
        const auto next = (pos + 1) % loop.size();
        const double y = loop[pos];
        loop[pos] = 0.996 * 0.5 * (loop[pos] + loop[next]);
        s = (float) y;
        pos = next;
    }

    return out;
}

/** A guitar-like line: a pluck every half second, walking over the low strings. */
inline std::vector<float> guitarLine (double sampleRate, double seconds)
{
    static const double notes[] = { 82.41, 110.0, 146.83, 196.0, 123.47, 164.81, 98.0, 130.81 };
    std::vector<float> out ((size_t) (sampleRate * seconds), 0.0f);
    const auto noteLength = (size_t) (sampleRate * 0.5);

    for (size_t start = 0, i = 0; start < out.size(); start += noteLength, ++i)
    {
        const auto note = pluckedString (sampleRate, notes[i % 8], 0.5, 0.4, (uint32_t) (i + 7));

        for (size_t j = 0; j < note.size() && start + j < out.size(); ++j)
            out[start + j] = note[j];
    }

    return out;
}

inline std::vector<float> sine (double sampleRate, double hz, double amplitude, size_t count)
{
    std::vector<float> out (count);

    for (size_t i = 0; i < count; ++i)
        out[i] = (float) (amplitude * std::sin (2.0 * pi * hz * (double) i / sampleRate));

    return out;
}

/** Runs the whole input through the engine in chunks of the given length. */
inline std::vector<float> run (BassEngine& engine, const std::vector<float>& in, int chunk)
{
    std::vector<float> out (in.size());

    for (size_t pos = 0; pos < in.size(); pos += (size_t) chunk)
    {
        const auto n = (int) std::min<size_t> ((size_t) chunk, in.size() - pos);
        engine.process (in.data() + pos, out.data() + pos, n);
    }

    return out;
}

inline void prepareEngine (BassEngine& engine, double sampleRate, int mode)
{
    engine.mode = mode;
    engine.prepare (sampleRate, EngineSettings {});
}
} // namespace enginetest
