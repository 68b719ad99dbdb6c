/*
 * Follows the rectified input with a fast-attack, slower-release envelope and a much slower
 * running average, and takes a rising envelope that clears an absolute floor and the average by a
 * ratio as an onset. For a fixed window after each onset it keeps the largest per-sample rise and
 * the peak envelope, and their ratio becomes a sharpness score smoothed from note to note.
 * prepare() must run before process(): it derives every coefficient and sample count from the rate
 * and clears all running state.
 */
#include "engine/AttackSharpnessMeter.h"
#include "engine/Smoothing.h"

#include <cmath>

namespace
{
constexpr double attackSeconds = 0.0006;
constexpr double releaseSeconds = 0.03;
constexpr double windowSeconds = 0.014;
constexpr double refractorySeconds = 0.06;
// Far enough in the past that the very first onset always passes the refractory test.
constexpr int64_t noOnset = -1000000;

constexpr float averageStep = 0.001f;
constexpr float onsetFloor = 1.0e-4f;
constexpr float averageFloor = 1.0e-5f;
constexpr float onsetRatio = 1.6f;
constexpr float peakGuard = 1.0e-9f;
constexpr float valueSmoothing = 0.2f;
} // namespace

void AttackSharpnessMeter::prepare (double sampleRate)
{
    attackCoef = (float) smoothingStep (sampleRate, attackSeconds);
    releaseCoef = (float) smoothingStep (sampleRate, releaseSeconds);
    // At 48 kHz the window is 672 samples and the refractory gap 2880.
    windowSamples = (int) (sampleRate * windowSeconds);
    refractorySamples = (int) (sampleRate * refractorySeconds);

    envelope = 0.0f;
    average = 0.0f;
    previousEnvelope = 0.0f;
    measuring = false;
    windowRemaining = 0;
    sampleCount = 0;
    lastOnset = noOnset;
    maxRise = 0.0f;
    peak = 0.0f;
    value = 0.0f;
    hasValue = false;
}

void AttackSharpnessMeter::process (float x) noexcept
{
    const float a = std::fabs (x);
    const float coef = a > envelope ? attackCoef : releaseCoef;

    ++sampleCount;
    envelope = envelope + (a - envelope) * coef;
    const float rise = envelope - previousEnvelope;
    previousEnvelope = envelope;
    average = average + (envelope - average) * averageStep;

    if (! measuring)
    {
        const float reference = average > averageFloor ? average : averageFloor;
        const bool onset = envelope > onsetFloor
                           && envelope > onsetRatio * reference
                           && rise > 0.0f
                           && sampleCount - lastOnset > refractorySamples;

        if (! onset)
            return;

        windowRemaining = windowSamples;
        maxRise = 0.0f;
        peak = 0.0f;
        measuring = true;
        lastOnset = sampleCount;
    }

    maxRise = rise > maxRise ? rise : maxRise;
    peak = envelope > peak ? envelope : peak;

    if (--windowRemaining > 0)
        return;

    measuring = false;
    // Example: a largest rise of 0.02 against a peak of 0.5 scores 0.04; with a previous value of
    // 0.1 the stored value becomes 0.1 + (0.04 - 0.1) * 0.2 = 0.088.
    float s = maxRise / (peak + peakGuard);

    if (hasValue)
        s = value + (s - value) * valueSmoothing;

    value = s;
    hasValue = true;
}
