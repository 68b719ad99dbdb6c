/*
 * Provides a table-driven radix-2 FFT, a real-input transform built on it, a Hann window and a
 * harmonic-sum pitch estimator, and uses them for BassEngine's per-block analysis. analyseBlock()
 * windows one frame of dryRing, stores pitch, voicing and spectral darkness in the block rings,
 * and settles the five-block median pitch of the block two back. analyseHarmonicity() windows the
 * same span of bodyRing and measures how much power lies near harmonics of that median, so
 * harmonicity for block j can run only after block j + 2 has been analysed. Both methods use
 * fftBuffer and magnitudes as shared scratch, and interpolateBlockValue() reads the results back
 * between block centres.
 */
#include "engine/BlockAnalysis.h"

#include "engine/BassEngine.h"

#include <algorithm>
#include <cmath>

#ifndef VORNEL_FFT_SSE2
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
// SSE2 is assumed on x86-64 targets and wherever the compiler defines __SSE2__; defining
// VORNEL_FFT_SSE2 beforehand overrides the choice.
#define VORNEL_FFT_SSE2 1
#else
#define VORNEL_FFT_SSE2 0
#endif
#endif

#if VORNEL_FFT_SSE2
#include <emmintrin.h>
#endif

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

bool isPowerOfTwo (std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Lists each index pair that bit reversal swaps, once, flattened as i, j, while j walks a
// bit-reversed counter alongside i. Example for n = 8: the list is 1, 4, 3, 6; indices 0, 2, 5 and
// 7 map to themselves.
std::vector<std::uint32_t> makeSwapPairs (std::uint64_t n)
{
    std::vector<std::uint32_t> pairs;

    if (n < 2)
        return pairs;

    std::uint64_t j = 0;

    for (std::uint64_t i = 1; i < n; ++i)
    {
        auto bit = n >> 1;

        // Reverse-order increment: set bits become clear from the top down until a clear bit is
        // found, which is then set. Example with n = 8: from j = 6 (110) the loop clears 4 and 2,
        // then sets 1, giving j = 1 for i = 4.
        while ((j & bit) != 0)
        {
            j &= ~bit;
            bit >>= 1;
        }

        j |= bit;

        if (i < j)
        {
            pairs.push_back (static_cast<std::uint32_t> (i));
            pairs.push_back (static_cast<std::uint32_t> (j));
        }
    }

    return pairs;
}

// Each twiddle is stored as wr, wi, -wi, wr, so the SSE2 butterfly gets both product rows from two
// loads; cacheBlock counts complex values, 512 of them being 8 KiB.
constexpr std::size_t stageTwiddleWidth = 4;
constexpr std::uint64_t cacheBlock = 512;

/*  One stage of radix-2 decimation-in-time butterflies of length len over count values.
    The SSE2 path forms the same products and sums as the scalar one, bit for bit. */
void butterflyStage (double* x, std::uint64_t count, std::uint64_t len, const double* stageTwiddles)
{
    const auto half = len >> 1;
    // The stage with half-length h follows the shorter stages, which hold 1 + 2 + ... + h/2 = h -
    // 1 entries; for len = 8, half is 4 and the stage starts at entry 3.
    const auto* tw = stageTwiddles + (half - 1) * stageTwiddleWidth;

    for (std::uint64_t start = 0; start < count; start += len)
    {
        // x interleaves real and imaginary parts, hence the factor 2: a runs over the first half
        // of each group of len values, b over the second.
        auto* a = x + 2 * start;
        auto* b = a + 2 * half;
        const auto* w = tw;

#if VORNEL_FFT_SSE2
        for (std::uint64_t k = 0; k < half; ++k, a += 2, b += 2, w += stageTwiddleWidth)
        {
            // (xr, xr)*(wr, wi) + (xi, xi)*(-wi, wr) = (xr*wr - xi*wi, xr*wi + xi*wr)
            const auto xb = _mm_loadu_pd (b);
            const auto v = _mm_add_pd (_mm_mul_pd (_mm_unpacklo_pd (xb, xb), _mm_loadu_pd (w)),
                                       _mm_mul_pd (_mm_unpackhi_pd (xb, xb), _mm_loadu_pd (w + 2)));
            const auto u = _mm_loadu_pd (a);
            _mm_storeu_pd (a, _mm_add_pd (u, v));
            _mm_storeu_pd (b, _mm_sub_pd (u, v));
        }
#else
        for (std::uint64_t k = 0; k < half; ++k, w += stageTwiddleWidth)
        {
            const auto wr = w[0], wi = w[1];
            const auto xr = b[2 * k], xi = b[2 * k + 1];
            const auto vr = xr * wr - xi * wi;
            const auto vi = xr * wi + xi * wr;
            const auto ur = a[2 * k], ui = a[2 * k + 1];
            a[2 * k] = ur + vr;
            a[2 * k + 1] = ui + vi;
            b[2 * k] = ur - vr;
            b[2 * k + 1] = ui - vi;
        }
#endif
    }
}

/*  All butterflies of an n-point transform whose input is already in bit-reversed order.
    Stage L of any length uses twiddles k*N/L of the table's N points, so the half-length
    transform of real frames shares the table. The stages up to cacheBlock run block by
    block while a block and its twiddles stay in the first-level cache; every butterfly
    still sees the same operands as in a stage-by-stage sweep. */
void butterflies (double* x, std::uint64_t n, const double* stageTwiddles)
{
    if (n < 2)
        return;

    // When n is below cacheBlock the whole transform is one block, and the final loop runs no
    // stage because it starts at 2n.
    const auto block = std::min (n, cacheBlock);

    for (std::uint64_t first = 0; first < n; first += block)
    {
        auto* b = x + 2 * first;

        // len = 2: the only twiddle is 1
        for (std::uint64_t s = 0; s < block; s += 2)
        {
            auto* a = b + 2 * s;
            const auto ur = a[0], ui = a[1], vr = a[2], vi = a[3];
            a[0] = ur + vr;
            a[1] = ui + vi;
            a[2] = ur - vr;
            a[3] = ui - vi;
        }

        for (std::uint64_t len = 4; len <= block; len <<= 1)
            butterflyStage (b, block, len, stageTwiddles);
    }

    // Stages longer than a block combine results across blocks, so they sweep the whole array.
    for (std::uint64_t len = 2 * block; len <= n; len <<= 1)
        butterflyStage (x, n, len, stageTwiddles);
}

void permute (std::complex<double>* x, const std::vector<std::uint32_t>& pairs)
{
    const auto* p = pairs.data();
    const auto* end = p + pairs.size();

    for (; p != end; p += 2)
        std::swap (x[p[0]], x[p[1]]);
}

// std::complex<double> is laid out as two doubles, real then imaginary, which the butterflies rely
// on.
double* asDoubles (std::complex<double>* x) { return reinterpret_cast<double*> (x); }

const double* asDoubles (const std::complex<double>* x) { return reinterpret_cast<const double*> (x); }
} // namespace

FftTable::FftTable (std::uint64_t n)
    : size (n)
{
    if (n >= 2)
    {
        // twiddles[k] is cos + j sin of -2 pi k / n, the forward roots for k below n/2.
        twiddles.resize (n / 2);

        for (std::uint64_t i = 0; i < n / 2; ++i)
        {
            const auto angle = static_cast<double> (i) * (-twoPi) / static_cast<double> (n);
            twiddles[i] = { std::cos (angle), std::sin (angle) };
        }
    }

    // The permutation and stages only exist for powers of two; other lengths leave the transforms idle.
    if (n < 2 || ! isPowerOfTwo (n))
        return;

    // The stages need n/2 + n/4 + ... + 1 = n - 1 entries in all.
    stageTwiddles.resize ((n - 1) * stageTwiddleWidth);

    for (std::uint64_t len = 2; len <= n; len <<= 1)
    {
        const auto half = len / 2;
        auto* entry = stageTwiddles.data() + (half - 1) * stageTwiddleWidth;

        for (std::uint64_t k = 0; k < half; ++k, entry += stageTwiddleWidth)
        {
            // Stage len uses every (n / len)-th root; for n = 16 and len = 4, k = 0 and 1 take
            // roots 0 and 4.
            const auto w = twiddles[k * (n / len)];
            entry[0] = w.real();
            entry[1] = w.imag();
            entry[2] = -w.imag();
            entry[3] = w.real();
        }
    }

    swapPairs = makeSwapPairs (n);
    // The real transform permutes n/2 packed values, so it needs the pairs for that length.
    halfSwapPairs = makeSwapPairs (n / 2);
}

// Forward, unscaled and in place; a table length that is not a power of two, or data of another
// length, leaves data untouched.
void fftTransform (const FftTable& table, std::vector<std::complex<double>>& data)
{
    const auto n = table.size;

    if (n < 2 || ! isPowerOfTwo (n) || data.size() != n)
        return;

    permute (data.data(), table.swapPairs);
    butterflies (asDoubles (data.data()), n, table.stageTwiddles.data());
}

// Takes n real samples packed as n/2 complex values, even samples in the real parts and odd ones
// in the imaginary parts, and leaves bins 0 to n/2 in data, which therefore needs n/2 + 1 entries;
// bins above n/2 mirror these and are not written.
void fftTransformReal (const FftTable& table, std::vector<std::complex<double>>& data)
{
    const auto n = table.size;

    if (n == 0 || ! isPowerOfTwo (n) || data.size() < n / 2 + 1)
        return;

    // Too short to pack: one or two real samples.
    if (n < 4)
    {
        const auto x0 = data[0].real(), x1 = data[0].imag();
        // n = 1 returns the sample itself; n = 2 gives sum and difference, so samples 3 and 1
        // become 4 and 2.
        data[0] = { n == 2 ? x0 + x1 : x0, 0.0 };

        if (n == 2)
            data[1] = { x0 - x1, 0.0 };

        return;
    }

    const auto h = n / 2;
    auto* z = data.data();

    permute (z, table.halfSwapPairs);
    butterflies (asDoubles (z), h, table.stageTwiddles.data());

    // Split the packed spectrum Z into the spectra of the even and odd samples, E and O,
    // then X[k] = E[k] + W^k O[k] and X[h - k] = conj (E[k] - W^k O[k]).
    const auto z0 = z[0];
    // At k = 0 both E and O are real, so the sum of Z[0]'s real and imaginary parts is X[0] and
    // their difference X[h].
    z[0] = { z0.real() + z0.imag(), 0.0 };
    z[h] = { z0.real() - z0.imag(), 0.0 };

    const auto* tw = asDoubles (table.twiddles.data());
    auto* x = asDoubles (z);

    // Each pass finishes bins k and h - k together. At k = h/2 they are the same bin, the twiddle
    // there is -j, and both writes store p and -q, so that bin becomes conj Z[h/2] either way.
    for (std::uint64_t k = 1; k <= h / 2; ++k)
    {
        const auto m = h - k;
        const auto p = x[2 * k], q = x[2 * k + 1];
        const auto r = x[2 * m], s = x[2 * m + 1];

        // E[k] = (Z[k] + conj Z[h - k]) / 2 and O[k] = (Z[k] - conj Z[h - k]) / 2j, written out in
        // real and imaginary parts.
        const auto er = 0.5 * (p + r), ei = 0.5 * (q - s);
        const auto odr = 0.5 * (q + s), odi = 0.5 * (r - p);

        // W^k comes from the roots of the full length n; k never exceeds n/4, well inside the n/2
        // stored.
        const auto wr = tw[2 * k], wi = tw[2 * k + 1];
        const auto tr = odr * wr - odi * wi;
        const auto ti = odr * wi + odi * wr;

        x[2 * k] = er + tr;
        x[2 * k + 1] = ei + ti;
        x[2 * m] = er - tr;
        x[2 * m + 1] = ti - ei;
    }
}

// Symmetric Hann: both ends are 0, and for an odd count the middle entry is 1; a negative count
// gives an empty window and a count of 1 a single 0.
std::vector<double> makeHannWindow (int count)
{
    std::vector<double> window (static_cast<std::size_t> (std::max (count, 0)));

    // One sample is both ends of the window; the formula would divide by zero.
    if (count == 1)
        return window;

    const auto denominator = static_cast<double> (count - 1);

    for (int i = 0; i < count; ++i)
        window[static_cast<std::size_t> (i)] = 0.5 - 0.5 * std::cos (twoPi * static_cast<double> (i) / denominator);

    return window;
}

// Candidates are spaced evenly in log frequency from lowHz to highHz inclusive, so neighbours
// differ by one fixed ratio, stored as logStep. Each candidate keeps the nearest bin of each
// harmonic with weight 1/sqrt(h), and weightSum totals those weights.
std::unique_ptr<PitchGrid> makePitchGrid (double sampleRate, double lowHz, double highHz, int fftSize)
{
    auto grid = std::make_unique<PitchGrid>();
    auto& g = *grid;

    g.numBins = fftSize / 2 + 1;
    g.binHz = sampleRate / static_cast<double> (fftSize);

    const auto logLow = std::log (lowHz);
    const auto logRange = std::log (highHz) - logLow;
    constexpr auto lastCandidate = static_cast<double> (pitchCandidateCount - 1);

    for (int i = 0; i < pitchCandidateCount; ++i)
        g.candidateHz[static_cast<std::size_t> (i)] = std::exp (static_cast<double> (i) * logRange / lastCandidate + logLow);

    g.weightSum = 0.0;

    for (int h = 1; h <= pitchHarmonicCount; ++h)
    {
        g.harmonicWeights[static_cast<std::size_t> (h - 1)] = 1.0 / std::sqrt (static_cast<double> (h));
        g.weightSum += g.harmonicWeights[static_cast<std::size_t> (h - 1)];
    }

    const auto numBins = static_cast<double> (g.numBins);
    const auto maxBin = numBins - 1.0;

    for (std::size_t j = 0; j < pitchCandidateCount; ++j)
    {
        for (std::size_t h = 1; h <= pitchHarmonicCount; ++h)
        {
            // nearbyint rounds half to even in the default rounding mode
            const auto r = std::nearbyint (g.candidateHz[j] * static_cast<double> (h) / g.binHz);
            // A harmonic lying past the last bin is clamped to it but weighted 0, so it adds
            // nothing to the score.
            g.harmonicBins[j][h - 1] = static_cast<std::int32_t> (std::min (r, maxBin));
            g.harmonicBinWeights[j][h - 1] = r < numBins ? g.harmonicWeights[h - 1] : 0.0;
        }

        const auto f = std::nearbyint (g.candidateHz[j] / g.binHz);
        g.fundamentalBins[j] = static_cast<std::int32_t> (std::max (std::min (f, maxBin), 0.0));
    }

    // octaveUpIndex names the candidate nearest twice each pitch, the lower one on a tie; near the
    // top of the grid that is the highest candidate, possibly the candidate itself.
    for (std::size_t j = 0; j < pitchCandidateCount; ++j)
    {
        const auto target = 2.0 * g.candidateHz[j];
        std::size_t nearest = 0;
        auto nearestDistance = std::abs (g.candidateHz[0] - target);

        for (std::size_t k = 1; k < pitchCandidateCount; ++k)
        {
            const auto distance = std::abs (g.candidateHz[k] - target);

            if (distance < nearestDistance)
            {
                nearest = k;
                nearestDistance = distance;
            }
        }

        g.octaveUpIndex[j] = static_cast<std::int32_t> (nearest);
    }

    g.logStep = std::log (g.candidateHz[1]) - std::log (g.candidateHz[0]);
    return grid;
}

void estimatePitch (const PitchGrid& grid,
                    const std::vector<double>& magnitudes,
                    double& f0,
                    double& confidence,
                    double& level,
                    double& centroid)
{
    constexpr double octaveScoreShare = 0.8;
    constexpr double weakFundamentalShare = 0.1;
    constexpr double flatCurvature = 1e-12;
    constexpr double guard = 1e-12;

    const auto* m = magnitudes.data();
    const auto numBins = static_cast<std::size_t> (grid.numBins);

    double energy = 0.0, total = 0.0, weighted = 0.0;

    // Energy, magnitude sum and frequency-weighted sum feed confidence, level and centroid at the
    // end.
    for (std::size_t i = 0; i < numBins; ++i)
    {
        energy += m[i] * m[i];
        total += m[i];
        weighted += (static_cast<double> (i) * grid.binHz) * m[i];
    }

    std::array<double, pitchCandidateCount> score;

    // Each candidate's score is the weighted sum of magnitudes at its harmonic bins.
    for (std::size_t j = 0; j < pitchCandidateCount; ++j)
    {
        const auto& bins = grid.harmonicBins[j];
        const auto& weights = grid.harmonicBinWeights[j];
        double s = 0.0;

        for (std::size_t h = 0; h < pitchHarmonicCount; ++h)
            s += m[bins[h]] * weights[h];

        score[j] = s;
    }

    std::size_t best = 0;

    // Strict comparison: on equal scores the lowest candidate wins.
    for (std::size_t j = 1; j < pitchCandidateCount; ++j)
        if (score[j] > score[best])
            best = j;

    const auto up = static_cast<std::size_t> (grid.octaveUpIndex[best]);

    // Guards against a pitch an octave too low: when the candidate an octave up scores above 80%
    // of the best and the best's own fundamental bin holds under a tenth of its strongest harmonic
    // bin, the octave-up candidate wins.
    if (score[up] > octaveScoreShare * score[best])
    {
        double strongest = 0.0;

        for (const auto bin : grid.harmonicBins[best])
            strongest = std::max (strongest, m[bin]);

        if (weakFundamentalShare * strongest > m[grid.fundamentalBins[best]])
            best = up;
    }

    f0 = grid.candidateHz[best];

    // Fits a parabola through the scores of the best candidate and its two neighbours in log
    // frequency, with the offset limited to one grid step; edge candidates and flat peaks keep the
    // grid value. Example: scores 2, 4, 3 give d = -3 and delta = 0.5 * (2 - 3) / -3 = 1/6, a
    // sixth of a step up.
    if (best >= 1 && best + 1 < pitchCandidateCount)
    {
        const auto a = score[best - 1], b = score[best], c = score[best + 1];
        const auto d = a - 2.0 * b + c;

        if (std::abs (d) > flatCurvature)
        {
            const auto delta = std::max (std::min (0.5 * (a - c) / d, 1.0), -1.0);
            f0 = std::exp (delta * grid.logStep + std::log (grid.candidateHz[best]));
        }
    }

    // Confidence divides the best score by the spectrum's root energy times the sum of harmonic
    // weights; level reduces to sqrt(energy) / numBins; centroid is the magnitude-weighted mean
    // frequency in Hz, 0 for a silent frame.
    confidence = score[best] / ((std::sqrt (energy) + guard) * grid.weightSum);
    level = std::sqrt (energy / static_cast<double> (grid.numBins)) / std::sqrt (static_cast<double> (grid.numBins));
    centroid = weighted / (total + guard);
}

//==============================================================================
namespace
{
constexpr std::int64_t blockRingMask = blockRingSize - 1;
constexpr int medianSpan = 5;
constexpr double minimumConfidence = 0.05;
constexpr double brightCentroidHz = 650.0;
constexpr double darknessRangeHz = 400.0;
constexpr double harmonicLowHz = 60.0;
constexpr double harmonicHighHz = 3000.0;
constexpr double harmonicF0LowHz = 30.0;
constexpr double harmonicF0HighHz = 500.0;
constexpr double harmonicMinToleranceHz = 6.0;
constexpr double harmonicToleranceOctaves = 0.0375; // 45 cents
// Block k's frame starts at k * analysisHop, so its centre lies frameCentre samples later.
constexpr double frameCentre = analysisFrameSize / 2;
constexpr double inverseHop = 1.0 / analysisHop;

/*  Windows the frame that starts at input sample start and packs it for fftTransformReal. */
void loadFrame (std::vector<std::complex<double>>& buffer,
                const std::vector<double>& ring,
                const std::vector<double>& window,
                std::int64_t start)
{
    const auto* w = window.data();
    const auto* r = ring.data();
    auto* out = buffer.data();

    // Positions wrap through audioRingMask, so start may run past the ring length; samples go in
    // pairs, so the frame length must be even.
    for (std::int64_t n = 0; n < analysisFrameSize; n += 2)
    {
        const auto even = r[(start + n) & BassEngine::audioRingMask] * w[n];
        const auto odd = r[(start + n + 1) & BassEngine::audioRingMask] * w[n + 1];
        out[n / 2] = { even, odd };
    }
}
} // namespace

void BassEngine::analyseBlock (int64_t k)
{
    // Block k reads dry input from k * analysisHop onward.
    loadFrame (fftBuffer, dryRing, analysisWindow, k * analysisHop);
    fftTransformReal (*fftTable, fftBuffer);

    for (std::size_t i = 0; i < analysisBinCount; ++i)
        magnitudes[i] = std::hypot (fftBuffer[i].real(), fftBuffer[i].imag());

    double f0 = 0.0, confidence = 0.0, level = 0.0, centroid = 0.0;
    estimatePitch (*pitchGrid, magnitudes, f0, confidence, level, centroid);

    const auto r = static_cast<std::size_t> (k & blockRingMask);
    // Pitch is stored for every block, voiced or not, so the median below also sees the estimates
    // of unvoiced blocks.
    blockF0[r] = f0;

    if (level > settings.voicingLevelThreshold && confidence > minimumConfidence)
    {
        // Darkness grows as the centroid falls below 650 Hz: 450 Hz gives 0.5, 250 Hz or lower 1,
        // 650 Hz or higher 0.
        const auto darkness = (brightCentroidHz - centroid) / darknessRangeHz;
        blockVoiced[r] = 1.0;
        blockDarkness[r] = std::max (std::min (darkness, 1.0), 0.0);
    }
    else
    {
        blockVoiced[r] = 0.0;
        blockDarkness[r] = 0.0;
    }

    // The median for block k - 2 covers blocks k - 4 to k, centred on it, with blocks before 0
    // counted as 0 Hz. Example at k = 2: the values are 0, 0 and the pitches of blocks 0 to 2, and
    // the middle of the five after sorting is stored for block 0.
    if (k >= 2)
    {
        std::array<double, medianSpan> recent;

        for (int i = 0; i < medianSpan; ++i)
        {
            const auto block = k - (medianSpan - 1) + i;
            recent[static_cast<std::size_t> (i)] = block < 0 ? 0.0 : blockF0[static_cast<std::size_t> (block & blockRingMask)];
        }

        std::sort (recent.begin(), recent.end());
        blockF0Median[static_cast<std::size_t> ((k - 2) & blockRingMask)] = recent[medianSpan / 2];
    }
}

void BassEngine::analyseHarmonicity (int64_t j)
{
    const auto r = static_cast<std::size_t> (j & blockRingMask);
    // Reads the voicing of block j and its median pitch, which analyseBlock writes only while
    // analysing block j + 2.
    const auto f = blockF0Median[r];
    double ratio = 0.0;

    // The body frame matters only for a voiced block with a usable median, so others skip the transform.
    if (blockVoiced[r] > 0.5 && f > harmonicF0LowHz && f < harmonicF0HighHz)
    {
        loadFrame (fftBuffer, bodyRing, analysisWindow, j * analysisHop);
        fftTransformReal (*fftTable, fftBuffer);

        // binHz is sampleRate / analysisFrameSize; tolerance is the relative width of 45 cents,
        // about 0.0263; kMax is the highest harmonic number at or below 3000 Hz.
        const auto binHz = 1.0 / (analysisFrameSize / sampleRate);
        const auto tolerance = std::pow (2.0, harmonicToleranceOctaves) - 1.0;
        const auto kMax = std::trunc (harmonicHighHz / f);
        double total = 0.0, harmonic = 0.0;

        for (std::size_t i = 0; i < analysisBinCount; ++i)
        {
            const auto e = static_cast<double> (i) * binHz;

            if (e < harmonicLowHz)
                continue;

            if (e > harmonicHighHz)
                break;

            const auto p = fftBuffer[i].real() * fftBuffer[i].real() + fftBuffer[i].imag() * fftBuffer[i].imag();
            total += p;

            // Only the three harmonic numbers nearest the bin are tried, kept between 1 and kMax.
            // Example at f = 100 Hz: near 1000 Hz the window is max(6, 1000 * 0.0263) = 26.3 Hz,
            // while near 200 Hz the 6 Hz minimum applies.
            const auto h = std::nearbyint (e / f);
            const auto last = std::min (h + 1.0, kMax);

            for (auto n = std::max (1.0, h - 1.0); n <= last; n += 1.0)
            {
                if (std::abs (e - n * f) <= std::max (harmonicMinToleranceHz, n * f * tolerance))
                {
                    harmonic += p;
                    break;
                }
            }
        }

        // The share of the power between 60 and 3000 Hz that lies near harmonics; an unvoiced
        // block or an out-of-range median leaves it at 0.
        ratio = harmonic / (total + 1e-12);
    }

    blockHarmonic[r] = ratio > settings.harmonicityThreshold ? 1.0 : 0.0;
}

double BassEngine::interpolateBlockValue (const BlockRing& ring, double samplePos) const
{
    // x is the position in block units, since block k's centre lies at k * analysisHop +
    // frameCentre. Example: a position 2.25 hops past frameCentre gives ring[2] + 0.25 * (ring[3]
    // - ring[2]).
    const auto x = (samplePos - frameCentre) * inverseHop;

    // Positions at or before block 0's centre, and NaN, return entry 0.
    if (! (x > 0.0))
        return ring[0];

    // From the last analysed block's centre onward, the value stays at that block's value.
    const auto last = analysedBlocks - 1;
    const auto blockPos = std::floor (x);

    // Compared as doubles first, so that no position converts out of range.
    if (blockPos >= static_cast<double> (last))
        return ring[static_cast<std::size_t> (last & blockRingMask)];

    const auto k = static_cast<std::int64_t> (blockPos);
    const auto a = ring[static_cast<std::size_t> (k & blockRingMask)];
    const auto b = ring[static_cast<std::size_t> ((k + 1) & blockRingMask)];
    return a + (b - a) * (x - blockPos);
}
