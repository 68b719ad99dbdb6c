#pragma once

#include "engine/Filters.h"

#include <cstdint>

/** Trapezoidal state-variable filter used as band-pass; retuned on every step. */
struct SvfBandPass
{
    double ic1 = 0.0;
    double ic2 = 0.0;
    double k = 0.7;

    void reset() noexcept
    {
        ic1 = 0.0;
        ic2 = 0.0;
    }

    /** One step at centre frequency fc; returns the band output (k * band peaks at 1). */
    double process (double v, double fc, double sampleRate) noexcept;
};

/** Adds harmonics 2 to 5 of the note to the band below 900 Hz, level-matched to the plain band. */
struct HarmonicReinforcer
{
    HarmonicReinforcer();

    SvfBandPass detector;
    SvfBandPass bands[4];
    double detectorAttackCoef = 0.0;
    double detectorReleaseCoef = 0.0;
    double detectorEnvelope = 0.0;
    double lowAttackCoef = 0.0;
    double lowReleaseCoef = 0.0;
    double lowEnvelope = 0.0;
    double sumAttackCoef = 0.0;
    double sumReleaseCoef = 0.0;
    double sumEnvelope = 0.0;
    double activeCoef = 0.0;
    double active = 0.0;
    double gainCoef = 0.0;
    double gain = 0.0;
    Biquad lowPass[2];
    double sampleRate = 48000.0;
    double weights[4];

    /** Coefficients for the rate, then reset(). */
    void prepare (double newSampleRate);

    /** Clears every filter state and envelope; the coefficients stay. */
    void reset() noexcept;

    double process (double x, double f0, double voiced, double harmonic, double density) noexcept;
};

/** Compresses the band below 250 Hz against its own slow average. */
struct TightCompressor
{
    Biquad lowPass[2];
    double attackCoef = 0.0;
    double releaseCoef = 0.0;
    double envelope = 0.0;
    double gainCoef = 0.0;
    double gain = 0.0;
    double average = 1.0e-4;
    double averageCoef = 0.0;

    void prepare (double sampleRate);
    void reset() noexcept;
    double process (double x, double tight) noexcept;
};

/** Scales or softens attack transients and darkens the note after its attack. */
struct PluckShaper
{
    double fastAttackCoef = 0.0;
    double fastReleaseCoef = 0.0;
    double fastEnvelope = 0.0;
    double slowAttackCoef = 0.0;
    double slowReleaseCoef = 0.0;
    double slowEnvelope = 0.0;
    double smoothCoef = 0.0;
    double transientAmount = 0.0;
    double sustainState = 0.0;
    double softenState = 0.0;
    int64_t samplesSinceAttack = 0;
    double sampleRate = 48000.0;

    void prepare (double newSampleRate);
    void reset() noexcept;
    double process (double x, double pluck, double sustain, double darkness) noexcept;
};
