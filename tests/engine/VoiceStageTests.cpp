/*
 * Checks VoiceStage sample by sample through process(), on stages that preparedStage builds with
 * prepare (sampleRate, voice). The helpers measure results in the frequency domain. amplitudeAt
 * correlates an output with a sine and a cosine, and sectionGainDb does the same with one Biquad's
 * impulse response. measuredCombDelay separates the comb tap from the equaliser by running a copy
 * of the equaliser beside the stage. The tests read and write the stage's public fields directly
 * (eq, combRing, combPos, combDelay, combGain, drive, grit, the crossover filters and dcBlock), so
 * any change to those fields reaches these tests.
 */
#include "engine/VoiceStage.h"

#include "EngineTestSignals.h"
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Pi to double precision, used for the sine phases and for the bilinear warping below.
constexpr double pi = 3.14159265358979323846;

using enginetest::whiteNoise;

// Returns a stage already prepared at the given rate and voice; the test names call voices 0, 1
// and 2 P, J and Modern.
VoiceStage preparedStage (double sampleRate, int voice)
{
    VoiceStage v;
    v.prepare (sampleRate, voice);
    return v;
}

/** Amplitude of the hz component of y over a whole number of periods. */
double amplitudeAt (const std::vector<double>& y, double hz, double sampleRate)
{
    // Correlates y with a cosine and a sine at hz. Over whole periods the cross terms cancel, so
    // 2·hypot/N is the amplitude; for example, 4800 samples at 48 kHz hold exactly 400 periods of
    // 4 kHz, while a fraction of a period would leave leakage in the result.
    double c = 0.0, s = 0.0;

    for (size_t n = 0; n < y.size(); ++n)
    {
        const double w = 2.0 * pi * hz * (double) n / sampleRate;
        c += y[n] * std::cos (w);
        s += y[n] * std::sin (w);
    }

    return 2.0 * std::hypot (c, s) / (double) y.size();
}

/** Runs a sine for settle + measure samples and returns the measured part of the output. */
std::vector<double> runSine (VoiceStage& v, double hz, double amplitude, double sampleRate, int settle, int measure)
{
    std::vector<double> y;
    y.reserve ((size_t) measure);

    for (int n = 0; n < settle + measure; ++n)
    {
        const double out = v.process (amplitude * std::sin (2.0 * pi * hz * n / sampleRate));

        // The first settle samples let the filters' start-up transients die away and are dropped;
        // only the following measure samples are kept.
        if (n >= settle)
            y.push_back (out);
    }

    return y;
}

/** The first sample at which the stage's impulse response leaves that of its own equaliser: the comb tap. */
int measuredCombDelay (VoiceStage v, double& tapOverDirect)
{
    // The copy and the stage's own equaliser both start from cleared states, so their outputs
    // agree while only the equaliser contributes. The comb ring and position are not touched,
    // which is why callers pass a freshly prepared stage.
    FilterTriple eq = v.eq;
    eq.reset();
    v.eq.reset();

    for (int n = 0; n < 1024; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        const double direct = eq.process (x);
        const double y = v.process (x);

        // At the tap sample the stage adds gain times the equaliser's first impulse sample, so
        // dividing the difference by a cleared equaliser's response to 1.0 gives the tap gain; for
        // example, voice 1 at 48 kHz yields n = 43 and -0.2.
        if (std::abs (y - direct) > 1e-12)
        {
            FilterTriple fresh = v.eq;
            fresh.reset();
            tapOverDirect = (y - direct) / fresh.process (1.0);
            return n;
        }
    }

    // -1 when no difference shows within 1024 samples, as with a zero comb gain.
    return -1;
}

/** Gain in dB of one section at hz, from its impulse response (states cleared). */
double sectionGainDb (Biquad section, double hz, double sampleRate)
{
    // Sums the impulse response times e^(-jwn): a discrete-time Fourier transform cut off at 65536
    // samples. At hz = 0 it is just the sum of the response, its DC gain, and at sr / 2 w is pi.
    section.reset();
    const double w = 2.0 * pi * hz / sampleRate;
    double c = 0.0, s = 0.0;

    for (int n = 0; n < 1 << 16; ++n)
    {
        const double h = section.process (n == 0 ? 1.0 : 0.0);
        c += h * std::cos (w * n);
        s -= h * std::sin (w * n);
    }

    return 20.0 * std::log10 (std::hypot (c, s));
}

/** Where a bilinear peaking section of width q has half its dB gain: the analogue edges lie
    1/q apart around a centre of 1, warped onto the section's centre. */
double halfGainHz (double centreHz, double q, double sampleRate, bool upper)
{
    // The edge solves e − 1/e = ±1/q, so the lower and upper edges multiply to 1 and lie 1/q
    // apart; with q = 1 they are about 0.618 and 1.618. The atan of edge·tan(πf/fs) then maps that
    // analogue edge back onto a digital frequency through the bilinear transform's tan warping.
    const double edge = ((upper ? 1.0 : -1.0) / q + std::sqrt (1.0 / (q * q) + 4.0)) / 2.0;
    return sampleRate / pi * std::atan (edge * std::tan (pi * centreHz / sampleRate));
}
} // namespace

TEST (VoiceStage, PreparationSizesTheRingAndDesignsTheCrossover)
{
    // Voice 2 at 48 kHz: a 512-slot ring, delay 76, position 0 and cleared crossover states. The
    // positive leading coefficients show that the crossover and the DC blocker have been designed.
    auto v = preparedStage (48000.0, 2);
    EXPECT_EQ (v.combRing.size(), 512u);
    EXPECT_EQ (v.voice, 2);
    EXPECT_EQ (v.combDelay, 76);
    EXPECT_EQ (v.combPos, 0);
    EXPECT_EQ (v.crossoverLow[1].s1, 0.0);
    EXPECT_GT (v.crossoverLow[0].b0, 0.0);
    EXPECT_GT (v.dcBlock.b0, 0.0);

    // A new preparation clears the comb and the equaliser: nothing of what ran before survives it.
    for (double x : whiteNoise (500, 1))
        v.process (x);

    // Makes the check below meaningful: the equaliser must hold state before the stage is prepared
    // again, or cleared states would prove nothing.
    ASSERT_NE (v.eq.sections[1].s1, 0.0);
    v.prepare (48000.0, 2);

    for (const auto& s : v.eq.sections)
    {
        EXPECT_EQ (s.s1, 0.0);
        EXPECT_EQ (s.s2, 0.0);
    }

    EXPECT_EQ (v.combPos, 0);

    for (double d : v.combRing)
        ASSERT_EQ (d, 0.0);
}

TEST (VoiceStage, VoicePPassesTheInputUnchanged)
{
    auto v = preparedStage (48000.0, 0);

    // Exact equality: voice 0 must return every sample bit for bit, not merely close to it.
    for (double x : whiteNoise (5000, 2))
        ASSERT_EQ (v.process (x), x);
}

TEST (VoiceStage, VoiceJAddsMinusAFifthOfTheEqualisedImpulse43SamplesLater)
{
    auto v = preparedStage (48000.0, 1);
    // A copy of the stage's equaliser, run on the same impulse, gives the equaliser's own response
    // h.
    FilterTriple eq = v.eq;
    const int length = 400;
    std::vector<double> h, y;

    for (int n = 0; n < length; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        h.push_back (eq.process (x));
        y.push_back (v.process (x));
    }

    ASSERT_NE (h[0], 1.0); // the equaliser does shape the impulse

    for (int n = 0; n < length; ++n)
    {
        const double expected = h[(size_t) n] + (n >= 43 ? -0.2 * h[(size_t) (n - 43)] : 0.0);
        // A tolerance of 1e-15 leaves room for rounding alone, across all 400 samples.
        ASSERT_NEAR (y[(size_t) n], expected, 1e-15) << n;
    }
}

TEST (VoiceStage, VoicingEqualisersHaveTheirCentresGainsAndWidths)
{
    struct Peak
    {
        int voice, section;
        double hz, db, q;
    };

    const double sr = 48000.0;

    // Each entry holds voice, section index, centre Hz, gain in dB at the centre, and q. The gain
    // must be met at the centre and halved at both warped band edges, which pins the bandwidth as
    // well.
    for (const auto& k : { Peak { 1, 0, 120.0, 1.0, 0.8 },
                           Peak { 1, 1, 450.0, -1.5, 1.0 },
                           Peak { 1, 2, 800.0, 2.0, 0.9 },
                           Peak { 2, 1, 500.0, -2.5, 0.9 },
                           Peak { 2, 2, 1900.0, 1.5, 0.8 } })
    {
        const auto section = preparedStage (sr, k.voice).eq.sections[k.section];
        SCOPED_TRACE (testing::Message() << "voice " << k.voice << ", section " << k.section);
        EXPECT_NEAR (sectionGainDb (section, k.hz, sr), k.db, 1e-6);
        EXPECT_NEAR (sectionGainDb (section, halfGainHz (k.hz, k.q, sr, false), sr), k.db / 2.0, 1e-6);
        EXPECT_NEAR (sectionGainDb (section, halfGainHz (k.hz, k.q, sr, true), sr), k.db / 2.0, 1e-6);
    }

    // Modern opens with a low shelf: +1.5 dB at 0 Hz, half of it at 70 Hz, none at the top.
    const auto shelf = preparedStage (sr, 2).eq.sections[0];
    EXPECT_NEAR (sectionGainDb (shelf, 0.0, sr), 1.5, 1e-6);
    EXPECT_NEAR (sectionGainDb (shelf, 70.0, sr), 0.75, 1e-6);
    EXPECT_NEAR (sectionGainDb (shelf, sr / 2.0, sr), 0.0, 1e-6);
}

TEST (VoiceStage, CombDelaysAtCommonRates)
{
    struct Case
    {
        double rate;
        int voice, delay;
        double gain;
    };

    // Delays scale with the rate (43 at 48 kHz and 86 at 96 kHz for voice 1), while the tap gain
    // depends only on the voice.
    for (const auto& k : { Case { 44100.0, 1, 39, -0.2 },
                           Case { 44100.0, 2, 70, -0.16 },
                           Case { 48000.0, 1, 43, -0.2 },
                           Case { 48000.0, 2, 76, -0.16 },
                           Case { 96000.0, 1, 86, -0.2 },
                           Case { 96000.0, 2, 153, -0.16 },
                           Case { 192000.0, 1, 172, -0.2 },
                           Case { 192000.0, 2, 307, -0.16 },
                           Case { 320000.0, 2, 511, -0.16 }, // capped to the ring
                           Case { 1000.0, 1, 1, -0.2 } }) // never below one sample
    {
        auto v = preparedStage (k.rate, k.voice);
        double tap = 0.0;
        EXPECT_EQ (measuredCombDelay (v, tap), k.delay) << k.rate << " voice " << k.voice;
        EXPECT_NEAR (tap, k.gain, 1e-12) << k.rate << " voice " << k.voice;
    }
}

TEST (VoiceStage, SwitchJToModernKeepsRingAndPosition)
{
    auto v = preparedStage (48000.0, 1);

    for (double x : whiteNoise (100, 3))
        v.process (x);

    // 100 samples with a 43-sample delay leave the position at 100 mod 43 = 14. That is below the
    // new delay of 76, so the position is kept, along with every ring sample.
    ASSERT_EQ (v.combPos, 100 % 43);
    const auto ring = v.combRing;

    v.setVoice (2, 48000.0);
    EXPECT_EQ (v.combDelay, 76);
    EXPECT_EQ (v.combPos, 100 % 43);
    EXPECT_EQ (v.combRing, ring);
}

TEST (VoiceStage, SwitchModernToJMovesAnOutOfRangePositionBack)
{
    auto v = preparedStage (48000.0, 2);

    for (double x : whiteNoise (60, 4))
        v.process (x);

    // 60 samples with the 76-sample delay leave position 60, which is not below the new delay of
    // 43, so setVoice puts it back to 0.
    ASSERT_EQ (v.combPos, 60);
    v.setVoice (1, 48000.0);
    EXPECT_EQ (v.combDelay, 43);
    EXPECT_EQ (v.combPos, 0);
}

TEST (VoiceStage, SwitchToPLeavesOnlyTwoSamplesOfEqualiserTail)
{
    auto v = preparedStage (48000.0, 1);

    for (double x : whiteNoise (1000, 5))
        v.process (x);

    v.setVoice (0, 48000.0);
    // Switching to voice 0 keeps the delay at 43 but sets the comb gain to zero.
    EXPECT_EQ (v.combDelay, 43);
    EXPECT_EQ (v.combGain, 0.0);

    const auto x = whiteNoise (500, 6);
    // The first output still carries what the equaliser held. From the third sample on, the output
    // must equal the input exactly; the second sample is not checked.
    EXPECT_NE (v.process (x[0]), x[0]);

    for (size_t n = 1; n < x.size(); ++n)
    {
        const double y = v.process (x[n]);

        if (n >= 2)
            ASSERT_EQ (y, x[n]) << n;
    }
}

TEST (VoiceStage, UnknownVoicesBehaveAsP)
{
    for (int voice : { 3, -1 })
    {
        auto v = preparedStage (48000.0, 2);
        v.setVoice (voice, 48000.0);
        EXPECT_EQ (v.voice, voice);
        EXPECT_EQ (v.combGain, 0.0);

        for (double x : whiteNoise (300, 7))
            ASSERT_EQ (v.process (x), x);
    }
}

TEST (VoiceStage, AmountsAtTheThresholdDoNotSaturate)
{
    auto v = preparedStage (48000.0, 0);
    // Amounts of 1e-6 count as off: the output equals the amplified input exactly, and the
    // crossover and DC-blocker states stay zero, so the saturating path is skipped altogether.
    v.drive = 1.0e-6;
    v.grit = 1.0e-6;

    for (double x : whiteNoise (1000, 8))
        ASSERT_EQ (v.process (4.0 * x), 4.0 * x);

    EXPECT_EQ (v.crossoverLow[0].s1, 0.0);
    EXPECT_EQ (v.crossoverHigh[1].s2, 0.0);
    EXPECT_EQ (v.dcBlock.s1, 0.0);

    // Just above the threshold, a single sample already runs through the crossover and the DC
    // blocker.
    v.grit = 1.01e-6;
    v.process (0.5);
    EXPECT_NE (v.crossoverLow[0].s1, 0.0);
    EXPECT_NE (v.dcBlock.s1, 0.0);
}

TEST (VoiceStage, SmallSignalGainAboveTheCrossover)
{
    // For small signals each normalised saturator is a gain of a / tanh (a); the high band is
    // cross-faded to it by the larger amount.
    struct Case
    {
        double drive, grit;
    };

    const double sr = 48000.0;

    // Worked case, drive 0 and grit 1: u = 1, soft = 1/tanh 1 ≈ 1.313, v = 7, hard ≈ 7.000 and w =
    // 1, so the gain at 4 kHz is about 9.19.
    for (const auto& k : { Case { 0.0, 0.0 }, Case { 1.0, 0.0 }, Case { 0.0, 1.0 }, Case { 0.3, 0.6 }, Case { 0.6, 0.3 } })
    {
        const double u = 4.0 * k.drive + 1.0;
        const double v = 6.0 * k.grit + 1.0;
        const double soft = u / std::tanh (u);
        const double hard = k.grit > 0.0 ? k.grit * v / std::tanh (v) + 1.0 - k.grit : 1.0;
        const double w = std::max (k.drive, k.grit);
        const double expected = (1.0 - w) + w * soft * hard;

        auto stage = preparedStage (sr, 0);
        stage.drive = k.drive;
        stage.grit = k.grit;
        // An amplitude of 1e-4 keeps the saturators in their small-signal region. 9600 samples
        // settle, then 4800 (400 periods of 4 kHz) are measured, to within 0.1% of the expected
        // gain.
        const auto y = runSine (stage, 4000.0, 1.0e-4, sr, 9600, 4800);
        EXPECT_NEAR (amplitudeAt (y, 4000.0, sr) / 1.0e-4, expected, 1e-3 * expected) << k.drive << " " << k.grit;
    }
}

TEST (VoiceStage, LowBandStaysCleanUnderFullDrive)
{
    const double sr = 48000.0;
    auto stage = preparedStage (sr, 0);
    stage.drive = 1.0;
    stage.grit = 1.0;
    // What leaks into the high band is small, even after the saturators' small-signal gain of 35.
    const auto y = runSine (stage, 25.0, 0.8, sr, 24000, 9600);
    EXPECT_NEAR (amplitudeAt (y, 25.0, sr), 0.8, 0.005);
    EXPECT_LT (amplitudeAt (y, 75.0, sr), 0.001);
}

TEST (VoiceStage, FullDriveLeavesNoCleanHighBand)
{
    const double sr = 48000.0;
    auto peakOut = [sr] (double drive)
    {
        auto stage = preparedStage (sr, 0);
        stage.drive = drive;
        double peak = 0.0;

        // An amplitude of 4 at 2 kHz drives the high band hard; the peak is taken over 4800
        // samples after 4800 samples of settling.
        for (double y : runSine (stage, 2000.0, 4.0, sr, 4800, 4800))
            peak = std::max (peak, std::abs (y));

        return peak;
    };

    EXPECT_LT (peakOut (1.0), 1.05); // only the bounded saturator remains
    EXPECT_GT (peakOut (0.5), 2.0); // half of the clean band shows through
}

TEST (VoiceStage, SaturatorOutputIsDcBlocked)
{
    // An asymmetric waveform above the crossover gains a DC offset in the saturator.
    const double sr = 48000.0;
    auto meanOut = [sr] (bool blockDc)
    {
        auto stage = preparedStage (sr, 0);
        stage.drive = 1.0;

        // Replacing the blocker's coefficients with {1, 0, 0, 0, 0} gives the reference run, whose
        // mean must show the offset.
        if (! blockDc)
            stage.dcBlock.setCoefficients ({ 1.0, 0.0, 0.0, 0.0, 0.0 });

        double sum = 0.0;
        // One second each of settling and measuring covers 1000 whole periods of the 1 kHz
        // fundamental, so the AC parts average out and only DC remains in the mean.
        const int settle = 48000, measure = 48000;

        for (int n = 0; n < settle + measure; ++n)
        {
            const double t = 2.0 * pi * 1000.0 * n / sr;
            const double y = stage.process (0.9 * std::sin (t) + 0.5 * std::cos (2.0 * t));

            if (n >= settle)
                sum += y;
        }

        return sum / measure;
    };

    EXPECT_GT (std::abs (meanOut (false)), 0.01);
    EXPECT_LT (std::abs (meanOut (true)), 1e-4);
}
