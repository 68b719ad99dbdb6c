/*
 * Sets up the conversion engine for a sample rate. prepare() sizes and zeroes every ring, builds
 * the analysis tools, configures and primes the three SoundTouch shifters, designs every filter
 * section and restarts all envelopes, gains and counters, then derives the path latencies from
 * what the shifters report. configureSoundTouch() reads the sampleRate member, so prepare() stores
 * the rate before calling it. resetPath() clears only the running state of one path's filters and
 * stages and leaves their coefficients in place.
 */
#include "engine/BassEngine.h"
#include "engine/Smoothing.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double lowestPitchHz = 25.0;
constexpr double highestPitchHz = 500.0;
constexpr int latencyMargin = 1024;
constexpr int64_t analysisReference = 8448;
constexpr double sustainReferenceFloor = 1.0e-12;
constexpr unsigned int soundTouchHighestRate = 192000;

constexpr double subLowPassHz = 120.0;
constexpr double subHighPassHz = 24.0;
constexpr double splitHz = 250.0;

// Clears the section after loading coefficients, so no history computed under the old design feeds
// the new one.
void design (Biquad& section, const BiquadCoefficients& c)
{
    section.setCoefficients (c);
    section.reset();
}

/** The high-pass and two peaks that open every path. */
void designPathEq (FilterTriple& eq, double highPassHz, double sampleRate)
{
    design (eq.sections[0], makeButterworthHighPass (highPassHz, sampleRate));
    design (eq.sections[1], makePeak (95.0, 2.0, 0.9, sampleRate));
    design (eq.sections[2], makePeak (700.0, -1.5, 1.0, sampleRate));
}

// The mass shelf takes section 0; setTone then sets the tone on the same chain.
void designMassTone (FilterTriple& chain, double massDb, double tone, double sampleRate)
{
    design (chain.sections[0], makeMassShelf (massDb, sampleRate));
    setTone (chain, tone, sampleRate);

    // The tone sections are cleared as well, so that a prepare leaves nothing of what ran before.
    chain.reset();
}

template <typename T>
void zero (std::vector<T>& buffer, int size)
{
    // assign both resizes and fills with value-initialised entries, so one call sizes a buffer on
    // the first prepare and clears it on later ones; it reallocates only when the capacity is too
    // small.
    buffer.assign ((size_t) size, T {});
}
} // namespace

BassEngine::BassEngine() = default;
BassEngine::~BassEngine() = default;

void BassEngine::prepare (double newSampleRate, const EngineSettings& newSettings)
{
    const double sr = newSampleRate;
    // Stored before configureSoundTouch() below, which reads this member rather than a parameter.
    sampleRate = sr;
    settings = newSettings;

    for (auto* ring : { &dryRing, &transientRing, &bodyRing, &studioOctaveRing, &playOctaveRing })
        zero (*ring, audioRingSize);

    for (auto* ring : { &blockF0, &blockF0Median, &blockDarkness, &blockVoiced, &blockHarmonic })
        zero (*ring, blockRingSize);

    analysisWindow = makeHannWindow (analysisFrameSize);
    fftTable = std::make_unique<FftTable> ((uint64_t) analysisFrameSize);
    pitchGrid = makePitchGrid (sr, lowestPitchHz, highestPitchHz, analysisFrameSize);
    zero (fftBuffer, analysisFrameSize);
    zero (magnitudes, analysisBinCount);

    // Zeroed before priming, so the shifters are primed with silence.
    zero (shifterInput, audioRingSize);

    selectShannonInterpolation();
    configureSoundTouch (studioShifter, 82, 28, 12);
    configureSoundTouch (playShifter, 40, 16, 10);
    configureSoundTouch (subShifter, 82, 28, 12);
    // configureSoundTouch() has just set -12 semitones, so this must come after it: the sub
    // shifter goes two octaves down, the other two one.
    subShifter.setPitchSemiTones (-24.0);

    studioShifterCount = 0;
    playShifterCount = 0;
    subShifterCount = 0;

    // The drains in primeShifter receive into shifterOutput, so it must already hold audioRingSize
    // entries.
    zero (shifterOutput, audioRingSize);
    primeShifter (studioShifter);
    primeShifter (playShifter);
    primeShifter (subShifter);
    // Zeroed again to drop whatever the priming wrote.
    zero (shifterOutput, audioRingSize);
    zero (subRing, audioRingSize);

    design (subFilters[0], makeButterworthLowPass (subLowPassHz, sr));
    design (subFilters[1], makeButterworthLowPass (subLowPassHz, sr));
    design (subFilters[2], makeButterworthHighPass (subHighPassHz, sr));

    pluckStudio.prepare (sr);
    pluckPlay.prepare (sr);
    tightStudio.prepare (sr);
    tightPlay.prepare (sr);

    inputAttackCoef = smoothingCoef (sr, 0.0005);
    inputReleaseCoef = smoothingCoef (sr, 0.03);
    inputEnvelope = 0.0;
    gateGain = 1.0;
    gateOpenCoef = smoothingStep (sr, 0.002);
    gateCloseCoef = smoothingStep (sr, 0.04);
    mixCoef = smoothingCoef (sr, 0.01);
    // The smoothed mix starts at the configured mix instead of ramping up from zero.
    mixSmoothed = newSettings.initialMix;

    // Read only after configuration, since the window lengths set there decide these latencies.
    const int studioLatency = studioShifter.getSetting (SETTING_INITIAL_LATENCY);
    const int playLatency = playShifter.getSetting (SETTING_INITIAL_LATENCY);
    const int subLatency = subShifter.getSetting (SETTING_INITIAL_LATENCY);
    // Studio's latency covers both the studio and sub shifters; each path adds latencyMargin.
    // Example: if both shifters reported 2000 samples, latencyStudio would be 3024 and
    // analysisOffset 8448 - 3024 = 5424; any Studio latency of 8448 or more gives an offset of 0.
    latencyStudio = std::max (studioLatency, subLatency) + latencyMargin;
    latencyPlay = playLatency + latencyMargin;
    analysisOffset = std::max ((int64_t) 0, analysisReference - (int64_t) latencyStudio);

    fastAttackCoef = smoothingCoef (sr, 0.0006);
    fastReleaseCoef = smoothingCoef (sr, 0.008);
    fastEnvelope = 0.0;
    slowAttackCoef = smoothingCoef (sr, 0.02);
    slowReleaseCoef = smoothingCoef (sr, 0.08);
    slowEnvelope = 0.0;
    transientSmoothCoef = smoothingCoef (sr, 0.0015);
    transientAmount = 0.0;

    studioLevelAttackCoef = smoothingCoef (sr, 0.01);
    studioLevelReleaseCoef = smoothingCoef (sr, 0.2);
    studioLevel = 0.0;
    sustainGainCoef = smoothingCoef (sr, 0.05);
    sustainGain = 0.0;
    studioFadeCoef = smoothingCoef (sr, 0.005);
    studioFadeGain = 0.0;

    // All three chains start from the same mass and tone; lastTone and lastMass record the values
    // they were designed with.
    for (auto* chain : { &massToneStudio, &massTonePlay, &massToneMonitor })
        designMassTone (*chain, newSettings.initialMassDb, newSettings.initialTone, sr);

    lastTone = newSettings.initialTone;

    harmonicsStudio.prepare (sr);
    harmonicsPlay.prepare (sr);

    voiceStage.prepare (sr, newSettings.initialVoice);

    lastMass = newSettings.initialMassDb;

    designPathEq (studioEq, newSettings.highPassHz, sr);
    designPathEq (playEq, newSettings.highPassHz, sr);
    design (playDcBlock, makeFirstOrderHighPass (dcBlockHz, sr));

    design (monitorTransientLowShelf, makeShelf (splitHz, 3.0, sr, false, shelfSlope));
    design (monitorTransientHighShelf, makeShelf (4500.0, 0.0, sr, true, shelfSlope));
    designPathEq (monitorBodyEq, newSettings.highPassHz, sr);
    designPathEq (monitorTransientEq, newSettings.highPassHz, sr);

    // Each side of the monitor split cascades two identical Butterworth sections at splitHz.
    for (auto& s : monitorSplitLow)
        design (s, makeButterworthLowPass (splitHz, sr));

    for (auto& s : monitorSplitHigh)
        design (s, makeButterworthHighPass (splitHz, sr));

    design (monitorDcBlock, makeFirstOrderHighPass (dcBlockHz, sr));
    design (studioDcBlock, makeFirstOrderHighPass (dcBlockHz, sr));

    // Level history restarts empty, and sustainReference starts at its floor rather than zero.
    zero (levelHistory, levelHistorySize);
    levelCount = 0;
    levelDecimator = 0;
    sustainReference = sustainReferenceFloor;
    zero (levelScratch, levelHistorySize);

    // Every sample and block counter restarts, so positions after a prepare count from zero again.
    inputCount = 0;
    outputCount = 0;
    analysedBlocks = 0;
    harmonicityBlocks = 0;
    pathStart = 0;

    // The current mode is recorded as already in force, so it is not taken for a switch.
    lastMode = mode;
}

void BassEngine::primeShifter (soundtouch::SoundTouch& shifter)
{
    // SoundTouch grows its internal buffers on demand. One put far longer than any pass that
    // process() hands over sizes them here, off the audio thread; clear() keeps their capacity.
    shifter.putSamples (shifterInput.data(), (unsigned int) audioRingSize);

    // Each receive takes at most audioRingSize samples; looping until none come back empties the
    // output side as well.
    while (shifter.receiveSamples (shifterOutput.data(), (unsigned int) audioRingSize) != 0)
    {
    }

    shifter.clear();
}

void BassEngine::configureSoundTouch (soundtouch::SoundTouch& shifter, int sequenceMs, int seekWindowMs, int overlapMs)
{
    // SoundTouch throws for rates above 192 kHz. It then gets the rate divided by a whole number and
    // windows that many times longer: every length it works out in samples, and so its latency, stays
    // what the true rate gives, and the pitch shift does not depend on the rate at all.
    const auto rate = (unsigned int) (sampleRate + 0.5);
    // The scale is the rate divided by 192000, rounded up. Example: 384000 Hz gives scale 2, so
    // SoundTouch runs at 192000 Hz with the 82 ms sequence set as 164 ms; 96000 Hz gives scale 1
    // and the rate unchanged.
    const auto scale = rate > soundTouchHighestRate ? (rate + soundTouchHighestRate - 1) / soundTouchHighestRate : 1u;
    const auto msScale = (int) scale;

    shifter.setSampleRate (scale == 1 ? rate : (unsigned int) (sampleRate / scale + 0.5));
    shifter.setChannels (1);
    // One octave down for every shifter; prepare() moves the sub shifter further afterwards.
    shifter.setPitchSemiTones (-12.0);
    shifter.setSetting (SETTING_USE_AA_FILTER, 1);
    shifter.setSetting (SETTING_AA_FILTER_LENGTH, 128);
    shifter.setSetting (SETTING_USE_QUICKSEEK, 0);
    shifter.setSetting (SETTING_SEQUENCE_MS, sequenceMs * msScale);
    shifter.setSetting (SETTING_SEEKWINDOW_MS, seekWindowMs * msScale);
    shifter.setSetting (SETTING_OVERLAP_MS, overlapMs * msScale);
    shifter.clear();
}

// Only Studio and Play have state to clear here; any other value, Monitor included, does nothing.
// Studio also clears the sub filters.
void BassEngine::resetPath (int pathMode)
{
    if (pathMode == studioMode)
    {
        for (auto& s : subFilters)
            s.reset();

        studioEq.reset();
        studioDcBlock.reset();
        massToneStudio.reset();
        harmonicsStudio.reset();
        tightStudio.reset();
        pluckStudio.reset();
    }
    else if (pathMode == playMode)
    {
        playEq.reset();
        playDcBlock.reset();
        massTonePlay.reset();
        harmonicsPlay.reset();
        tightPlay.reset();
        pluckPlay.reset();
    }
}
