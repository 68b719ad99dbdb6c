/*
 * Exercises three dynamics stages, HarmonicReinforcer, TightCompressor and PluckShaper, one sample
 * at a time at 48 kHz. Each test builds a stage through prepared(), which prepares a
 * default-constructed one. Synthetic sines, steps, noise or decaying plucks go through process,
 * and the tests check the outputs against the inputs and read the stage's public state. Several
 * tests plant state between runs, such as the transient share, the held average or its
 * coefficient, to test one rule of a stage on its own.
 */
#include "engine/DynamicsStages.h"

#include "EngineTestSignals.h"
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;

// Sample n of a sine at the fixed 48 kHz rate, starting at phase 0.
double sine (double hz, double amplitude, int n)
{
    return amplitude * std::sin (2.0 * pi * hz * (double) n / rate);
}

using enginetest::whiteNoise;

template <typename Stage>
Stage prepared()
{
    Stage s;
    s.prepare (rate);
    return s;
}

//==============================================================================
struct Drive
{
    // Control inputs for process, all fully on by default: pitch 100 Hz, voiced 1, harmonic 1,
    // density 1.
    double f0 = 100.0, voiced = 1.0, harmonic = 1.0, density = 1.0;
};

/** Runs the reinforcer on signal(n); returns the largest |output - input| over the last `tail` samples. */
double runReinforcer (HarmonicReinforcer& r, int length, const std::function<double (int)>& signal, Drive d, int tail = 0)
{
    // With tail = 0 no sample is measured and the result is 0. State in r carries over between
    // calls, so a warm-up run can come before a measured one.
    double worst = 0.0;

    for (int n = 0; n < length; ++n)
    {
        const double x = signal (n);
        const double y = r.process (x, d.f0, d.voiced, d.harmonic, d.density);

        if (n >= length - tail)
            worst = std::max (worst, std::abs (y - x));
    }

    return worst;
}

struct Settled
{
    double ratio, gain;
};

/** Envelope ratio sum/low and gain, averaged over the last 100 ms of a 600 ms sine. */
Settled settleReinforcer (double hz, double f0, double density)
{
    auto r = prepared<HarmonicReinforcer>();
    // 600 ms at 48 kHz, with the last 100 ms averaged. lowEnvelope must be nonzero there, or the
    // ratio is not finite.
    const int length = 28800, tail = 4800;
    double ratio = 0.0, gain = 0.0;

    for (int n = 0; n < length; ++n)
    {
        r.process (sine (hz, 0.5, n), f0, 1.0, 1.0, density);

        if (n >= length - tail)
        {
            ratio += r.sumEnvelope / r.lowEnvelope;
            gain += r.gain;
        }
    }

    return { ratio / tail, gain / tail };
}
} // namespace

TEST (HarmonicReinforcer, ConstructionAndPreparation)
{
    HarmonicReinforcer r;
    // Before prepare the detector has k = 0.7, like the bands. prepare moves the detector to 0.25
    // and leaves the bands at 0.7.
    EXPECT_EQ (r.detector.k, 0.7);
    EXPECT_EQ (r.bands[3].k, 0.7);
    EXPECT_EQ (r.sampleRate, 48000.0);
    EXPECT_EQ (r.gain, 0.0);
    EXPECT_EQ (r.lowPass[0].b0, 0.0);

    r.weights[1] = 0.9; // only the constructor sets the weights
    r.prepare (44100.0);
    EXPECT_EQ (r.detector.k, 0.25);
    EXPECT_EQ (r.bands[0].k, 0.7);
    EXPECT_EQ (r.sampleRate, 44100.0);
    EXPECT_EQ (r.weights[0], 0.53);
    EXPECT_EQ (r.weights[1], 0.9);
    EXPECT_EQ (r.weights[3], 0.6);
    // A one-pole coefficient exp(-1 / (fs * tau)) with tau = 6 ms. At 44.1 kHz that is exp(-1 /
    // 264.6), about 0.99623.
    EXPECT_NEAR (r.gainCoef, std::exp (-1.0 / (44100.0 * 0.006)), 1e-15);
    EXPECT_GT (r.lowPass[1].b0, 0.0);
}

TEST (HarmonicReinforcer, QuietNoteStaysBelowTheActivityThreshold)
{
    struct Case
    {
        double amplitude;
        bool active;
    };

    // Half a second of 100 Hz at two levels: 0.002 must leave the stage inactive and 0.01 must
    // switch it on. The last 100 ms are measured.
    for (const auto& k : { Case { 0.002, false }, Case { 0.01, true } })
    {
        auto r = prepared<HarmonicReinforcer>();
        const double worst = runReinforcer (
            r,
            24000,
            [&] (int n)
            { return sine (100.0, k.amplitude, n); },
            {},
            4800);

        if (k.active)
        {
            EXPECT_GT (r.active, 0.99);
            EXPECT_GT (worst, 1e-4);
        }
        else
        {
            EXPECT_EQ (r.active, 0.0);
            // The detector envelope, even raised by 1.5, stays under the fixed limit, and the
            // output equals the input to within 1e-12.
            EXPECT_LT (r.detectorEnvelope * 1.5, 0.005623413251903491);
            EXPECT_NEAR (r.gain, 1.0, 1e-12);
            EXPECT_LT (worst, 1e-12); // output is the input
        }
    }
}

TEST (HarmonicReinforcer, UnvoicedOrInharmonicOrZeroDensityLeavesTheInput)
{
    // Each drive row turns something off: voicing 0.5, harmonicity 0.5, both at 0, or density 0.
    // Half values count as off here.
    for (const auto& d : { Drive { 100.0, 0.5, 1.0, 1.0 },
                           Drive { 100.0, 1.0, 0.5, 1.0 },
                           Drive { 100.0, 0.0, 0.0, 1.5 },
                           Drive { 100.0, 1.0, 1.0, 0.0 } })
    {
        auto r = prepared<HarmonicReinforcer>();
        auto loud = [] (int n)
        { return sine (100.0, 0.5, n); };
        // 200 ms at full drive comes first, so the check shows the stage turning off rather than
        // never turning on.
        runReinforcer (r, 9600, loud, Drive {}); // activity up first
        ASSERT_GT (r.active, 0.9);

        // Then 800 ms with the row's drive, judged on the last 100 ms.
        const double worst = runReinforcer (r, 38400, loud, d, 4800);
        EXPECT_LT (worst, 1e-9) << d.voiced << " " << d.harmonic << " " << d.density;

        // With density 0 the activity need not fall; only the output must match the input.
        if (d.density > 0.0)
            EXPECT_LT (r.active, 1e-9);
    }
}

TEST (HarmonicReinforcer, PitchIsLimitedTo20To200Hz)
{
    // A 60 Hz plus 450 Hz mix at full drive for 200 ms, returned whole so that runs can be
    // compared sample by sample.
    auto output = [] (double f0)
    {
        auto r = prepared<HarmonicReinforcer>();
        std::vector<double> y;

        for (int n = 0; n < 9600; ++n)
            y.push_back (r.process (sine (60.0, 0.5, n) + sine (450.0, 0.2, n), f0, 1.0, 1.0, 1.5));

        return y;
    };

    // Pitches below 20 Hz, including 0 and negative values, act as 20 Hz, and pitches above 200 Hz
    // act as 200 Hz. Pitches inside that range still change the output.
    EXPECT_EQ (output (0.0), output (20.0));
    EXPECT_EQ (output (-50.0), output (20.0));
    EXPECT_EQ (output (900.0), output (200.0));
    EXPECT_NE (output (30.0), output (20.0));
    EXPECT_NE (output (150.0), output (200.0));
}

TEST (HarmonicReinforcer, GainMatchesTheSummedLevelToTheLowBand)
{
    // Find the density at which the harmonics double the summed envelope of a 1 kHz note.
    double lo = 0.0, hi = 1.5;
    // Bracket check: at the top density the ratio already exceeds 2, so bisecting between 0 and
    // 1.5 can find the crossing, provided the ratio grows with density.
    ASSERT_GT (settleReinforcer (1000.0, 200.0, hi).ratio, 2.0);

    for (int i = 0; i < 30; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (settleReinforcer (1000.0, 200.0, mid).ratio > 2.0 ? hi : lo) = mid;
    }

    const auto doubled = settleReinforcer (1000.0, 200.0, 0.5 * (lo + hi));
    EXPECT_NEAR (doubled.ratio, 2.0, 1e-3);
    // When the summed envelope is twice the low one, the gain settles near 0.5, that is, low over
    // sum.
    EXPECT_NEAR (doubled.gain, 0.5, 0.01);

    // High notes put far more into the harmonic bands than into the low band: the gain stops at 0.3.
    const auto tenfold = settleReinforcer (2000.0, 200.0, 1.5);
    EXPECT_GT (tenfold.ratio, 10.0);
    EXPECT_NEAR (tenfold.gain, 0.3, 1e-3);
}

//==============================================================================
TEST (TightCompressor, ConstructionAndPreparation)
{
    TightCompressor c;
    // Before prepare the average starts at 1e-4 and the gain at 0.
    EXPECT_EQ (c.average, 1.0e-4);
    EXPECT_EQ (c.gain, 0.0);

    c.average = 0.3;
    c.prepare (rate);
    EXPECT_EQ (c.average, 1.0e-4);
    EXPECT_EQ (c.envelope, 0.0);
    // averageCoef is 1 - exp(-1 / (fs * 2 s)), a two-second average.
    EXPECT_NEAR (c.averageCoef, 1.0 - std::exp (-1.0 / (2.0 * rate)), 1e-18);
}

TEST (TightCompressor, OffReturnsTheInputWhileItsStateMoves)
{
    // Tightness of 0.001 or below, negatives included, counts as off: the output is exactly the
    // input, while envelope, average and gain still follow the signal.
    for (double tight : { 0.0, 0.001, -0.5 })
    {
        auto c = prepared<TightCompressor>();

        for (double x : whiteNoise (9600, 1, 0.5))
            ASSERT_EQ (c.process (x, tight), x) << tight;

        EXPECT_GT (c.envelope, 0.0);
        EXPECT_GT (c.average, 1.0e-4);
        EXPECT_NEAR (c.gain, 1.0, 1e-6);
    }
}

TEST (TightCompressor, GainTargetAgainstAHeldAverage)
{
    // A settled low band of 0.4 (DC) against an average held still: r = 0.4 / (1.6 * average).
    struct Case
    {
        // The gain is r^(-tight / 2). With average 0.1, r = 2.5, giving 2.5^-0.5 (about 0.632) at
        // tight 1 and 2.5^-0.25 at tight 0.5. Average 0.3 gives r of about 0.83, and tightness
        // 0.0005 is off; both of those rows expect unity gain.
        double tight, average, gain;
    };

    for (const auto& k : { Case { 1.0, 0.1, std::pow (2.5, -0.5) },
                           Case { 0.5, 0.1, std::pow (2.5, -0.25) },
                           Case { 1.0, 0.3, 1.0 },
                           Case { 0.0005, 0.1, 1.0 } })
    {
        auto c = prepared<TightCompressor>();

        // 200 ms with the stage off settles the envelope on the DC level.
        for (int n = 0; n < 9600; ++n)
            c.process (0.4, 0.0);

        c.average = k.average;
        // A zero coefficient freezes the planted average for the second run.
        c.averageCoef = 0.0;
        double y = 0.0;

        for (int n = 0; n < 9600; ++n)
            y = c.process (0.4, k.tight);

        EXPECT_NEAR (y / 0.4, k.gain, 1e-6) << k.tight << " " << k.average;
    }
}

TEST (TightCompressor, CompressesOnlyBelow250Hz)
{
    // Right after preparation the average is tiny, so a loud low note is held down hard...
    auto c = prepared<TightCompressor>();
    double peak = 0.0;

    // The first 10 ms are skipped. After that, the output peak must stay under 0.12 for a 0.5
    // input.
    for (int n = 0; n < 2400; ++n)
    {
        const double y = c.process (0.5, 1.0);

        if (n >= 480)
            peak = std::max (peak, std::abs (y));
    }

    EXPECT_LT (peak, 0.12);

    double y = 0.0;

    // Ten seconds, five times the average's time constant, so the average reaches the level and
    // the gain returns to 1.
    for (int n = 0; n < 480000; ++n)
        y = c.process (0.5, 1.0);

    EXPECT_NEAR (y, 0.5, 1e-3); // the average has caught up

    // ...while a high note passes untouched.
    auto high = prepared<TightCompressor>();
    // A 5 kHz sine at full tightness must stay within 1e-3 of its input once the first 10 ms have
    // passed.
    double worst = 0.0;

    for (int n = 0; n < 4800; ++n)
    {
        const double x = sine (5000.0, 0.5, n);
        const double y = high.process (x, 1.0);

        if (n >= 480) // past the low-pass onset transient
            worst = std::max (worst, std::abs (y - x));
    }

    EXPECT_LT (worst, 1e-3);
}

//==============================================================================
namespace
{
/** Output over input at 10 ms into a held step, where the transient share has reached 1. */
double stepRatio (double pluck)
{
    // Runs 481 samples of a 0.3 step (indices 0 to 480) with sustain and darkness at 0, and
    // returns the last output divided by the input.
    auto p = prepared<PluckShaper>();
    double y = 0.0;

    for (int n = 0; n <= 480; ++n)
        y = p.process (0.3, pluck, 0.0, 0.0);

    return y / 0.3;
}

std::vector<double> plucks (int length)
{
    std::vector<double> x ((size_t) length);

    // A 110 Hz sine whose amplitude restarts at 0.6 every 12000 samples (250 ms) and decays with a
    // 3000-sample time constant, giving a fresh pluck four times a second.
    for (int n = 0; n < length; ++n)
        x[(size_t) n] = sine (110.0, 0.6 * std::exp (-(double) (n % 12000) / 3000.0), n);

    return x;
}
} // namespace

TEST (PluckShaper, ConstructionAndPreparation)
{
    PluckShaper p;
    EXPECT_EQ (p.sampleRate, 48000.0);
    EXPECT_EQ (p.samplesSinceAttack, 0);

    p.prepare (96000.0);
    EXPECT_EQ (p.sampleRate, 96000.0);
    // Construction leaves the attack counter at 0, while prepare sets it to 2^30 samples, far from
    // any attack.
    EXPECT_EQ (p.samplesSinceAttack, int64_t (1) << 30);
    // Smoothing time constant of 1.5 ms.
    EXPECT_NEAR (p.smoothCoef, std::exp (-1.0 / (96000.0 * 0.0015)), 1e-15);
}

TEST (PluckShaper, NeutralBandLeavesTheSignal)
{
    // The parameter arrives in single precision; 0.499 in double lies just outside the band.
    for (double pluck : { (double) 0.499f, 0.5, (double) 0.501f })
    {
        auto p = prepared<PluckShaper>();

        for (double x : plucks (24000))
            ASSERT_EQ (p.process (x, pluck, 0.0, 0.5), x) << pluck;

        EXPECT_EQ (p.softenState, 0.0);
    }

    auto p = prepared<PluckShaper>();
    bool changed = false;

    // 0.498 lies outside the neutral band, so at least one sample must change.
    for (double x : plucks (2400))
        changed = changed || p.process (x, 0.498, 0.0, 0.5) != x;

    EXPECT_TRUE (changed);
}

TEST (PluckShaper, PickScalesAPureTransient)
{
    auto p = prepared<PluckShaper>();
    // The transient share is forced to 1, so pluck 1 applies its full 2.2 gain from the first
    // sample.
    p.transientAmount = 1.0;

    for (int n = 0; n < 20; ++n)
        ASSERT_NEAR (p.process (0.3, 1.0, 0.0, 0.0), 2.2 * 0.3, 1e-12) << n;

    EXPECT_EQ (p.softenState, 0.0); // the finger filter only runs in the finger branch
}

TEST (PluckShaper, TransientGainAcrossThePluckRange)
{
    struct Case
    {
        // The gain is not linear between the listed points: pluck 0.25 gives 0.7975 rather than
        // 0.77, the midpoint of 0.54 and 1.0, while 0.75 gives 1.6, exactly midway between 1.0 and
        // 2.2.
        double pluck, ratio;
    };

    // Finger: 0.45 * (0.35 + 0.85) at pluck 0; the 900 Hz filter has settled on the held step.
    for (const auto& k : { Case { 1.0, 2.2 }, Case { 0.75, 1.6 }, Case { 0.5, 1.0 }, Case { 0.25, 0.7975 }, Case { 0.0, 0.54 } })
        EXPECT_NEAR (stepRatio (k.pluck), k.ratio, 0.003) << k.pluck;
}

TEST (PluckShaper, FingerSoftensFastTransients)
{
    // On a step the 900 Hz filter follows; on a 6 kHz burst it does not, so far less is kept.
    auto p = prepared<PluckShaper>();
    double in = 0.0, out = 0.0;

    // 10 ms of a 6 kHz burst at pluck 0, with power summed over the second 5 ms.
    for (int n = 0; n < 480; ++n)
    {
        const double x = sine (6000.0, 0.3, n);
        const double y = p.process (x, 0.0, 0.0, 0.0);

        if (n >= 240)
        {
            in += x * x;
            out += y * y;
        }
    }

    EXPECT_NE (p.softenState, 0.0);
    // The burst's RMS gain must be under half the step's gain at the same pluck, and the finger
    // filter's state must have moved.
    EXPECT_LT (std::sqrt (out / in), 0.5 * stepRatio (0.0));
}

TEST (PluckShaper, SustainOffLeavesTheFilterStill)
{
    for (double sustain : { 0.0, 0.001 })
    {
        auto p = prepared<PluckShaper>();
        auto reference = prepared<PluckShaper>();

        // Sustain values 0 and 0.001 both count as off. Against a reference at darkness 0,
        // darkness 1 gives exactly the same output, so darkness has no effect here.
        for (double x : plucks (24000))
            ASSERT_EQ (p.process (x, 0.8, sustain, 1.0), reference.process (x, 0.8, 0.0, 0.0));

        EXPECT_EQ (p.sustainState, 0.0);
    }

    auto p = prepared<PluckShaper>();

    // 0.0011 is just past the off limit and moves the filter.
    for (double x : plucks (100))
        p.process (x, 0.5, 0.0011, 0.0);

    EXPECT_NE (p.sustainState, 0.0);
}

TEST (PluckShaper, SustainFilterClosesAfterTheAttackFasterWhenDark)
{
    auto levelsAfterAttack = [] (double darkness)
    {
        auto p = prepared<PluckShaper>();
        double early = 0.0, late = 0.0;

        for (int n = 0; n < 24000; ++n)
        {
            // A 3 kHz sine at full sustain. RMS over 10 to 30 ms is compared with RMS over 400 to
            // 500 ms.
            const double y = p.process (sine (3000.0, 0.3, n), 0.5, 1.0, darkness);

            if (n >= 480 && n < 1440)
                early += y * y;
            else if (n >= 19200)
                late += y * y;
        }

        return std::make_pair (std::sqrt (early / 960.0), std::sqrt (late / 4800.0));
    };

    const auto bright = levelsAfterAttack (0.0);
    const auto dark = levelsAfterAttack (1.0);
    EXPECT_LT (bright.second, bright.first);
    // Darkness 1 must leave the late level at least 10% lower than darkness 0 does.
    EXPECT_LT (dark.second, 0.9 * bright.second);
}

TEST (PluckShaper, AttackClockRegistersOnlyAttacksFarEnoughApart)
{
    // Transient shares of 1 injected on silence, so that only the clock's hold rule decides.
    struct Case
    {
        int spacing, secondAt;
    };

    // The second share arrives at 2000, 2400 or 3000 samples. At 2000 it is ignored, at 2400 it
    // registers two samples later at 2402, and at 3000 it registers on time.
    for (const auto& k : { Case { 2000, -1 }, Case { 2400, 2402 }, Case { 3000, 3000 } })
    {
        auto p = prepared<PluckShaper>();
        std::vector<int> attacks;
        const int length = 6000;

        for (int n = 0; n < length; ++n)
        {
            if (n == 0 || n == k.spacing)
                p.transientAmount = 1.0;

            p.process (0.0, 0.5, 0.0, 0.0);

            // A counter of 0 marks the sample where an attack was registered; from there it counts
            // up by one each sample.
            if (p.samplesSinceAttack == 0)
                attacks.push_back (n);
        }

        ASSERT_FALSE (attacks.empty());
        EXPECT_EQ (attacks.front(), 0);

        if (k.secondAt < 0)
        {
            EXPECT_EQ (attacks.size(), 1u) << k.spacing;
            EXPECT_EQ (p.samplesSinceAttack, length - 1); // running on from the first
        }
        else
        {
            ASSERT_EQ (attacks.size(), 2u) << k.spacing;
            EXPECT_EQ (attacks.back(), k.secondAt);
            // The counter has run from the second attack up to the last sample.
            EXPECT_EQ (p.samplesSinceAttack, length - 1 - k.secondAt);
        }
    }
}
