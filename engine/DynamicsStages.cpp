/*
 * Implements three per-sample tone stages that each split off a low band or the transient part of
 * the signal, reshape it and recombine it with the rest: a pitch-tracked harmonic reinforcer, a
 * low-band compressor against its own long average, and a pluck and sustain shaper. They share the
 * envelope followers and smoothing coefficients from Smoothing.h, and the reinforcer is built on
 * the trapezoidal band-pass defined here. Each prepare derives its coefficients from the sample
 * rate and ends in reset, so prepare must run before process and again whenever the rate changes.
 */
#include "engine/DynamicsStages.h"
#include "engine/Smoothing.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Clamps v to [lo, hi]; the upper bound is applied first, so when lo > hi the result is lo.
double limit (double v, double lo, double hi) noexcept
{
    v = v > hi ? hi : v;
    return v < lo ? lo : v;
}

// Harmonic reinforcer
constexpr double detectorDamping = 0.25;
constexpr double bandDamping = 0.7;
constexpr double lowestPitchHz = 20.0;
constexpr double highestPitchHz = 200.0;
constexpr double reinforcerLowPassHz = 900.0;
constexpr double activityLevel = 0.005623413251903491; // -45 dB
constexpr double detectorScale = 1.5;
constexpr double decisionThreshold = 0.5;
constexpr double envelopeGuard = 1.0e-12;
constexpr double leastGain = 0.3;

// Tight compressor
constexpr double tightLowPassHz = 250.0;
constexpr double tightOffBelow = 0.001;
constexpr double leastAverage = 1.0e-6;
constexpr double averageHeadroom = 1.6;
constexpr double startAverage = 1.0e-4;
constexpr double averageSeconds = 2.0;

// Pluck shaper
constexpr double transientOffset = 1.05;
constexpr double transientScale = 2.5;
constexpr double attackShare = 0.6;
constexpr double attackHoldSeconds = 0.05;
constexpr int64_t clockAtRest = int64_t (1) << 30;
constexpr double pluckDeadZone = 0.001;
constexpr double pickBoost = 1.2;
constexpr double softenHz = 900.0;
constexpr double sustainOffBelow = 0.001;
constexpr double sustainOpenHz = 9000.0;
constexpr double sustainRangeHz = 7800.0;
constexpr double sustainClosedHz = 1200.0;
constexpr double sustainSeconds = 0.7;
} // namespace

// g is recomputed from fc on each call, so the centre can follow a pitch that changes every
// sample; ic1 and ic2 are the two integrator states, updated trapezoidally.
double SvfBandPass::process (double v, double fc, double sampleRate) noexcept
{
    const double g = std::tan (pi * limitCorner (fc, sampleRate) / sampleRate);
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const double w = v - ic2;
    const double band = a1 * ic1 + a2 * w;
    const double lowOut = ic2 + a2 * ic1 + a3 * w;
    ic1 = 2.0 * band - ic1;
    ic2 = 2.0 * lowOut - ic2;
    return band;
}

//==============================================================================
HarmonicReinforcer::HarmonicReinforcer()
    : weights { 0.53, 0.39, 0.55, 0.6 }
{
}

void HarmonicReinforcer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    detector.k = detectorDamping;

    for (auto& b : bands)
        b.k = bandDamping;

    detectorAttackCoef = smoothingCoef (sampleRate, 0.005);
    detectorReleaseCoef = smoothingCoef (sampleRate, 0.05);
    lowAttackCoef = smoothingCoef (sampleRate, 0.025);
    lowReleaseCoef = smoothingCoef (sampleRate, 0.025);
    sumAttackCoef = smoothingCoef (sampleRate, 0.025);
    sumReleaseCoef = smoothingCoef (sampleRate, 0.025);
    activeCoef = smoothingCoef (sampleRate, 0.01);
    gainCoef = smoothingCoef (sampleRate, 0.006);

    // The two identical 900 Hz sections are cascaded in process for a steeper split between the
    // low band and the rest.
    for (auto& s : lowPass)
        s.setCoefficients (makeButterworthLowPass (reinforcerLowPassHz, sampleRate));

    reset();
}

void HarmonicReinforcer::reset() noexcept
{
    detector.reset();

    for (auto& b : bands)
        b.reset();

    detectorEnvelope = 0.0;
    lowEnvelope = 0.0;
    sumEnvelope = 0.0;
    active = 0.0;
    gain = 0.0;

    for (auto& s : lowPass)
        s.reset();
}

double HarmonicReinforcer::process (double x, double f0, double voiced, double harmonic, double density) noexcept
{
    // At the 200 Hz upper clamp the fifth-harmonic band sits at 1000 Hz.
    const double f = limit (f0, lowestPitchHz, highestPitchHz);

    // Scaling by k brings the band output to unity at its centre, so the envelope measures the
    // level of the fundamental itself.
    const double d = std::fabs (detector.k * detector.process (x, f, sampleRate));
    followEnvelope (detectorEnvelope, std::fabs (d), detectorAttackCoef, detectorReleaseCoef);

    // Reinforcement switches on only when the block is voiced, harmonic, and the fundamental's
    // envelope times 1.5 exceeds -45 dB; active then glides toward that 0 or 1 instead of jumping.
    const double target = (voiced > decisionThreshold && harmonic > decisionThreshold
                           && detectorEnvelope * detectorScale > activityLevel)
                              ? 1.0
                              : 0.0;
    active = (1.0 - activeCoef) * target + activeCoef * active;

    double harmonics = 0.0;

    for (int i = 0; i < 4; ++i)
    {
        auto& b = bands[i];
        // Band i is tuned to harmonic i + 2 of the clamped pitch, so the four bands cover
        // harmonics 2 to 5.
        harmonics += weights[i] * (b.k * b.process (x, (double) (i + 2) * f, sampleRate));
    }

    const double low = lowPass[1].process (lowPass[0].process (x));
    const double sum = low + density * active * harmonics;

    followEnvelope (lowEnvelope, std::fabs (low), lowAttackCoef, lowReleaseCoef);
    followEnvelope (sumEnvelope, std::fabs (sum), sumAttackCoef, sumReleaseCoef);

    // The gain matches the reinforced band to the level of the plain band: it can only cut, never
    // below 0.3; lowEnvelope 0.1 against sumEnvelope 0.2 gives 0.5. The guard turns two silent
    // envelopes into 1 instead of 0/0.
    const double gt = limit ((lowEnvelope + envelopeGuard) / (sumEnvelope + envelopeGuard), leastGain, 1.0);
    // Because reset sets gain to 0, the low band fades in after each reset.
    gain = gt * (1.0 - gainCoef) + gainCoef * gain;

    // The part of x outside the low band passes unchanged; with active or density at 0 and gain at
    // 1 the output equals x.
    return x - low + gain * sum;
}

//==============================================================================
void TightCompressor::prepare (double sampleRate)
{
    for (auto& s : lowPass)
        s.setCoefficients (makeButterworthLowPass (tightLowPassHz, sampleRate));

    attackCoef = smoothingCoef (sampleRate, 0.005);
    releaseCoef = smoothingCoef (sampleRate, 0.06);
    gainCoef = smoothingCoef (sampleRate, 0.008);
    // averageCoef is the fraction of the gap the average closes each sample, from the two-second
    // smoothing coefficient.
    averageCoef = 1.0 - smoothingCoef (sampleRate, averageSeconds);
    reset();
}

void TightCompressor::reset() noexcept
{
    for (auto& s : lowPass)
        s.reset();

    envelope = 0.0;
    gain = 0.0;
    average = startAverage;
}

double TightCompressor::process (double x, double tight) noexcept
{
    const double low = lowPass[1].process (lowPass[0].process (x));
    followEnvelope (envelope, std::fabs (low), attackCoef, releaseCoef);
    average += (envelope - average) * averageCoef;

    // r compares the low-band envelope with 1.6 times its long average, floored at 1e-6;
    // compression starts only when r exceeds 1.
    const double r = envelope / ((average > leastAverage ? average : leastAverage) * averageHeadroom);
    const bool on = tight > tightOffBelow;
    // Tight 1 with r = 4 gives a gain of 0.5; tight 0.5 with r = 4 gives about 0.71.
    const double target = (r > 1.0 && on) ? std::pow (r, -0.5 * tight) : 1.0;
    gain = (1.0 - gainCoef) * target + gainCoef * gain;

    // At tight 0.001 or below the input is returned as is, while the filters, envelope, average
    // and gain keep running, the gain easing back toward 1.
    return on ? gain * low + (x - low) : x;
}

//==============================================================================
void PluckShaper::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    fastAttackCoef = smoothingCoef (sampleRate, 0.0006);
    fastReleaseCoef = smoothingCoef (sampleRate, 0.008);
    slowAttackCoef = smoothingCoef (sampleRate, 0.02);
    slowReleaseCoef = smoothingCoef (sampleRate, 0.08);
    smoothCoef = smoothingCoef (sampleRate, 0.0015);
    reset();
}

void PluckShaper::reset() noexcept
{
    fastEnvelope = 0.0;
    slowEnvelope = 0.0;
    transientAmount = 0.0;
    sustainState = 0.0;
    softenState = 0.0;
    // A clock far past the hold time lets the first transient after reset count as an attack at
    // once, and keeps the sustain corner closed until then.
    samplesSinceAttack = clockAtRest;
}

double PluckShaper::process (double x, double pluck, double sustain, double darkness) noexcept
{
    followEnvelope (fastEnvelope, std::fabs (x), fastAttackCoef, fastReleaseCoef);
    followEnvelope (slowEnvelope, std::fabs (x), slowAttackCoef, slowReleaseCoef);

    // q stays 0 until the fast envelope exceeds the slow one by 5% and reaches 1 at a ratio of
    // 1.45, since (1.45 - 1.05) * 2.5 = 1.
    const double q = limit ((fastEnvelope / (slowEnvelope + envelopeGuard) - transientOffset) * transientScale, 0.0, 1.0);
    transientAmount = q * (1.0 - smoothCoef) + smoothCoef * transientAmount;
    const double e = limit (transientAmount, 0.0, 1.0);

    // The clock restarts only when the smoothed transient is above 0.6 and more than 50 ms (2400
    // samples at 48 kHz) have passed since the last attack.
    if (e > attackShare && samplesSinceAttack > (int64_t) (sampleRate * attackHoldSeconds))
        samplesSinceAttack = 0;
    else
        ++samplesSinceAttack;

    const auto n = (double) samplesSinceAttack;

    if (std::fabs (pluck - 0.5) > pluckDeadZone)
    {
        // b maps pluck 0 ... 1 to -1 ... 1; tr, the transient share of the sample, is taken out
        // and replaced by t.
        const double b = 2.0 * (pluck - 0.5);
        const double tr = e * x;
        double t;

        if (b >= 0.0)
        {
            // The transient is boosted up to 2.2 times at pluck 1.
            t = (1.0 + pickBoost * b) * tr;
        }
        else
        {
            // The transient is partly replaced by a 900 Hz one-pole low-pass of itself and
            // attenuated: at pluck 0 it becomes (0.35 tr + 0.85 softened) * 0.45.
            const double beta = -b;
            const double u = std::exp (-2.0 * pi * softenHz / sampleRate);
            softenState += (1.0 - u) * (tr - softenState);
            t = ((1.0 - 0.65 * beta) * tr + 0.85 * beta * softenState) * (1.0 - 0.55 * beta);
        }

        x = (x - tr) + t;
    }

    if (sustain > sustainOffBelow)
    {
        const double dk = limit (darkness, 0.0, 1.0);
        // u falls from 1 at the attack with time constant 0.7 s / (2 * darkness + 1): 0.7 s at
        // darkness 0, about 0.23 s at darkness 1.
        const double u = std::exp (-(2.0 * dk + 1.0) * (n / sampleRate) / sustainSeconds);
        // The corner opens to 9000 Hz at each attack, as 7800 + 1200 = 9000, and closes toward
        // 9000 - 7800 * sustain; sustain 1, darkness 0, 0.7 s after the attack gives u ≈ 0.368 and
        // fc ≈ 4070 Hz.
        const double fc = (sustainRangeHz * u + sustainClosedHz - sustainOpenHz) * sustain + sustainOpenHz;
        const double v = std::exp (-2.0 * pi * fc / sampleRate);
        sustainState += (1.0 - v) * (x - sustainState);
        return sustainState;
    }

    return x;
}
