/*
 * Google Test checks for Filters.h, covering the transposed second-order section and its
 * three-section chain. They also cover the peak, shelf, Butterworth and first-order high-pass
 * designs, and the tone and mass setters. Responses are measured rather than read from formulas:
 * an impulse response is taken from a reset copy of a section. Its discrete Fourier sum is then
 * evaluated at each frequency of interest. Gains are checked at DC, Nyquist, the corner and the
 * bilinear-warped band edges.
 */
#include "engine/Filters.h"

#include "EngineTestSignals.h"
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
// 131072 samples, long enough for the designs here, even the 8 Hz high-pass, to have decayed
// before the sum is taken.
constexpr int impulseLength = 1 << 17;

double toDb (double gain) { return 20.0 * std::log10 (gain); }

/** Runs an impulse through a copy of the filter (states cleared) and returns its response. */
template <typename Filter>
std::vector<double> impulseResponse (Filter filter, int length = impulseLength)
{
    // The filter arrives by value and is reset here, so the caller's section keeps its state.
    filter.reset();
    std::vector<double> h ((size_t) length);

    for (int n = 0; n < length; ++n)
        h[(size_t) n] = filter.process (n == 0 ? 1.0 : 0.0);

    return h;
}

/** Magnitude of the measured response at hz: the transform of the impulse response at that frequency. */
double gainAt (const std::vector<double>& h, double hz, double sampleRate)
{
    const double w = 2.0 * pi * hz / sampleRate;
    std::complex<double> sum;

    // Sums h[n]·e^(-iwn): at 0 Hz this is the plain sum of the response, and at sr / 2 the terms
    // alternate in sign.
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar (1.0, -w * (double) n);

    return std::abs (sum);
}

template <typename Filter>
double gainAt (const Filter& f, double hz, double sampleRate)
{
    return gainAt (impulseResponse (f), hz, sampleRate);
}

/** Where a bilinear peaking section of width q has half its dB gain: the analogue edges lie
    1/q apart around a centre of 1, warped onto the section's centre. */
double halfGainHz (double centreHz, double q, double sampleRate, bool upper)
{
    // The edges solve f - 1/f = ±1/q, so they lie 1/q apart and multiply to 1; q = 1 gives about
    // 1.618 and 0.618.
    const double edge = ((upper ? 1.0 : -1.0) / q + std::sqrt (1.0 / (q * q) + 4.0)) / 2.0;
    // Maps the analogue ratio to Hz through the bilinear prewarp: the tangent of the centre is
    // scaled by the ratio and mapped back.
    return sampleRate / pi * std::atan (edge * std::tan (pi * centreHz / sampleRate));
}

Biquad sectionFrom (const BiquadCoefficients& c)
{
    Biquad b;
    b.setCoefficients (c);
    return b;
}

using enginetest::whiteNoise;
} // namespace

TEST (FilterSection, NewSectionOutputsZeroForEveryInput)
{
    // A section never given coefficients outputs 0 for any input, and so does a chain.
    Biquad b;

    for (double x : whiteNoise (1000, 1))
        ASSERT_EQ (b.process (x), 0.0);

    FilterTriple t;
    EXPECT_EQ (t.process (1.0), 0.0);
    EXPECT_EQ (t.process (-3.0), 0.0);
}

TEST (FilterSection, RunsTheSecondOrderRecurrence)
{
    // The transposed form must produce exactly the direct-form difference equation.
    const auto c = makePeak (700.0, 4.0, 1.3, 44100.0);
    auto b = sectionFrom (c);
    const auto x = whiteNoise (5000, 2);
    // Keeps the last two inputs and outputs to run the direct-form recurrence beside the section.
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    for (double xn : x)
    {
        const double expected = c.b0 * xn + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        const double y = b.process (xn);
        ASSERT_NEAR (y, expected, 1e-12);
        x2 = x1;
        x1 = xn;
        y2 = y1;
        y1 = y;
    }
}

TEST (FilterSection, LoadingCoefficientsKeepsBothStates)
{
    auto running = sectionFrom (makeButterworthLowPass (300.0, 48000.0));

    for (double x : whiteNoise (200, 3))
        running.process (x);

    // States are read after 200 samples of noise, when both are nonzero.
    const double s1 = running.s1, s2 = running.s2;
    ASSERT_NE (s1, 0.0);
    ASSERT_NE (s2, 0.0);

    const auto next = makePeak (1000.0, 6.0, 0.7, 48000.0);
    running.setCoefficients (next);
    EXPECT_EQ (running.s1, s1);
    EXPECT_EQ (running.s2, s2);

    // The next output continues from the old state under the new design.
    auto fresh = sectionFrom (next);
    const double y = running.process (0.5);
    // In the transposed form the output is b0·x + s1 and the next s1 is b1·x - a1·y + s2. The old
    // s1 therefore appears as an offset on a fresh section's output.
    EXPECT_NEAR (y, fresh.process (0.5) + s1, 1e-15);
    EXPECT_NEAR (running.s1, next.b1 * 0.5 - next.a1 * y + s2, 1e-15);
}

TEST (FilterSection, ChainRunsItsThreeSectionsInSeries)
{
    FilterTriple chain;
    chain.sections[0].setCoefficients (makeButterworthHighPass (20.0, 48000.0));
    chain.sections[1].setCoefficients (makePeak (95.0, 2.0, 0.9, 48000.0));
    chain.sections[2].setCoefficients (makePeak (700.0, -1.5, 1.0, 48000.0));
    // Copies taken before any processing, run in series by hand as the reference.
    auto a = chain.sections[0], b = chain.sections[1], c = chain.sections[2];

    for (double x : whiteNoise (2000, 4))
        ASSERT_EQ (chain.process (x), c.process (b.process (a.process (x))));
}

TEST (FilterDesign, ZeroGainPeakAndShelvesPassTheInput)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : { makePeak (2600.0, 0.0, 0.9, sr),
                               makeShelf (40.0, 0.0, sr, false, 0.9),
                               makeShelf (4500.0, 0.0, sr, true, 0.9) })
        {
            // At 0 dB each design must reduce to a unit impulse: 1 at n = 0 and 0 after, to 1e-12.
            const auto h = impulseResponse (sectionFrom (c), 64);
            EXPECT_NEAR (h[0], 1.0, 1e-12);

            for (size_t n = 1; n < h.size(); ++n)
                EXPECT_NEAR (h[n], 0.0, 1e-12);
        }
    }
}

TEST (FilterDesign, MassShelfAt40Hz)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        const auto shelf = sectionFrom (makeShelf (40.0, 8.0, sr, false, 0.9));
        const auto h = impulseResponse (shelf);
        // 8 dB at DC, half of it (4 dB) at the 40 Hz corner, and unity at Nyquist.
        EXPECT_NEAR (gainAt (h, 0.0, sr), std::pow (10.0, 8.0 / 20.0), 1e-6) << sr;
        EXPECT_NEAR (toDb (gainAt (h, 40.0, sr)), 4.0, 1e-6) << sr;
        EXPECT_NEAR (gainAt (h, sr / 2.0, sr), 1.0, 1e-9) << sr;
    }
}

TEST (FilterDesign, HighShelfMirrorsTheLowShelf)
{
    const double sr = 48000.0;
    const auto h = impulseResponse (sectionFrom (makeShelf (550.0, -9.0, sr, true, 0.9)));
    // The high shelf mirrors it: unity at DC, -4.5 dB at the corner and the full -9 dB at Nyquist.
    EXPECT_NEAR (gainAt (h, 0.0, sr), 1.0, 1e-9);
    EXPECT_NEAR (toDb (gainAt (h, 550.0, sr)), -4.5, 1e-6);
    EXPECT_NEAR (toDb (gainAt (h, sr / 2.0, sr)), -9.0, 1e-6);
}

TEST (FilterDesign, ShelfSlopeScalesTheSteepnessAtTheCorner)
{
    // A shelf's steepness in dB per (warped) octave at its corner is proportional to its slope.
    const double sr = 48000.0, octaves = 0.01;

    // Gain is read 0.01 warped octaves either side of the corner, and the dB difference is divided
    // by the 0.02 octaves between the two points.
    auto steepness = [sr, octaves] (double hz, double gainDb, bool high, double slope)
    {
        const auto h = impulseResponse (sectionFrom (makeShelf (hz, gainDb, sr, high, slope)));
        const auto warped = [&] (double ratio)
        { return sr / pi * std::atan (ratio * std::tan (pi * hz / sr)); };
        return (toDb (gainAt (h, warped (std::exp2 (octaves)), sr)) - toDb (gainAt (h, warped (std::exp2 (-octaves)), sr))) / (2.0 * octaves);
    };

    struct Case
    {
        double hz, gainDb;
        bool high;
    };

    for (const auto& k : { Case { 40.0, 8.0, false }, Case { 70.0, 1.5, false }, Case { 550.0, -9.0, true } })
    {
        const double full = steepness (k.hz, k.gainDb, k.high, 1.0);
        // Steepness is linear in slope: 0.5 halves it, and shelfSlope gives 0.9 of the full value.
        EXPECT_NEAR (steepness (k.hz, k.gainDb, k.high, shelfSlope) / full, 0.9, 1e-3) << k.hz;
        EXPECT_NEAR (steepness (k.hz, k.gainDb, k.high, 0.5) / full, 0.5, 1e-3) << k.hz;
    }
}

TEST (FilterDesign, PeakHasItsGainAtTheCentreAndNoneAtTheEdges)
{
    const double sr = 48000.0;
    const auto h = impulseResponse (sectionFrom (makePeak (2600.0, -5.0, 0.9, sr)));
    EXPECT_NEAR (toDb (gainAt (h, 2600.0, sr)), -5.0, 1e-6);
    EXPECT_NEAR (gainAt (h, 0.0, sr), 1.0, 1e-9);
    EXPECT_NEAR (gainAt (h, sr / 2.0, sr), 1.0, 1e-9);
    // The cut is deepest at the centre.
    EXPECT_GT (gainAt (h, 2000.0, sr), gainAt (h, 2600.0, sr));
    EXPECT_GT (gainAt (h, 3400.0, sr), gainAt (h, 2600.0, sr));

    // The width follows q: half the cut at the band edges, for a narrow and a wide section.
    for (const double q : { 0.9, 3.0 })
    {
        const auto hq = impulseResponse (sectionFrom (makePeak (2600.0, -5.0, q, sr)));
        // Half the cut, -2.5 dB, at both warped edges, for q 0.9 and q 3.
        EXPECT_NEAR (toDb (gainAt (hq, halfGainHz (2600.0, q, sr, false), sr)), -2.5, 1e-6) << q;
        EXPECT_NEAR (toDb (gainAt (hq, halfGainHz (2600.0, q, sr, true), sr)), -2.5, 1e-6) << q;
    }
}

TEST (FilterDesign, ButterworthPassAndStopEdges)
{
    // -3 dB as a gain, 1/√2 ≈ 0.7071.
    const double minus3Db = 1.0 / std::sqrt (2.0);

    for (double sr : { 44100.0, 48000.0, 192000.0 })
    {
        const auto lp = impulseResponse (sectionFrom (makeButterworthLowPass (250.0, sr)));
        EXPECT_NEAR (gainAt (lp, 0.0, sr), 1.0, 1e-9);
        EXPECT_NEAR (gainAt (lp, 250.0, sr), minus3Db, 1e-9);
        EXPECT_NEAR (gainAt (lp, sr / 2.0, sr), 0.0, 1e-9);
        EXPECT_GT (gainAt (lp, 25.0, sr), 0.9999); // maximally flat pass band
        // 2500 Hz is a decade above 250 Hz: about 3.32 octaves at 12 dB each put it just below -40
        // dB.
        EXPECT_LT (toDb (gainAt (lp, 2500.0, sr)), -39.9); // 12 dB per octave

        const auto hp = impulseResponse (sectionFrom (makeButterworthHighPass (250.0, sr)));
        EXPECT_NEAR (gainAt (hp, 0.0, sr), 0.0, 1e-9);
        EXPECT_NEAR (gainAt (hp, 250.0, sr), minus3Db, 1e-9);
        EXPECT_NEAR (gainAt (hp, sr / 2.0, sr), 1.0, 1e-9);
        EXPECT_GT (gainAt (hp, 2500.0, sr), 0.9999);
        EXPECT_LT (toDb (gainAt (hp, 25.0, sr)), -39.9);
    }
}

TEST (FilterDesign, FirstOrderHighPassBlocksDc)
{
    const double sr = 48000.0;
    const auto c = makeFirstOrderHighPass (8.0, sr);
    // First order: both z^-2 coefficients are zero.
    EXPECT_EQ (c.b2, 0.0);
    EXPECT_EQ (c.a2, 0.0);

    const auto h = impulseResponse (sectionFrom (c));
    EXPECT_NEAR (gainAt (h, 0.0, sr), 0.0, 1e-9);
    EXPECT_NEAR (gainAt (h, 8.0, sr), 1.0 / std::sqrt (2.0), 1e-6);
    EXPECT_NEAR (gainAt (h, sr / 2.0, sr), 1.0, 1e-9);

    // A DC offset dies away, a signal does not.
    auto block = sectionFrom (c);
    double y = 0.0;

    // One second of a 0.5 DC offset must have died to under 1e-3.
    for (int n = 0; n < 48000; ++n)
        y = block.process (0.5);

    EXPECT_LT (std::abs (y), 1e-3);
}

/** A rate so low that a corner reaches half of it must still give a stable section (poles inside
    the unit circle, a decaying impulse response); a corner below that limit is designed as given. */
TEST (FilterDesign, CornersAtOrAboveHalfTheRateStayStable)
{
    struct Case
    {
        const char* name;
        BiquadCoefficients (*design) (double hz, double sampleRate);
    };

    // Lambdas without captures convert to the plain function pointer Case holds, which binds fixed
    // gains and slopes for the peak and shelves.
    const Case cases[] = {
        { "peak", [] (double hz, double sr)
          { return makePeak (hz, 6.0, 0.9, sr); } },
        { "low shelf", [] (double hz, double sr)
          { return makeShelf (hz, 6.0, sr, false, shelfSlope); } },
        { "high shelf", [] (double hz, double sr)
          { return makeShelf (hz, -9.0, sr, true, shelfSlope); } },
        { "Butterworth low-pass", makeButterworthLowPass },
        { "Butterworth high-pass", makeButterworthHighPass },
        { "first-order high-pass", makeFirstOrderHighPass },
    };

    for (const auto& c : cases)
    {
        // At a rate of 100 Hz every one of these corners is at or above Nyquist (50 Hz).
        for (const double hz : { 50.0, 70.0, 95.0, 250.0, 4500.0 })
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << hz << " Hz, rate 100 Hz");
            const auto k = c.design (hz, 100.0);
            EXPECT_LT (std::abs (k.a2), 1.0);
            // The stability triangle for the poles: |a2| < 1 and |a1| < 1 + a2.
            EXPECT_LT (std::abs (k.a1), 1.0 + k.a2);

            Biquad section;
            section.setCoefficients (k);
            const auto h = impulseResponse (section, 4096);
            EXPECT_TRUE (std::isfinite (h.back()));
            // After 4096 samples the response must be finite and below 1e-6.
            EXPECT_LT (std::abs (h.back()), 1e-6);
        }

        const auto below = c.design (44.0, 100.0);
        const auto limit = c.design (highestCornerShare * 100.0, 100.0);
        // A 44 Hz corner is designed as given, while 1000 Hz gives exactly the design at
        // highestCornerShare of the rate, so higher corners are clamped to that.
        EXPECT_NE (below.b0, limit.b0) << c.name;
        EXPECT_EQ (c.design (1000.0, 100.0).b0, limit.b0) << c.name;
    }
}

TEST (ToneAndMass, ToneSetsOnlyTheToneSectionsAndKeepsStates)
{
    const double sr = 48000.0;
    FilterTriple chain;
    setMass (chain, 2.0, sr);
    setTone (chain, 0.35, sr);

    for (double x : whiteNoise (300, 5))
        chain.process (x);

    const auto massBefore = chain.sections[0];
    // Snapshot of the whole chain, states included, before the tone changes.
    const auto s = chain;
    setTone (chain, 0.8, sr);

    // setTone leaves section 0's coefficients and state alone.
    EXPECT_EQ (chain.sections[0].getCoefficients().b0, massBefore.b0);
    EXPECT_EQ (chain.sections[0].a1, massBefore.a1);
    EXPECT_EQ (chain.sections[0].s1, massBefore.s1);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (chain.sections[i].s1, s.sections[i].s1);
        EXPECT_EQ (chain.sections[i].s2, s.sections[i].s2);
    }

    // Sections 1 and 2 get new coefficients but keep the states checked above.
    EXPECT_NE (chain.sections[1].b0, s.sections[1].b0);
    EXPECT_NE (chain.sections[2].b0, s.sections[2].b0);
}

TEST (ToneAndMass, ToneCutsByAmount)
{
    struct Case
    {
        double tone, shelfDbAtNyquist, peakDbAt2600;
    };

    const double sr = 48000.0;

    // Tone is clamped to 0 ... 1: 1 and 1.7 cut nothing, 0 and -0.4 give the full -9 dB shelf and
    // -5 dB peak, and 0.35 cuts 0.65 of both.
    for (const auto& k : { Case { 1.0, 0.0, 0.0 },
                           Case { 1.7, 0.0, 0.0 },
                           Case { 0.35, -5.85, -3.25 },
                           Case { 0.0, -9.0, -5.0 },
                           Case { -0.4, -9.0, -5.0 } })
    {
        FilterTriple chain;
        setTone (chain, k.tone, sr);
        EXPECT_NEAR (toDb (gainAt (chain.sections[1], sr / 2.0, sr)), k.shelfDbAtNyquist, 1e-6) << k.tone;
        // The shelf gives half its Nyquist gain at 550 Hz, and the peak gives half its centre gain
        // at its upper warped edge.
        EXPECT_NEAR (toDb (gainAt (chain.sections[1], 550.0, sr)), k.shelfDbAtNyquist / 2.0, 1e-6) << k.tone;
        EXPECT_NEAR (toDb (gainAt (chain.sections[2], 2600.0, sr)), k.peakDbAt2600, 1e-6) << k.tone;
        EXPECT_NEAR (toDb (gainAt (chain.sections[2], halfGainHz (2600.0, 0.9, sr, true), sr)), k.peakDbAt2600 / 2.0, 1e-6) << k.tone;
        // Section 0 stays undesigned.
        EXPECT_EQ (chain.sections[0].b0, 0.0);
    }
}

TEST (ToneAndMass, MassShelfIsUnclampedAndKeepsStates)
{
    const double sr = 44100.0;
    FilterTriple chain;
    setMass (chain, 2.0, sr);
    setTone (chain, 1.0, sr);

    for (double x : whiteNoise (300, 6))
        chain.process (x);

    const auto before = chain;
    // 12 dB is used unchanged, unlike tone, which is clamped.
    setMass (chain, 12.0, sr);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (chain.sections[i].s1, before.sections[i].s1);
        EXPECT_EQ (chain.sections[i].s2, before.sections[i].s2);
    }

    // The tone shelf in section 1 is untouched by setMass.
    EXPECT_EQ (chain.sections[1].b0, before.sections[1].b0);

    const auto h = impulseResponse (chain.sections[0]);
    EXPECT_NEAR (toDb (gainAt (h, 0.0, sr)), 12.0, 1e-6);
    // The full 12 dB at DC and 6 dB at the 40 Hz corner.
    EXPECT_NEAR (toDb (gainAt (h, 40.0, sr)), 6.0, 1e-6);

    const auto direct = makeShelf (40.0, 12.0, sr, false, 0.9);
    // The same coefficients, bit for bit, as a 40 Hz low shelf designed directly with slope 0.9.
    EXPECT_EQ (chain.sections[0].b0, direct.b0);
    EXPECT_EQ (chain.sections[0].a2, direct.a2);
}
