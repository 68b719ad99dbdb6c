/*
 * Deterministic test signals and measurements shared by the engine and filter tests. The
 * generators produce buffers: seeded noise, a Karplus-Strong pluck, a guitar-like line built from
 * plucks, and a sine. periodicPitch, rms and allFinite measure what comes back. run and
 * prepareEngine drive a BassEngine. Every generator is either seeded or closed-form, so equal
 * arguments always give identical buffers. The exact-equality engine tests rely on that.
 */
#pragma once

#include "engine/BassEngine.h"

#include <algorithm>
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
    // The same seed always gives the same sequence, so two engines fed buffers from equal seeds
    // see identical input.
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
        // A 32-bit linear congruential step; unsigned arithmetic wraps modulo 2^32, so the
        // multiply needs no overflow handling.
        state = state * 1664525u + 1013904223u;
        // Maps the full 32-bit state onto -1 ... 1 with 1 excluded: state 0 gives -1.0 and state
        // 2^31 gives 0.0.
        return (double) state / 2147483648.0 - 1.0;
    }

private:
    uint32_t state;
};

/** Karplus-Strong plucked string: a noise burst circulating through a damped averaging loop. */
inline std::vector<float> pluckedString (double sampleRate, double hz, double seconds, double amplitude = 0.5, uint32_t seed = 1)
{
    // The loop length sets the pitch: 48000 / 196 Hz rounds to 245 samples.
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
        // Averaging each entry with its neighbour low-passes the loop on every trip, and the 0.996
        // factor makes the note decay; the old value has already been taken as the output.
        loop[pos] = 0.996 * 0.5 * (loop[pos] + loop[next]);
        s = (float) y;
        pos = next;
    }

    return out;
}

/** A guitar-like line: a pluck every half second, walking over the low strings. */
inline std::vector<float> guitarLine (double sampleRate, double seconds)
{
    // Eight note frequencies, used in turn: note i takes notes[i % 8] and seed i + 7, so each note
    // gets its own burst.
    static const double notes[] = { 82.41, 110.0, 146.83, 196.0, 123.47, 164.81, 98.0, 130.81 };
    std::vector<float> out ((size_t) (sampleRate * seconds), 0.0f);
    const auto noteLength = (size_t) (sampleRate * 0.5);

    for (size_t start = 0, i = 0; start < out.size(); start += noteLength, ++i)
    {
        const auto note = pluckedString (sampleRate, notes[i % 8], 0.5, 0.4, (uint32_t) (i + 7));

        // The last note is cut where the buffer ends: 1.2 s at 48000 Hz holds two whole notes and
        // 0.2 s of a third.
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

/** Pitch by the cumulative-mean-normalised difference (YIN), in Hz; 0 when nothing is periodic. */
inline double periodicPitch (const float* x, size_t n, double sampleRate, double minHz, double maxHz)
{
    // Lags are searched between the periods of maxHz and minHz: at 48000 Hz with 40 ... 400 Hz
    // that is 120 ... 1200 samples.
    const auto minLag = (size_t) (sampleRate / maxHz);
    const auto maxLag = (size_t) (sampleRate / minHz);
    // Every lag is compared over the same window, so n must exceed maxLag + 1; with n = 14400 and
    // maxLag 1200 the window is 13199 samples.
    const size_t window = n - maxLag - 1;
    std::vector<double> d (maxLag + 2, 0.0);

    for (size_t tau = 1; tau <= maxLag + 1; ++tau)
    {
        double sum = 0.0;

        for (size_t j = 0; j < window; ++j)
        {
            const double diff = (double) x[j] - (double) x[j + tau];
            sum += diff * diff;
        }

        d[tau] = sum;
    }

    std::vector<double> cmnd (maxLag + 2, 1.0);
    double running = 0.0;

    for (size_t tau = 1; tau <= maxLag + 1; ++tau)
    {
        running += d[tau];
        // Divides each difference by its running mean over lags 1 ... tau, so values near 0 mark a
        // strong period and values near 1 mark none; the floor avoids dividing by zero on silence.
        cmnd[tau] = d[tau] * (double) tau / std::max (running, 1e-30);
    }

    // Starting at 2 or above makes cmnd[tau - 1] a real lag, and stopping at maxLag keeps cmnd[tau
    // + 1] inside the vector.
    for (size_t tau = std::max<size_t> (minLag, 2); tau <= maxLag; ++tau)
    {
        // The first lag under 0.15 is taken, not the global minimum, so a multiple of the period
        // is not picked; the walk then moves to the bottom of that dip.
        if (cmnd[tau] < 0.15)
        {
            while (tau + 1 <= maxLag && cmnd[tau + 1] < cmnd[tau])
                ++tau;

            const double a = cmnd[tau - 1], b = cmnd[tau], c = cmnd[tau + 1];
            const double den = a - 2.0 * b + c;
            // A parabola through the three neighbours refines the lag by a fraction of a sample; a
            // flat neighbourhood gives no shift.
            const double shift = std::abs (den) > 1e-12 ? 0.5 * (a - c) / den : 0.0;
            return sampleRate / ((double) tau + shift);
        }
    }

    return 0.0;
}

inline double rms (const float* x, size_t n)
{
    double sum = 0.0;

    for (size_t i = 0; i < n; ++i)
        sum += (double) x[i] * (double) x[i];

    // An empty buffer divides by 1 and gives 0 rather than NaN.
    return std::sqrt (sum / (double) std::max<size_t> (n, 1));
}

inline bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v)
                        { return std::isfinite (v); });
}

/** Runs the whole input through the engine in chunks of the given length. */
inline std::vector<float> run (BassEngine& engine, const std::vector<float>& in, int chunk)
{
    std::vector<float> out (in.size());

    for (size_t pos = 0; pos < in.size(); pos += (size_t) chunk)
    {
        // The last call is shorter when the chunk does not divide the input: 48000 samples in
        // chunks of 333 give 144 full calls and one of 48.
        const auto n = (int) std::min<size_t> ((size_t) chunk, in.size() - pos);
        engine.process (in.data() + pos, out.data() + pos, n);
    }

    return out;
}

inline void prepareEngine (BassEngine& engine, double sampleRate, int mode)
{
    // mode is set before prepare, so the engine is prepared in that mode; the tests expect
    // lastMode to equal it afterwards.
    engine.mode = mode;
    engine.prepare (sampleRate, EngineSettings {});
}
} // namespace enginetest
