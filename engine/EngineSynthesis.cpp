/*
 * Produces one output sample per call for each of three paths: studio, play and monitor. The
 * studio path mixes the converted octave ring with an optional filtered sub ring. It follows the
 * mix's level and logs a decimated history of it, from which updateSustainReference periodically
 * derives a sustain reference that steers a smoothed boost gain. The result then runs through EQ,
 * fade, DC block and mass/tone, and finally through harmonics, tight and pluck stages fed with
 * interpolated block values. The play path runs the same closing stages without sub or sustain,
 * reading block values a fixed distance back, while the monitor path blends the transient and body
 * rings through a split filter pair.
 */
#include "engine/BassEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
// The sub filters are fed only while sub is above this level.
constexpr double subActiveAbove = 0.001;
constexpr double subLevelScale = 0.9;

// One history entry is written per 48 studio samples.
constexpr int levelDecimation = 48;
constexpr int64_t historySize = BassEngine::levelHistorySize;
// The reference is not computed until the history holds 100 entries, so the median and percentile
// never rest on fewer levels.
constexpr int64_t referenceMinEntries = 100;
// With fewer than 10 levels strictly above the median, sustainReference keeps its previous value.
constexpr int64_t referenceMinAboveMedian = 10;
constexpr double referencePercentile = 0.9;
constexpr double referenceGuard = 1.0e-12;
// The boost applies only while the studio level exceeds 5% of the reference, so near-silence is
// not raised.
constexpr double boostFloorShare = 0.05;

// Before input position 8192, every block value reads as zero.
constexpr int64_t blockValuesFrom = 8192;
// The play path reads block values 7168 samples back, where the studio path uses analysisOffset.
constexpr int64_t playLookBack = 7168;

// The transient is mixed into the split filters at 0.1 and added past them at 0.9.
constexpr double transientThroughSplit = 0.1;
constexpr double transientDirect = 0.9;

/** The four block values a path feeds its stages with. */
struct BlockValues
{
    double f0 = 0.0;
    double voiced = 0.0;
    double harmonic = 0.0;
    double darkness = 0.0;
};

/** The block values at input position q; the f0 is halved to the converted octave. */
BlockValues lookUpBlockValues (const BassEngine& engine, double q)
{
    BlockValues v;
    v.f0 = 0.5 * engine.interpolateBlockValue (engine.blockF0Median, q);
    v.voiced = engine.interpolateBlockValue (engine.blockVoiced, q);
    v.harmonic = engine.interpolateBlockValue (engine.blockHarmonic, q);
    v.darkness = engine.interpolateBlockValue (engine.blockDarkness, q);
    return v;
}
} // namespace

// Takes the 90th percentile of the logged levels that lie strictly above their median; for k = 20
// such levels, the rank is (int)(19 * 0.9) = 17.
void BassEngine::updateSustainReference()
{
    const auto h = levelCount;
    double* const scratch = levelScratch.data();
    const double* const history = levelHistory.data();

    // The h newest entries, oldest first; h <= historySize, so the start never goes negative.
    const auto start = (levelWritePos - h) % historySize;
    // The copy wraps at the end of the ring: with start = historySize - 3 and h = 10, it copies 3
    // entries, then 7 from index 0.
    const auto firstRun = std::min (h, historySize - start);
    std::copy (history + start, history + start + firstRun, scratch);
    std::copy (history, history + (h - firstRun), scratch + firstRun);

    const auto medianRank = h / 2;
    std::nth_element (scratch, scratch + medianRank, scratch + h);
    const double median = scratch[medianRank];

    // After the selection every element above the median lies behind the median's rank.
    auto* const upperEnd = std::partition (scratch + medianRank + 1, scratch + h, [median] (double v)
                                           { return v > median; });
    auto* const upper = scratch + medianRank + 1;
    const auto k = (int64_t) (upperEnd - upper);

    if (k >= referenceMinAboveMedian)
    {
        const auto rank = (int64_t) ((double) (k - 1) * referencePercentile);
        std::nth_element (upper, upper + rank, upperEnd);
        sustainReference = upper[rank] + referenceGuard;
    }
}

double BassEngine::synthStudio (int64_t pos)
{
    const auto r = pos & audioRingMask;
    // Before pathStart the rings hold no converted signal, so zero is used in their place.
    const bool converted = pos >= pathStart;
    double x = converted ? studioOctaveRing[(size_t) r] : 0.0;

    if (sub > subActiveAbove)
    {
        const double shifted = converted ? subRing[(size_t) r] : 0.0;
        const double s = subFilters[1].process (subFilters[0].process (subFilters[2].process (shifted)));
        x = x + (sub * subLevelScale) * s;
    }

    const double level = std::abs (x);
    // One-pole follower that uses the attack coefficient while the level rises and the release
    // coefficient otherwise.
    const double c = level > studioLevel ? studioLevelAttackCoef : studioLevelReleaseCoef;
    studioLevel = (1.0 - c) * level + c * studioLevel;

    if (++levelDecimator >= levelDecimation)
    {
        levelDecimator = 0;
        levelHistory[(size_t) (levelWritePos % historySize)] = studioLevel;
        ++levelWritePos;
        // levelCount saturates at historySize, so updateSustainReference never reads more entries
        // than the ring holds.
        levelCount = std::min (levelCount + 1, historySize);
    }

    // The reference is refreshed only at positions whose bits under analysisHop - 1 are clear.
    if ((pos & (analysisHop - 1)) == 0 && levelCount >= referenceMinEntries)
        updateSustainReference();

    // b is the level's shortfall below the reference, clamped to 0..1. At a level of 0.25 ×
    // reference, b = 0.75 and the target is 1 + 0.75 × sustainBoost; at or above the reference,
    // the target is 1.
    const double b = std::max (0.0, std::min (1.0 - studioLevel / sustainReference, 1.0));
    const double target = studioLevel > boostFloorShare * sustainReference ? 1.0 + b * sustainBoost : 1.0;
    const double g = sustainGainCoef;
    sustainGain = target * (1.0 - g) + g * sustainGain;

    double y = studioEq.process (x * sustainGain);

    const double f = studioFadeCoef;
    // Moves studioFadeGain toward 1 by a share of 1 - f each sample.
    studioFadeGain = (1.0 - f) * 1.0 + f * studioFadeGain;
    y *= studioFadeGain;

    y = massToneStudio.process (studioDcBlock.process (y));

    const auto v = pos >= blockValuesFrom ? lookUpBlockValues (*this, (double) (pos - analysisOffset)) : BlockValues {};

    y = harmonicsStudio.process (y, v.f0, v.voiced, v.harmonic, density);
    y = tightStudio.process (y, tight);
    return pluckStudio.process (y, pluck, sustain, v.darkness);
}

double BassEngine::synthPlay (int64_t pos)
{
    const double x = pos >= pathStart ? playOctaveRing[(size_t) (pos & audioRingMask)] : 0.0;
    double y = massTonePlay.process (playDcBlock.process (playEq.process (x)));

    const auto v = pos >= blockValuesFrom ? lookUpBlockValues (*this, (double) (pos - playLookBack)) : BlockValues {};

    y = harmonicsPlay.process (y, v.f0, v.voiced, v.harmonic, density);
    y = tightPlay.process (y, tight);
    return pluckPlay.process (y, pluck, sustain, v.darkness);
}

// Takes a ring index directly rather than a position, and uses no block values.
double BassEngine::synthMonitor (int r)
{
    const double t = monitorTransientEq.process (
        monitorTransientHighShelf.process (monitorTransientLowShelf.process (transientRing[(size_t) r])));
    const double b = monitorBodyEq.process (bodyRing[(size_t) r]);
    const double s = b + transientThroughSplit * t;

    // Each band passes through two sections in series; the sum of the two bands recombines the
    // split.
    const double low = monitorSplitLow[1].process (monitorSplitLow[0].process (s));
    const double high = monitorSplitHigh[1].process (monitorSplitHigh[0].process (s));

    const double y = monitorDcBlock.process ((high + low) + transientDirect * t);
    return massToneMonitor.process (y);
}
