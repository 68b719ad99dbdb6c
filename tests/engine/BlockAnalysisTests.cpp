/*
 * Checks the block-analysis building blocks and the engine that uses them. The FFT table and
 * transforms are compared against a direct DFT, and the Hann window and the log-spaced pitch grid
 * are checked. The harmonic pitch estimator runs on synthetic tones, and then BassEngine's
 * per-block analysis is tested. estimateFrame repeats the engine's window, transform, magnitude
 * and estimate steps by hand. The fixture tests write signals into the engine's audio rings with
 * place, call analyseBlock for rising block numbers and read the per-block rings back, so a median
 * or harmonicity check needs the blocks around it analysed first.
 */
#include "engine/BassEngine.h"
#include "engine/BlockAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate48k = 48000.0;
constexpr int frameSize = analysisFrameSize;

// Reference O(n^2) DFT with the forward sign, X[m] = sum of x[i] e^(-2 pi i m i / n). Reducing m *
// i modulo n before scaling keeps every angle within one turn, so cos and sin lose no precision on
// large products: for n = 512 the product reaches 511 * 511 = 261121, yet the angle stays below 2
// pi.
std::vector<std::complex<double>> directDft (const std::vector<std::complex<double>>& x)
{
    const auto n = x.size();
    std::vector<std::complex<double>> result (n);

    for (std::size_t m = 0; m < n; ++m)
    {
        std::complex<double> sum;

        for (std::size_t i = 0; i < n; ++i)
        {
            const auto angle = -2.0 * pi * static_cast<double> ((m * i) % n) / static_cast<double> (n);
            sum += x[i] * std::complex<double> (std::cos (angle), std::sin (angle));
        }

        result[m] = sum;
    }

    return result;
}

// Fills n complex values with real and imaginary parts uniform in [-1, 1). A fixed seed makes each
// size's data repeatable.
std::vector<std::complex<double>> randomComplex (std::size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<std::complex<double>> x (n);

    for (auto& v : x)
        v = { dist (rng), dist (rng) };

    return x;
}

// Largest magnitude in the vector, or 0 for an empty one. It scales tolerances to a spectrum's
// peak.
double maxAbs (const std::vector<std::complex<double>>& x)
{
    double m = 0.0;

    for (const auto& v : x)
        m = std::max (m, std::abs (v));

    return m;
}

/** A frame of `sum_h amps[h-1] * sin (2 pi h f t)`, t from sample `start` on. */
std::vector<double> tone (double f, const std::vector<double>& amps, double sampleRate, int count, std::int64_t start = 0)
{
    std::vector<double> x (static_cast<std::size_t> (count));

    for (int i = 0; i < count; ++i)
    {
        // Time comes from the absolute sample index, so a frame made with start = s continues, in
        // phase, the signal that a frame from 0 would have reached at s.
        const auto t = static_cast<double> (start + i) / sampleRate;

        for (std::size_t h = 0; h < amps.size(); ++h)
            x[static_cast<std::size_t> (i)] += amps[h] * std::sin (2.0 * pi * f * static_cast<double> (h + 1) * t);
    }

    return x;
}

// Outputs of estimatePitch for one frame, in its argument order.
struct PitchResult
{
    double f0, confidence, level, centroid;
};

/** The block analysis's pitch path, done with the free functions on one frame. */
PitchResult estimateFrame (const std::vector<double>& frame, double sampleRate)
{
    // Table and window depend only on frameSize, so they are built once and shared by every call.
    // The grid depends on the sample rate and is rebuilt each call.
    static const FftTable table (frameSize);
    static const auto window = makeHannWindow (frameSize);
    const auto grid = makePitchGrid (sampleRate, 25.0, 500.0, frameSize);

    std::vector<std::complex<double>> buffer (frameSize);

    // Only the first frameSize samples are read, so frame must hold at least that many. The
    // windowed samples go in as real values with zero imaginary parts.
    for (int n = 0; n < frameSize; ++n)
        buffer[static_cast<std::size_t> (n)] = { frame[static_cast<std::size_t> (n)] * window[static_cast<std::size_t> (n)], 0.0 };

    fftTransform (table, buffer);

    // Only the first analysisBinCount bins are kept, because the remaining bins of a real input's
    // spectrum mirror them.
    std::vector<double> magnitudes (analysisBinCount);

    for (std::size_t i = 0; i < magnitudes.size(); ++i)
        magnitudes[i] = std::hypot (buffer[i].real(), buffer[i].imag());

    // Zero-initialised, so any output that estimatePitch leaves unset reads as 0.
    PitchResult r {};
    estimatePitch (*grid, magnitudes, r.f0, r.confidence, r.level, r.centroid);
    return r;
}
} // namespace

//==============================================================================
TEST (FftTableTest, TwiddlesAreUnitRootsAndShortTablesAreEmpty)
{
    // For size 16 the test expects 8 twiddles, half the size, equal to e^(-2 pi i k / 16) for k =
    // 0 to 7.
    const FftTable table (16);
    EXPECT_EQ (table.size, 16u);
    ASSERT_EQ (table.twiddles.size(), 8u);

    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_NEAR (table.twiddles[i].real(), std::cos (-2.0 * pi * static_cast<double> (i) / 16.0), 1e-15);
        EXPECT_NEAR (table.twiddles[i].imag(), std::sin (-2.0 * pi * static_cast<double> (i) / 16.0), 1e-15);
    }

    // Sizes 0 and 1 give empty twiddle lists. 8192, the analysis frame size, gives 4096.
    EXPECT_TRUE (FftTable (1).twiddles.empty());
    EXPECT_TRUE (FftTable (0).twiddles.empty());
    EXPECT_EQ (FftTable (8192).twiddles.size(), 4096u);
}

TEST (FftTransformTest, MatchesDirectDftOnSmallSizes)
{
    // Powers of two from 1 to 512, each seeded by its own size. The tolerance grows with n because
    // rounding error builds up over more terms.
    for (const std::size_t n : { 1u, 2u, 4u, 8u, 16u, 32u, 128u, 512u })
    {
        SCOPED_TRACE (n);
        const FftTable table (n);
        auto x = randomComplex (n, static_cast<unsigned> (n));
        const auto expected = directDft (x);

        fftTransform (table, x);

        for (std::size_t m = 0; m < n; ++m)
        {
            EXPECT_NEAR (x[m].real(), expected[m].real(), 1e-11 * static_cast<double> (n));
            EXPECT_NEAR (x[m].imag(), expected[m].imag(), 1e-11 * static_cast<double> (n));
        }
    }
}

TEST (FftTransformTest, ImpulseAndConstantGiveFlatAndSingleBinSpectra)
{
    const FftTable table (64);
    std::vector<std::complex<double>> impulse (64), constant (64, { 1.0, 0.0 });
    // An impulse at 0 transforms to all ones exactly, hence EXPECT_EQ. A constant 1 puts its whole
    // sum, 64, in bin 0 and nothing in the other bins.
    impulse[0] = 1.0;

    fftTransform (table, impulse);
    fftTransform (table, constant);

    for (std::size_t m = 0; m < 64; ++m)
    {
        EXPECT_EQ (impulse[m], std::complex<double> (1.0, 0.0));
        EXPECT_NEAR (std::abs (constant[m]), m == 0 ? 64.0 : 0.0, 1e-12);
    }
}

TEST (FftTransformTest, RealPackedTransformMatchesComplexTransform)
{
    for (const std::size_t n : { 1u, 2u, 4u, 8u, 64u, 1024u, 8192u })
    {
        SCOPED_TRACE (n);
        const FftTable table (n);
        std::mt19937 rng (static_cast<unsigned> (n));
        std::uniform_real_distribution<double> dist (-1.0, 1.0);
        std::vector<double> samples (n);

        for (auto& s : samples)
            s = dist (rng);

        // packed holds n/2 values plus one slot, because the real transform returns bins 0 to n/2
        // inclusive in place.
        std::vector<std::complex<double>> full (n), packed (n / 2 + 1);

        for (std::size_t i = 0; i < n; ++i)
            full[i] = samples[i];

        // Even samples go to real parts and odd samples to imaginary parts, the packing
        // fftTransformReal takes. For n = 4 this gives packed = {s0 + i s1, s2 + i s3, 0}.
        for (std::size_t i = 0; i + 1 < n; i += 2)
            packed[i / 2] = { samples[i], samples[i + 1] };

        // With one sample there is no pair, so the lone sample goes in the real part.
        if (n == 1)
            packed[0] = { samples[0], 0.0 };

        fftTransform (table, full);
        fftTransformReal (table, packed);

        const auto scale = maxAbs (full);

        // Only bins 0 to n/2 are compared, since the other bins of a real signal's spectrum are
        // conjugates of these. Tolerances scale with the peak magnitude.
        for (std::size_t m = 0; m <= n / 2; ++m)
        {
            EXPECT_NEAR (packed[m].real(), full[m].real(), 1e-13 * scale);
            EXPECT_NEAR (packed[m].imag(), full[m].imag(), 1e-13 * scale);
        }
    }
}

//==============================================================================
TEST (HannWindowTest, IsSymmetricWithZeroEnds)
{
    for (const int count : { 3, 8, 9, 8192 })
    {
        SCOPED_TRACE (count);
        const auto w = makeHannWindow (count);
        ASSERT_EQ (w.size(), static_cast<std::size_t> (count));
        // Both ends are zero, the first one exactly.
        EXPECT_EQ (w.front(), 0.0);
        EXPECT_NEAR (w.back(), 0.0, 1e-15);

        double sum = 0.0;

        for (int i = 0; i < count; ++i)
        {
            EXPECT_NEAR (w[static_cast<std::size_t> (i)], w[static_cast<std::size_t> (count - 1 - i)], 1e-15);
            EXPECT_GE (w[static_cast<std::size_t> (i)], 0.0);
            EXPECT_LE (w[static_cast<std::size_t> (i)], 1.0);
            sum += w[static_cast<std::size_t> (i)];
        }

        // A symmetric Hann window of N points sums to (N - 1) / 2, because the cosine terms over
        // one full period cancel except at the endpoint. For N = 9 the sum is 4.
        EXPECT_NEAR (sum, 0.5 * (count - 1), 1e-9);

        // Only an odd count has a centre sample, and it reaches exactly 1.
        if (count % 2 == 1)
            EXPECT_NEAR (w[static_cast<std::size_t> (count / 2)], 1.0, 1e-15);
    }

    EXPECT_TRUE (makeHannWindow (0).empty());
}

//==============================================================================
TEST (PitchGridTest, CandidatesWeightsAndOctaveLinksAt48k)
{
    // At 48 kHz with 8192-point frames there are 4097 bins of 48000 / 8192 = 5.859375 Hz each.
    const auto grid = makePitchGrid (rate48k, 25.0, 500.0, frameSize);

    EXPECT_EQ (grid->numBins, 4097);
    EXPECT_DOUBLE_EQ (grid->binHz, rate48k / 8192.0);
    EXPECT_NEAR (grid->candidateHz.front(), 25.0, 1e-12);
    EXPECT_NEAR (grid->candidateHz.back(), 500.0, 1e-10);
    EXPECT_NEAR (grid->weightSum, 4.3714368, 1e-7);
    // The grid spreads 240 candidates from 25 to 500 Hz evenly in log frequency: 239 steps of
    // ln(20) / 239 each, so neighbouring candidates differ by a factor of exp(ln 20 / 239), about
    // 1.012613.
    EXPECT_NEAR (grid->logStep, std::log (20.0) / 239.0, 1e-14);

    for (std::size_t j = 1; j < pitchCandidateCount; ++j)
        EXPECT_NEAR (grid->candidateHz[j] / grid->candidateHz[j - 1], 1.012613, 1e-6);

    // Harmonic h + 1 is weighted 1 / sqrt(h + 1), giving 1, 0.707, 0.577 and so on.
    for (std::size_t h = 0; h < pitchHarmonicCount; ++h)
        EXPECT_DOUBLE_EQ (grid->harmonicWeights[h], 1.0 / std::sqrt (h + 1.0));

    // Every harmonic of 500 Hz stays below Nyquist at 48 kHz.
    for (std::size_t j = 0; j < pitchCandidateCount; ++j)
    {
        EXPECT_EQ (grid->fundamentalBins[j], static_cast<std::int32_t> (std::nearbyint (grid->candidateHz[j] / grid->binHz)));

        for (std::size_t h = 0; h < pitchHarmonicCount; ++h)
        {
            EXPECT_EQ (grid->harmonicBins[j][h], static_cast<std::int32_t> (std::nearbyint (grid->candidateHz[j] * (h + 1.0) / grid->binHz)));
            EXPECT_EQ (grid->harmonicBinWeights[j][h], grid->harmonicWeights[h]);
        }

        // An octave is ln 2 / logStep, about 55.3 steps, so the octave-up link is j + 55. From
        // index 185 on, that would pass the last index, 239, so it is clamped there.
        EXPECT_EQ (grid->octaveUpIndex[j], j <= 184 ? static_cast<std::int32_t> (j + 55) : 239);
    }

    // Candidate 55 sits about one octave above 25 Hz: 25 * 1.012613^55 is about 49.8.
    EXPECT_NEAR (grid->candidateHz[55], 49.8, 0.1);
}

TEST (PitchGridTest, HarmonicsAboveTheLastBinAreClampedAndWeightless)
{
    // 31.25 Hz bins, 33 of them: harmonics above 1000 Hz fall off the spectrum.
    const auto grid = makePitchGrid (2000.0, 25.0, 500.0, 64);
    // Bin indices run from 0 to 32. A 500 Hz candidate's third harmonic, 1500 Hz, rounds to bin 48
    // and must be clamped.
    ASSERT_EQ (grid->numBins, 33);

    int clamped = 0;

    for (std::size_t j = 0; j < pitchCandidateCount; ++j)
    {
        EXPECT_GE (grid->fundamentalBins[j], 0);
        EXPECT_LE (grid->fundamentalBins[j], 32);

        for (std::size_t h = 0; h < pitchHarmonicCount; ++h)
        {
            const auto bin = grid->harmonicBins[j][h];
            const auto rounded = std::nearbyint (grid->candidateHz[j] * (h + 1.0) / grid->binHz);
            EXPECT_LE (bin, 32);
            // A harmonic whose rounded bin is 33 or more is pinned to the last bin with weight 0,
            // so it adds nothing to the candidate's score. Harmonics in range keep their normal
            // weight.
            EXPECT_EQ (grid->harmonicBinWeights[j][h], rounded < 33.0 ? grid->harmonicWeights[h] : 0.0);

            if (rounded >= 33.0)
            {
                EXPECT_EQ (bin, 32);
                ++clamped;
            }
        }
    }

    // Makes sure at least one harmonic was clamped, so the checks above really cover that case.
    EXPECT_GT (clamped, 0);
}

//==============================================================================
TEST (EstimatePitchTest, SilenceIsLowestCandidateWithZeroMeasures)
{
    // For an all-zero frame the test expects the lowest candidate as pitch and exact zeros for the
    // other three measures.
    const auto r = estimateFrame (std::vector<double> (frameSize), rate48k);
    const auto grid = makePitchGrid (rate48k, 25.0, 500.0, frameSize);

    EXPECT_EQ (r.f0, grid->candidateHz[0]);
    EXPECT_EQ (r.confidence, 0.0);
    EXPECT_EQ (r.level, 0.0);
    EXPECT_EQ (r.centroid, 0.0);
}

TEST (EstimatePitchTest, SinesAcrossTheRange)
{
    const auto grid = makePitchGrid (rate48k, 25.0, 500.0, frameSize);

    struct Case
    {
        double hz;
        std::vector<double> harmonics;
        // expectedHz may differ from hz. For example, 700 Hz lies above the 500 Hz top of the grid
        // and is read at 350 Hz, one octave down, within 2%.
        double expectedHz, relativeTolerance;
    };

    // Pure tones above the grid are read an octave or more down; a pure 41.2 Hz tone lands on the
    // lowest candidate of a plateau whose harmonics share bins, which its overtones resolve.
    const Case cases[] = {
        { 110.0, { 0.5 }, 110.0, 0.005 },
        { 329.6, { 0.5 }, 329.6, 0.005 },
        { 82.41, { 0.4, 0.3, 0.2, 0.1 }, 82.41, 0.005 },
        { 41.2, { 0.4, 0.3, 0.2, 0.1, 0.1 }, 41.2, 0.005 },
        { 700.0, { 0.5 }, 350.0, 0.02 },
        { 41.2, { 0.5 }, 38.5, 0.01 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        // Each frame starts at sample 0. The tolerance is relative: 0.5% of 110 Hz is 0.55 Hz.
        const auto r = estimateFrame (tone (c.hz, c.harmonics, rate48k, frameSize), rate48k);
        EXPECT_NEAR (r.f0, c.expectedHz, c.expectedHz * c.relativeTolerance);
        EXPECT_GT (r.confidence, 0.05);
    }

    // A 1500 Hz tone is pinned exactly to the top candidate, 500 Hz.
    const auto high = estimateFrame (tone (1500.0, { 0.5 }, rate48k, frameSize), rate48k);
    EXPECT_EQ (high.f0, grid->candidateHz.back());
}

TEST (EstimatePitchTest, LevelAndCentroidOfASine)
{
    // Amplitudes spanning a factor of 50 check that level scales in proportion to amplitude while
    // the centroid stays put.
    for (const double amplitude : { 0.5, 0.0206, 0.01 })
    {
        SCOPED_TRACE (amplitude);
        const auto r = estimateFrame (tone (440.0, { amplitude }, rate48k, frameSize), rate48k);
        EXPECT_NEAR (r.level, 0.612 * amplitude, 0.01 * amplitude);
        EXPECT_NEAR (r.centroid, 440.0, 5.0);
    }
}

TEST (EstimatePitchTest, WeakFundamentalGivesWayToTheOctaveAbove)
{
    // Only harmonics 2, 4 and 6 of 100 Hz: really a 200 Hz tone with harmonics 1, 2, 3.
    const auto r = estimateFrame (tone (100.0, { 0.0, 0.5, 0.0, 0.3, 0.0, 0.2 }, rate48k, frameSize), rate48k);
    EXPECT_NEAR (r.f0, 200.0, 200.0 * 0.01);
}

//==============================================================================
namespace
{
// Masks absolute sample positions into the audio rings; this only wraps correctly because the ring
// size is a power of two.
constexpr std::int64_t audioMask = BassEngine::audioRingMask;

class PreparedEngine : public ::testing::Test
{
protected:
    // Re-prepares the shared engine. Tests call it again when they need fresh state, another rate
    // or other settings.
    void prepareAt (double sampleRate, const EngineSettings& settings = {})
    {
        engine.prepare (sampleRate, settings);
    }

    void SetUp() override { prepareAt (rate48k); }

    /** Writes x to a ring so that x[0] lands at absolute input sample start. */
    static void place (std::vector<double>& ring, const std::vector<double>& x, std::int64_t start)
    {
        for (std::size_t i = 0; i < x.size(); ++i)
            ring[static_cast<std::size_t> ((start + static_cast<std::int64_t> (i)) & audioMask)] = x[i];
    }

    /** Fills the whole dry ring with one steady signal. */
    void fillDry (const std::vector<double>& x) { place (engine.dryRing, x, 0); }

    void fillBody (const std::vector<double>& x) { place (engine.bodyRing, x, 0); }

    // Ring index of a block number, using blockRingSize - 1 as a mask. With a 512-entry ring,
    // block 513 maps to index 1.
    std::size_t at (std::int64_t block) const { return static_cast<std::size_t> (block & (blockRingSize - 1)); }

    BassEngine engine;
};

// Length of one full audio ring, so that fillDry covers every position.
constexpr int ringLength = BassEngine::audioRingSize;
} // namespace

TEST_F (PreparedEngine, VoicedToneAt110HzAtSeveralRates)
{
    // A pure sine at 48 kHz; overtones elsewhere, where coarser bins put a lone partial on a plateau.
    struct Case
    {
        double sampleRate;
        std::vector<double> partials;
    };

    const Case cases[] = {
        { 48000.0, { 0.5 } },
        { 44100.0, { 0.4, 0.3, 0.2, 0.1 } },
        { 96000.0, { 0.4, 0.3, 0.2, 0.1 } },
        { 192000.0, { 0.4, 0.3, 0.2, 0.1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        prepareAt (c.sampleRate);
        // The whole ring holds the tone, so every block position reads a steady frame.
        fillDry (tone (110.0, c.partials, c.sampleRate, ringLength));

        // Blocks 0 to 3 are analysed in order. Each writes its own slot, which is read back
        // through at().
        for (std::int64_t k = 0; k < 4; ++k)
        {
            engine.analyseBlock (k);
            EXPECT_NEAR (engine.blockF0[at (k)], 110.0, 0.55);
            EXPECT_EQ (engine.blockVoiced[at (k)], 1.0);
            EXPECT_EQ (engine.blockDarkness[at (k)], 1.0); // a centroid below 250 Hz is fully dark
        }
    }
}

TEST_F (PreparedEngine, VoicingDarknessAndPitchOfSteadyFrames)
{
    struct Case
    {
        const char* name;
        double hz, amplitude;
        double expectedF0, f0Tolerance;
        double expectedVoiced, expectedDarkness, darknessTolerance;
    };

    // Silent frames report this lowest candidate as their pitch.
    const auto lowest = makePitchGrid (rate48k, 25.0, 500.0, frameSize)->candidateHz[0];

    const Case cases[] = {
        { "silence", 110.0, 0.0, lowest, 0.0, 0.0, 0.0, 0.0 },
        { "1500 Hz reads as 500 Hz", 1500.0, 0.5, 500.0, 1e-9, 1.0, 0.0, 0.0 },
        { "450 Hz is half dark", 450.0, 0.5, 450.0, 2.5, 1.0, 0.5, 0.02 },
        { "just below the voicing level", 110.0, 0.019, 110.0, 0.55, 0.0, 0.0, 0.0 },
        { "just above the voicing level", 110.0, 0.0225, 110.0, 0.55, 1.0, 1.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case refills the whole ring and analyses block 5 again, without re-preparing the
        // engine.
        fillDry (tone (c.hz, { c.amplitude }, rate48k, ringLength));
        engine.analyseBlock (5);

        // Darkness follows voicing: unvoiced rows expect 0. A 450 Hz tone expects about 0.5,
        // between the fully dark 110 Hz row and the fully bright 1500 Hz row.
        EXPECT_NEAR (engine.blockF0[5], c.expectedF0, c.f0Tolerance);
        EXPECT_EQ (engine.blockVoiced[5], c.expectedVoiced);
        EXPECT_NEAR (engine.blockDarkness[5], c.expectedDarkness, c.darknessTolerance);
    }
}

TEST_F (PreparedEngine, VoicingLevelComesFromTheSettings)
{
    EngineSettings strict;
    // The threshold is far above the tone's level, so a 0.5-amplitude sine is marked unvoiced.
    strict.voicingLevelThreshold = 0.5;
    prepareAt (rate48k, strict);
    fillDry (tone (110.0, { 0.5 }, rate48k, ringLength));

    engine.analyseBlock (0);
    EXPECT_EQ (engine.blockVoiced[0], 0.0);
    // An unvoiced block gets darkness 0 even though the tone is low.
    EXPECT_EQ (engine.blockDarkness[0], 0.0);
    EXPECT_NEAR (engine.blockF0[0], 110.0, 0.55); // the raw estimate is kept
}

TEST_F (PreparedEngine, FrameIsReadAtItsBlockPositionAcrossTheRingWrap)
{
    // Block 60 spans samples 61440 ... 69631 and wraps to the ring's start; everything else holds a decoy.
    constexpr std::int64_t block = 60;
    // Block k's frame starts k * analysisHop samples in.
    const auto start = block * analysisHop;
    // The decoy fills the ring first. The 110 Hz frame is then written over exactly the samples
    // block 60 reads, with its phase taken from its absolute start.
    fillDry (tone (300.0, { 0.5 }, rate48k, ringLength));
    place (engine.dryRing, tone (110.0, { 0.5 }, rate48k, frameSize, start), start);

    engine.analyseBlock (block);
    EXPECT_NEAR (engine.blockF0[at (block)], 110.0, 0.55);

    // The packed real transform gives the magnitudes of the plain complex transform.
    std::vector<std::complex<double>> frame (frameSize);

    // Rebuilds the frame as the engine reads it: masked reads from the start position, multiplied
    // by the engine's own window and transformed with the engine's table.
    for (std::int64_t n = 0; n < frameSize; ++n)
        frame[static_cast<std::size_t> (n)] = engine.dryRing[static_cast<std::size_t> ((start + n) & audioMask)] * engine.analysisWindow[static_cast<std::size_t> (n)];

    fftTransform (*engine.fftTable, frame);
    const auto peak = maxAbs (frame);

    // Compares bin by bin, with the tolerance scaled by the largest magnitude. ASSERT stops at the
    // first bad bin, whose index is printed.
    for (std::size_t i = 0; i < analysisBinCount; ++i)
        ASSERT_NEAR (engine.magnitudes[i], std::abs (frame[i]), 1e-12 * peak) << "bin " << i;
}

TEST_F (PreparedEngine, MedianOfFiveRawEstimatesIncludingMissingBlocks)
{
    // Silent frames estimate the lowest candidate; the other raw estimates are planted.
    const auto lowest = makePitchGrid (rate48k, 25.0, 500.0, frameSize)->candidateHz[0];
    // Raw estimates live in a ring indexed by block. Analysing block k writes the median of blocks
    // k - 4 to k into slot k - 2.
    auto& f0 = engine.blockF0;

    f0[0] = 100.0;
    f0[1] = 300.0;
    // Slots 510 and 511 stand for blocks -2 and -1. Sorted, the values are {0, 0, lowest, 100,
    // 300}, so the median is lowest.
    engine.analyseBlock (2); // {0, 0, 100, 300, lowest}
    EXPECT_EQ (engine.blockF0Median[0], lowest);

    f0[2] = 200.0;
    // Sorted: {0, lowest, 100, 200, 300}, whose middle value is 100.
    engine.analyseBlock (3); // {0, 100, 300, 200, lowest}
    EXPECT_EQ (engine.blockF0Median[1], 100.0);

    // Blocks 509 ... 513 sit at ring indices 509, 510, 511, 0, 1.
    f0[509] = 400.0;
    f0[510] = 50.0;
    f0[511] = 200.0;
    f0[0] = 100.0;
    // Sorted: {lowest, 50, 100, 200, 400}, giving 100 for block 511. Analysing block 513 also
    // overwrites slot 1, which held block 1's estimate, with its own silent estimate.
    engine.analyseBlock (513);
    EXPECT_EQ (engine.blockF0Median[511], 100.0);
    EXPECT_EQ (engine.blockF0[1], lowest);

    // Blocks 0 and 1 have no median until blocks 2 and 3 are analysed.
    prepareAt (rate48k);
    // A sentinel in slot 0 shows that analysing blocks 0 and 1 writes no median there; block 0's
    // median needs block 2.
    engine.blockF0Median[0] = -1.0;
    engine.analyseBlock (0);
    engine.analyseBlock (1);
    EXPECT_EQ (engine.blockF0Median[0], -1.0);
}

TEST_F (PreparedEngine, HarmonicityOfVoicedBlocks)
{
    const std::vector<double> partials { 0.4, 0.3, 0.2, 0.15, 0.1, 0.05 };
    // The same dry signal is used for every case, so pitch and voicing stay fixed and only the
    // body ring changes the harmonicity result.
    const auto harmonicTone = tone (220.0, partials, rate48k, ringLength);

    // Fixed seed, so the noise case is repeatable.
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> dist (-0.3, 0.3);
    std::vector<double> noise (ringLength);

    for (auto& v : noise)
        v = dist (rng);

    struct Case
    {
        const char* name;
        std::vector<double> body;
        double expected;
    };

    const Case cases[] = {
        { "harmonic body", harmonicTone, 1.0 },
        { "partial between the harmonics", tone (330.0, { 0.5 }, rate48k, ringLength), 0.0 },
        { "noise", noise, 0.0 },
        { "silence", std::vector<double> (ringLength), 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        prepareAt (rate48k);
        fillDry (harmonicTone);
        fillBody (c.body);

        // Blocks 0 to 5 are analysed so that blocks 2 and 3 have medians, which need the two
        // blocks after them.
        for (std::int64_t k = 0; k < 6; ++k)
            engine.analyseBlock (k);

        // Harmonicity reads the block's voicing and median, so those are asserted first. The body
        // then decides the result: a 330 Hz partial lies halfway between 220 Hz harmonics and
        // gives 0.
        for (std::int64_t j = 2; j < 4; ++j)
        {
            ASSERT_EQ (engine.blockVoiced[at (j)], 1.0);
            ASSERT_NEAR (engine.blockF0Median[at (j)], 220.0, 1.1);
            engine.analyseHarmonicity (j);
            EXPECT_EQ (engine.blockHarmonic[at (j)], c.expected);
        }
    }
}

TEST_F (PreparedEngine, HarmonicityNeedsAVoicedBlockWithAMedianInsideThirtyToFiveHundred)
{
    // A body whose partials are all multiples of 30 Hz, judged against planted medians.
    fillBody (tone (60.0, { 0.4, 0.3, 0.2, 0.15, 0.1 }, rate48k, ringLength));

    struct Case
    {
        // The rows show the median range is open at both ends: 30 and 500 give 0 while 30.0001
        // gives 1. An unvoiced block or a median of 0 also gives 0.
        double voiced, median, expected;
    };

    const Case cases[] = {
        { 1.0, 30.0, 0.0 },
        { 1.0, 30.0001, 1.0 },
        { 1.0, 60.0, 1.0 },
        { 0.0, 60.0, 0.0 },
        { 1.0, 500.0, 0.0 },
        { 1.0, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "voiced " << c.voiced << ", median " << c.median);
        // Voicing and median are planted directly, without analyseBlock. The -1 makes a case that
        // left the result unwritten fail its check.
        engine.blockVoiced[7] = c.voiced;
        engine.blockF0Median[7] = c.median;
        engine.blockHarmonic[7] = -1.0;
        engine.analyseHarmonicity (7);
        EXPECT_EQ (engine.blockHarmonic[7], c.expected);
    }
}

TEST_F (PreparedEngine, HarmonicityThresholdComesFromTheSettings)
{
    EngineSettings strict;
    // A threshold of 1.0 rejects even this body, whose three partials all sit on multiples of 60
    // Hz.
    strict.harmonicityThreshold = 1.0;
    prepareAt (rate48k, strict);
    fillBody (tone (60.0, { 0.4, 0.3, 0.2 }, rate48k, ringLength));
    engine.blockVoiced[3] = 1.0;
    engine.blockF0Median[3] = 60.0;

    engine.analyseHarmonicity (3);
    EXPECT_EQ (engine.blockHarmonic[3], 0.0);
}

TEST_F (PreparedEngine, InterpolationBetweenBlockCentres)
{
    // Slot i holds 10 * i + 1 (1, 11, 21 and so on), so an interpolated value shows its position
    // directly.
    auto& ring = engine.blockDarkness;

    for (int i = 0; i < blockRingSize; ++i)
        ring[static_cast<std::size_t> (i)] = 10.0 * i + 1.0;

    // Sample position at the centre of block k's frame: 4096 + 1024 * k.
    const auto centre = [] (double block)
    { return 4096.0 + 1024.0 * block; };

    struct Case
    {
        const char* name;
        std::int64_t analysed;
        // Between centres the value is linear: block 3.25 gives 31 + 0.25 * 10 = 33.5. Positions
        // before block 0, and NaN, give slot 0's value. Positions past the newest analysed block,
        // analysedBlocks - 1, hold that block's value. With 0 analysed, the newest is block -1, in
        // slot 511, holding 5111.
        double samplePos, expected;
    };

    const Case cases[] = {
        { "a block centre", 10, centre (3.0), 31.0 },
        { "between centres", 10, centre (3.25), 33.5 },
        { "first centre", 10, centre (0.0), 1.0 },
        { "before the first centre", 10, -5000.0, 1.0 },
        { "just after the first centre", 10, centre (0.5), 6.0 },
        { "the newest block's centre", 10, centre (9.0), 91.0 },
        { "between the two newest", 10, centre (8.5), 86.0 },
        { "beyond the newest", 10, centre (40.7), 91.0 },
        { "far beyond the newest", 10, 1.0e300, 91.0 },
        { "infinitely far", 10, INFINITY, 91.0 },
        { "not a number", 10, NAN, 1.0 },
        { "nothing analysed yet", 0, centre (2.0), 5111.0 },
        { "across the ring's wrap", 600, centre (511.5), 0.5 * (5111.0 + 1.0) },
        { "after the wrap", 600, centre (513.0), 11.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only analysedBlocks changes between rows. With 600 analysed, block 511.5 averages slot
        // 511 with block 512's slot 0, and block 513 reads slot 1, which holds 11.
        engine.analysedBlocks = c.analysed;
        EXPECT_DOUBLE_EQ (engine.interpolateBlockValue (ring, c.samplePos), c.expected);
    }
}

TEST (FftTransformTest, MismatchedLengthsLeaveTheDataAlone)
{
    // Twelve random values, cut to each case's length and compared after the call.
    const auto original = randomComplex (12, 5);

    struct Case
    {
        std::uint64_t tableSize;
        std::size_t dataSize;
    };

    // A length that is no power of two, a vector too short and one too long for the table.
    for (const auto c : { Case { 12, 12 }, Case { 16, 12 }, Case { 8, 12 } })
    {
        SCOPED_TRACE (c.tableSize);
        const FftTable table (c.tableSize);
        std::vector<std::complex<double>> x (original.begin(), original.begin() + static_cast<std::ptrdiff_t> (c.dataSize));
        fftTransform (table, x);
        EXPECT_EQ (x, std::vector<std::complex<double>> (original.begin(), original.begin() + static_cast<std::ptrdiff_t> (c.dataSize)));
    }

    const FftTable table (32);
    std::vector<std::complex<double>> packed (original.begin(), original.begin() + 12); // needs 17
    fftTransformReal (table, packed);
    EXPECT_EQ (packed, std::vector<std::complex<double>> (original.begin(), original.begin() + 12));

    ASSERT_EQ (makeHannWindow (1).size(), 1u);
    EXPECT_EQ (makeHannWindow (1)[0], 0.0);
    EXPECT_TRUE (makeHannWindow (-3).empty());
}
