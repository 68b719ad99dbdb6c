#pragma once

#include "engine/BlockAnalysis.h"
#include "engine/DynamicsStages.h"
#include "engine/EngineSettings.h"
#include "engine/Filters.h"
#include "engine/SoundTouchAlgorithm.h"
#include "engine/VoiceStage.h"

#include <soundtouch/SoundTouch.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

/** Mono guitar-to-bass conversion engine. The processor writes the parameter members before each
    call of process() and reads the latencies; every member is part of that interface. */
class BassEngine final
{
public:
    BassEngine();
    ~BassEngine();

    BassEngine (const BassEngine&) = delete;
    BassEngine& operator= (const BassEngine&) = delete;

    /** Sizes and clears every buffer, configures the shifters, designs every section. Allocates. */
    void prepare (double newSampleRate, const EngineSettings& newSettings);

    /** Converts n mono samples (n >= 0). Allocates nothing. in and out may be the same array, but
        must not overlap otherwise. */
    void process (const float* in, float* out, int n);

    void switchMode (int newMode);

    void configureSoundTouch (soundtouch::SoundTouch& shifter, int sequenceMs, int seekWindowMs, int overlapMs);

    double synthStudio (int64_t pos);
    double synthPlay (int64_t pos);
    double synthMonitor (int r);

    /** Pitch, voicing and darkness of block k from its dry frame; also the median of block k - 2. */
    void analyseBlock (int64_t k);

    /** Harmonic decision of block j from its body frame, around the median pitch of block j. */
    void analyseHarmonicity (int64_t j);

    /** Value of a block ring at an input-sample position, linear between block centres. */
    double interpolateBlockValue (const BlockRing& ring, double samplePos) const;

    /** Values of `mode`, the same indices as the mode parameter. */
    static constexpr int32_t monitorMode = 0;
    static constexpr int32_t playMode = 1;
    static constexpr int32_t studioMode = 2;

    /** Length of every audio ring and of the two shifter buffers. */
    static constexpr int audioRingSize = 65536;
    static constexpr int64_t audioRingMask = audioRingSize - 1;

    /** Highest sample rate the engine runs at: every ring read of Studio still finds its samples,
        and SoundTouch, which itself stops at 192 kHz, is driven at a whole fraction of it. */
    static constexpr double highestSampleRate = 384000.0;

    /** Largest input magnitude taken as signal: 60 dB above full scale, beyond any converter, DI or
        mix bus. Larger values, and values that are not finite, come from a fault upstream. */
    static constexpr float largestInput = 1000.0f;

    /** An input sample as the engine takes it: a faulty one (see largestInput) counts as silence. */
    static float saneInput (float x) noexcept { return std::abs (x) <= largestInput ? x : 0.0f; }

    /** Entries of `levelHistory` and `levelScratch`. */
    static constexpr int levelHistorySize = 10000;

    /** Longest stretch that process() runs through its stages in one pass; longer calls are split so
        that every ring read of a pass still finds its samples, at any rate and after a catch-up. */
    static constexpr int maxPassLength = 8192;

    //==============================================================================
    // Configuration and latency
    int32_t latencyStudio = 14336;
    int32_t latencyPlay = 5632;
    double sampleRate = 48000.0;
    EngineSettings settings;
    int64_t analysisOffset = 0;

    // Mode and parameters
    double pluck = 0.5;
    double sustain = 0.0;
    double tight = 0.0;
    double sub = 0.0;
    double gate = 0.0;
    double mix = 1.0;
    int32_t mode = 2;
    int32_t lastMode = 2;
    double lastTone = 0.0;
    double density = 1.0;
    double lastMass = 0.0;
    double sustainBoost = 0.0;

    // Input stage
    double inputAttackCoef = 0.0;
    double inputReleaseCoef = 0.0;
    double inputEnvelope = 0.0;
    double gateGain = 1.0;
    double gateOpenCoef = 0.0;
    double gateCloseCoef = 0.0;
    double mixCoef = 0.0;
    double mixSmoothed = 0.0;
    double fastAttackCoef = 0.0;
    double fastReleaseCoef = 0.0;
    double fastEnvelope = 0.0;
    double slowAttackCoef = 0.0;
    double slowReleaseCoef = 0.0;
    double slowEnvelope = 0.0;
    double transientSmoothCoef = 0.0;
    double transientAmount = 0.0;

    // Sample rings
    std::vector<double> dryRing;
    std::vector<double> transientRing;
    std::vector<double> bodyRing;
    std::vector<double> studioOctaveRing;
    std::vector<double> playOctaveRing;
    std::vector<double> subRing;

    // Pitch shifters. The selector picks SHANNON interpolation before the shifters are built,
    // because SoundTouch fixes the interpolation of an instance when it is constructed.
    std::vector<float> shifterInput;
    ShannonInterpolationSelector shifterAlgorithm;
    soundtouch::SoundTouch studioShifter;
    soundtouch::SoundTouch playShifter;
    int64_t studioShifterCount = 0;
    int64_t playShifterCount = 0;
    std::vector<float> shifterOutput;
    soundtouch::SoundTouch subShifter;
    int64_t subShifterCount = 0;

    // Counters
    int64_t inputCount = 0;
    /** First input position converted by the running path: the rings hold what earlier positions
        became before the last switch into Play or Studio, which must not be heard again. */
    int64_t pathStart = 0;
    int64_t outputCount = 0;
    int64_t analysedBlocks = 0;
    int64_t harmonicityBlocks = 0;

    // Block analysis
    BlockRing blockF0;
    BlockRing blockF0Median;
    BlockRing blockDarkness;
    BlockRing blockVoiced;
    BlockRing blockHarmonic;
    std::vector<double> analysisWindow;
    std::unique_ptr<FftTable> fftTable;
    std::unique_ptr<PitchGrid> pitchGrid;
    std::vector<std::complex<double>> fftBuffer;
    std::vector<double> magnitudes;

    // Studio level and sustain
    double studioLevelAttackCoef = 0.0;
    double studioLevelReleaseCoef = 0.0;
    double studioLevel = 0.0;
    double sustainGainCoef = 0.0;
    double sustainGain = 0.0;
    double studioFadeCoef = 0.0;
    double studioFadeGain = 0.0;
    std::vector<double> levelHistory;
    std::vector<double> levelScratch;
    int64_t levelCount = 0;
    int64_t levelWritePos = 0;
    int32_t levelDecimator = 0;
    double sustainReference = 1.0e-12;

    // Filter sections
    Biquad subFilters[3];
    Biquad studioDcBlock;
    FilterTriple studioEq;
    FilterTriple massToneStudio;
    FilterTriple massTonePlay;
    FilterTriple massToneMonitor;
    Biquad playDcBlock;
    FilterTriple playEq;
    Biquad monitorTransientLowShelf;
    Biquad monitorTransientHighShelf;
    Biquad monitorSplitLow[2];
    Biquad monitorSplitHigh[2];
    Biquad monitorDcBlock;
    FilterTriple monitorBodyEq;
    FilterTriple monitorTransientEq;

    // Stage objects
    PluckShaper pluckStudio;
    PluckShaper pluckPlay;
    TightCompressor tightStudio;
    TightCompressor tightPlay;
    HarmonicReinforcer harmonicsStudio;
    HarmonicReinforcer harmonicsPlay;
    VoiceStage voiceStage;

private:
    void processPass (const float* in, float* out, int n);
    void primeShifter (soundtouch::SoundTouch& shifter);
    void resetPath (int pathMode);
    void drainShifter (soundtouch::SoundTouch& shifter, std::vector<double>& ring, int64_t& count);
    void updateSustainReference();
};
