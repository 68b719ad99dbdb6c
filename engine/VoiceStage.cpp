/*
 * Colours a voice with a per-voice three-section EQ and a short feed-forward comb held in
 * combRing. When drive or grit is active, a 250 Hz crossover of two cascaded Butterworth sections
 * splits the result. The high band is tanh-saturated, DC-blocked and crossfaded with its dry self,
 * while the low band passes untouched. prepare sizes the ring that setVoice clamps its delay to
 * and that process indexes, so it must come first.
 */
#include "engine/VoiceStage.h"

#include <cmath>

namespace
{
constexpr double crossoverHz = 250.0;
constexpr double activeThreshold = 1.0e-6;

constexpr double jCombSeconds = 0.0009;
constexpr double jCombGain = -0.2;
// At 48 kHz these delays give 43 samples for J and 76 for Modern.
constexpr double modernCombSeconds = 0.0016;
constexpr double modernCombGain = -0.16;

constexpr BiquadCoefficients passThrough { 1.0, 0.0, 0.0, 0.0, 0.0 };

int combDelayFor (double sampleRate, double seconds)
{
    // Truncates to whole samples, with a minimum of one.
    const int samples = (int) (sampleRate * seconds);
    return samples > 1 ? samples : 1;
}
} // namespace

void VoiceStage::prepare (double sampleRate, int initialVoice)
{
    combRing.assign ((size_t) combRingSize, 0.0);
    combPos = 0;
    // Voice 0 puts pass-through coefficients in the EQ and zeroes the comb gain before the states
    // are cleared; the requested voice is applied last.
    setVoice (0, sampleRate);

    // Cleared too, so that nothing the stage held before (a non-finite value among it) outlives a prepare.
    eq.reset();

    for (auto& s : crossoverLow)
    {
        s.setCoefficients (makeButterworthLowPass (crossoverHz, sampleRate));
        s.reset();
    }

    for (auto& s : crossoverHigh)
    {
        s.setCoefficients (makeButterworthHighPass (crossoverHz, sampleRate));
        s.reset();
    }

    dcBlock.setCoefficients (makeFirstOrderHighPass (dcBlockHz, sampleRate));
    dcBlock.reset();

    setVoice (initialVoice, sampleRate);
}

void VoiceStage::setVoice (int newVoice, double sampleRate)
{
    voice = newVoice;

    if (newVoice == 1)
    {
        eq.sections[0].setCoefficients (makePeak (120.0, 1.0, 0.8, sampleRate));
        eq.sections[1].setCoefficients (makePeak (450.0, -1.5, 1.0, sampleRate));
        eq.sections[2].setCoefficients (makePeak (800.0, 2.0, 0.9, sampleRate));
        combGain = jCombGain;
        combDelay = combDelayFor (sampleRate, jCombSeconds);
    }
    else if (newVoice == 2)
    {
        eq.sections[0].setCoefficients (makeShelf (70.0, 1.5, sampleRate, false, shelfSlope));
        eq.sections[1].setCoefficients (makePeak (500.0, -2.5, 0.9, sampleRate));
        eq.sections[2].setCoefficients (makePeak (1900.0, 1.5, 0.8, sampleRate));
        combGain = modernCombGain;
        combDelay = combDelayFor (sampleRate, modernCombSeconds);
    }
    else
    {
        // Voice 0 and any unlisted value turn the EQ and comb off; combDelay keeps its last value.
        for (auto& s : eq.sections)
            s.setCoefficients (passThrough);

        combGain = 0.0;
    }

    const int ringSize = (int) combRing.size();

    // Keeps the delay inside the 512-entry ring, at most 511 samples.
    if (combDelay >= ringSize)
        combDelay = ringSize - 1;

    // After a switch to a shorter delay, the write position restarts so that it stays below the
    // new length.
    if (combPos >= combDelay && combDelay > 0)
        combPos = 0;
}

double VoiceStage::process (double x) noexcept
{
    double e = eq.process (x);

    if (combGain != 0.0 && combDelay > 0)
    {
        const double d = combRing[(size_t) combPos];
        combRing[(size_t) combPos] = e;

        if (++combPos >= combDelay)
            combPos = 0;

        // Adds the input from combDelay samples ago at a negative gain: at J and 48 kHz, e +
        // (-0.2) × e[n - 43].
        e = e + d * combGain;
    }

    // Written with negations, so a NaN drive or grit also counts as inactive.
    if (! (drive > activeThreshold) && ! (grit > activeThreshold))
        return e;

    const double low = crossoverLow[1].process (crossoverLow[0].process (e));
    const double high = crossoverHigh[1].process (crossoverHigh[0].process (e));

    const double u = 4.0 * drive + 1.0;
    // Dividing by tanh(u) keeps ±1 mapped to ±1 at every drive; drive 0 still gives u = 1.
    double p = std::tanh (high * u) / std::tanh (u);

    if (grit > activeThreshold)
    {
        const double v = 6.0 * grit + 1.0;
        p = grit * std::tanh (v * p) / std::tanh (v) + (1.0 - grit) * p;
    }

    p = dcBlock.process (p);

    // The larger of grit and drive sets the crossfade: with drive 0.3 and grit 0.5, half the dry
    // high band and half the saturated one are mixed with the full low band.
    const double w = grit > drive ? grit : drive;
    return (1.0 - w) * high + low + w * p;
}
