/*
 * Turns mono or stereo input into one wet signal from the bass engine and copies it to every
 * output channel. Parameters are read through SaneParameter, which clamps each value and keeps the
 * last finite one. prepareToPlay sizes the chunk buffers and a power-of-two input history ring,
 * and must run before any block is converted: a maxBlock of 0 marks the unprepared state.
 * processBlock and processBlockBypassed both go through convert, which updates the engine,
 * processes in chunks of at most maxBlock samples and publishes meters through atomics. Latency
 * follows the engine mode and is reported again whenever convert sees the mode change; bypass
 * plays the input delayed by that latency.
 */
#include "processor/VornelAudioProcessor.h"

#include "editor/VornelAudioProcessorEditor.h"

#include "engine/EngineSettings.h"
#include "engine/Filters.h"
#include "engine/VoiceStage.h"

#include <algorithm>
#include <cmath>

namespace
{
// Tone and mass filters are redesigned only when their value moved at least this far.
constexpr double redesignThreshold = 1e-4;
// The output gain glides to a new target over this time instead of stepping.
constexpr double gainRampSeconds = 0.02;

// After one voice change, the next waits at least this long: at 48 kHz, ceil (48000 * 0.02) = 960
// samples.
constexpr double voiceDwellSeconds = 0.02;

// Upper bound of the published ratio of output to input sharpness.
constexpr float maxAttackIntegrity = 1.2f;
// Keeps the sharpness ratio finite when the input sharpness is zero.
constexpr float sharpnessEpsilon = 1e-6f;
// Silence gives 20 * log10 (1e-9) = -180 dB, which this floor lifts to -100 dB.
constexpr float levelFloorDb = -100.0f;
constexpr float rmsEpsilon = 1e-9f;

float gainOfLevel (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels);
}
} // namespace

// Each ID read here must name a parameter in the layout, because the SaneParameter setup below
// also dereferences it.
VornelAudioProcessor::VornelAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, stateType, createParameterLayout())
{
    tierParam = apvts.getRawParameterValue ("tier");
    massParam = apvts.getRawParameterValue ("mass");
    densityParam = apvts.getRawParameterValue ("density");
    sustainParam = apvts.getRawParameterValue ("sustain");
    pluckParam = apvts.getRawParameterValue ("pluck");
    subParam = apvts.getRawParameterValue ("sub");
    tightParam = apvts.getRawParameterValue ("tight");
    gateParam = apvts.getRawParameterValue ("gate");
    mixParam = apvts.getRawParameterValue ("mix");
    voiceParam = apvts.getRawParameterValue ("voice");
    toneParam = apvts.getRawParameterValue ("tone");
    driveParam = apvts.getRawParameterValue ("drive");
    gritParam = apvts.getRawParameterValue ("grit");
    outputParam = apvts.getRawParameterValue ("output");

    // lastGood starts at the parameter's default, converted from its 0 ... 1 form into the
    // parameter's own range.
    const auto saneParameter = [this] (const char* id)
    {
        const auto* parameter = apvts.getParameter (id);
        const auto range = apvts.getParameterRange (id);
        return SaneParameter { range.start, range.end, range.convertFrom0to1 (parameter->getDefaultValue()) };
    };

    tierValue = saneParameter ("tier");
    massValue = saneParameter ("mass");
    densityValue = saneParameter ("density");
    sustainValue = saneParameter ("sustain");
    pluckValue = saneParameter ("pluck");
    subValue = saneParameter ("sub");
    tightValue = saneParameter ("tight");
    gateValue = saneParameter ("gate");
    mixValue = saneParameter ("mix");
    voiceValue = saneParameter ("voice");
    toneValue = saneParameter ("tone");
    driveValue = saneParameter ("drive");
    gritValue = saneParameter ("grit");
    outputValue = saneParameter ("output");

    tailSeconds = latencyOfMode (engine.mode) / sampleRate;
}

// A finite value is clamped and remembered. A NaN or infinity returns the previous good value:
// with range 0 ... 1, a raw 1.7 gives 1.0, and a NaN after it gives 1.0 again.
float VornelAudioProcessor::SaneParameter::read (const std::atomic<float>& raw) noexcept
{
    const float v = raw.load();

    if (std::isfinite (v))
        lastGood = std::max (lowest, std::min (v, highest));

    return lastGood;
}

VornelAudioProcessor::~VornelAudioProcessor() = default;

const juce::String VornelAudioProcessor::getName() const
{
    return "Vornel";
}

// Monitor mode and any unknown mode report no latency.
int VornelAudioProcessor::latencyOfMode (int mode) const noexcept
{
    if (mode == BassEngine::studioMode)
        return engine.latencyStudio;

    if (mode == BassEngine::playMode)
        return engine.latencyPlay;

    return 0;
}

void VornelAudioProcessor::reportLatency()
{
    // Remembers which mode the latency was reported for, so that convert reports again only when
    // the tier changes.
    latencyMode = engine.mode;
    setReportedLatency (latencyOfMode (engine.mode));
}

void VornelAudioProcessor::setReportedLatency (int newLatency)
{
    reportedLatency = newLatency;
    setLatencySamples (newLatency);
    // The tail is the latency in seconds: 480 samples at 48 kHz gives 0.01 s.
    tailSeconds = newLatency / sampleRate;
}

int VornelAudioProcessor::getReportedLatencySamples() const noexcept
{
    return reportedLatency;
}

void VornelAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // Unprepared, every block comes out silent: the answer to a rate the engine cannot run at (not
    // finite, not positive, above its highest) and to a preparation that fails to allocate.
    maxBlock = 0;

    const auto stayUnprepared = [this]
    {
        latencyMode = -1;
        setReportedLatency (0);
    };

    // The comparison is written negated so that a NaN rate also fails it.
    if (! (newSampleRate > 0.0 && newSampleRate <= BassEngine::highestSampleRate))
    {
        stayUnprepared();
        return;
    }

    // The tier parameter's value is truncated to an engine mode.
    const int mode = (int) tierValue.read (*tierParam);

    try
    {
        sampleRate = newSampleRate;
        engine.prepare (newSampleRate, EngineSettings {});
        engine.mode = mode;

        // A block size of 0 becomes 1, and one above maxChunkSamples is capped. Longer host blocks
        // are split into chunks in convert.
        const int chunk = std::min (std::max (samplesPerBlock, 1), maxChunkSamples);
        monoInput.setSize (1, chunk);
        monoInput.clear();
        engineOutput.setSize (1, chunk);
        engineOutput.clear();

        // A power of two above the longest latency, so one mask wraps every read and write.
        const int longestLatency = std::max (engine.latencyStudio, engine.latencyPlay);
        // A longest latency of 1000 gives a length of 1024 and a mask of 1023. The ring is always
        // longer than any delay read from it.
        const int historyLength = juce::nextPowerOfTwo (longestLatency + 1);
        inputHistory.setSize (maxBusChannels, historyLength);
        inputHistory.clear();
        historyMask = historyLength - 1;
        historyPosition = 0;

        // Set last inside the try, so an exception anywhere above leaves the processor unprepared.
        maxBlock = chunk;
    }
    catch (...)
    {
        stayUnprepared();
        return;
    }

    inputSharpness.prepare (newSampleRate);
    outputSharpness.prepare (newSampleRate);

    outputGain.reset (newSampleRate, gainRampSeconds);
    // Starts at the current level with no ramp from an old value.
    outputGain.setCurrentAndTargetValue (gainOfLevel (outputValue.read (*outputParam)));

    voiceDwellSamples = (int) std::ceil (newSampleRate * voiceDwellSeconds);
    // The first voice change after preparation is taken at once.
    samplesSinceVoiceChange = voiceDwellSamples;

    reportLatency();
}

void VornelAudioProcessor::releaseResources()
{
}

void VornelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Hosts always prepare first; an unprepared engine has no buffers, so such a block stays silent.
    if (maxBlock < 1)
    {
        buffer.clear();
        return;
    }

    convert (buffer, false);
}

void VornelAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Unprepared, the reported latency is 0: the input passes as it is.
    if (maxBlock >= 1)
        convert (buffer, true);

    // Outputs beyond the input channels carry nothing, as in JUCE's own bypass.
    const int outputs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());

    // Clears output channels numbered from the input count upward.
    for (int channel = getMainBusNumInputChannels(); channel < outputs; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

// Writes each input sample into the ring. When playDelayed is set, the sample is replaced by the
// one from delay samples earlier: with a delay of 480, position 10 and mask 1023, the read index
// is (10 - 480) & 1023 = 554. Every channel starts from the same historyPosition, and the position
// moves on only after all channels.
void VornelAudioProcessor::keepInputHistory (juce::AudioBuffer<float>& buffer, int start, int length, bool playDelayed) noexcept
{
    const int layoutChannels = std::min (getTotalNumInputChannels(), maxBusChannels);
    const int channels = std::min (layoutChannels, buffer.getNumChannels());
    const int delay = reportedLatency;

    for (int channel = 0; channel < channels; ++channel)
    {
        auto* history = inputHistory.getWritePointer (channel);
        auto* samples = buffer.getWritePointer (channel, start);

        for (int i = 0, position = historyPosition; i < length; ++i, ++position)
        {
            history[position & historyMask] = samples[i];

            if (playDelayed)
                samples[i] = history[(position - delay) & historyMask];
        }
    }

    // A channel the block lacks was silent: otherwise the ring would keep audio from a lap ago.
    for (int channel = channels; channel < layoutChannels; ++channel)
    {
        auto* history = inputHistory.getWritePointer (channel);

        for (int i = 0, position = historyPosition; i < length; ++i, ++position)
            history[position & historyMask] = 0.0f;
    }

    // Wraps into 0 ... historyLength - 1.
    historyPosition = (historyPosition + length) & historyMask;
}

void VornelAudioProcessor::convert (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    const int mode = (int) tierValue.read (*tierParam);
    engine.mode = mode;

    const double tone = toneValue.read (*toneParam);
    // Small changes in tone or mass leave the three filter chains as they are, so redesign work is
    // skipped for tiny moves.
    if (std::abs (tone - engine.lastTone) >= redesignThreshold)
    {
        engine.lastTone = tone;

        for (auto* chain : { &engine.massToneStudio, &engine.massTonePlay, &engine.massToneMonitor })
            setTone (*chain, tone, engine.sampleRate);
    }

    engine.density = densityValue.read (*densityParam);

    const double mass = massValue.read (*massParam);
    if (std::abs (mass - engine.lastMass) >= redesignThreshold)
    {
        engine.lastMass = mass;

        for (auto* chain : { &engine.massToneStudio, &engine.massTonePlay, &engine.massToneMonitor })
            setMass (*chain, mass, engine.sampleRate);
    }

    // Each value arrives clamped to its parameter's range: 0 ... 1 for these.
    const double sustain = sustainValue.read (*sustainParam);
    // The sustain value drives both sustainBoost and sustain.
    engine.sustainBoost = sustain;
    engine.sustain = sustain;
    engine.pluck = pluckValue.read (*pluckParam);
    engine.sub = subValue.read (*subParam);
    engine.tight = tightValue.read (*tightParam);
    engine.gate = gateValue.read (*gateParam);
    engine.mix = mixValue.read (*mixParam);

    const int voice = (int) voiceValue.read (*voiceParam);
    // A voice change arriving during the dwell is not lost: the comparison is repeated on each
    // block until it is taken.
    if (voice != engine.voiceStage.voice && samplesSinceVoiceChange >= voiceDwellSamples)
    {
        engine.voiceStage.setVoice (voice, engine.sampleRate);
        samplesSinceVoiceChange = 0;
    }

    engine.voiceStage.drive = driveValue.read (*driveParam);
    engine.voiceStage.grit = gritValue.read (*gritParam);

    // A tier change alters the latency and tail reported to the host.
    if (mode != latencyMode)
        reportLatency();

    outputGain.setTargetValue (gainOfLevel (outputValue.read (*outputParam)));

    const int ins = getTotalNumInputChannels();
    const int outs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    const int available = std::min (ins, buffer.getNumChannels());
    const int n = buffer.getNumSamples();

    float sumOfSquares = 0.0f;
    int sampleCount = 0;

    auto* mono = monoInput.getWritePointer (0);
    auto* wet = engineOutput.getWritePointer (0);

    // Host blocks larger than the prepared chunk are processed maxBlock samples at a time, using
    // the same scratch buffers.
    for (int start = 0; start < n; start += maxBlock)
    {
        const int len = std::min (maxBlock, n - start);

        // Two or more input channels are averaged from the first two; one is copied; none gives
        // silence.
        if (available >= 2)
        {
            const auto* left = buffer.getReadPointer (0, start);
            const auto* right = buffer.getReadPointer (1, start);

            for (int i = 0; i < len; ++i)
                mono[i] = (left[i] + right[i]) * 0.5f;
        }
        else if (available == 1)
        {
            std::copy_n (buffer.getReadPointer (0, start), len, mono);
        }
        else
        {
            std::fill_n (mono, len, 0.0f);
        }

        // Before the buffer is overwritten: the input as a bypass plays it, delayed.
        keepInputHistory (buffer, start, len, bypassed);

        // Runs in bypass as well, so the engine's state and the meters keep following the input.
        engine.process (mono, wet, len);

        for (int i = 0; i < len; ++i)
        {
            // The gain ramp advances once per sample, so a level change spreads across the chunk.
            const float y = outputGain.getNextValue() * wet[i];
            // The sharpness trackers compare the input as the engine takes it with the output
            // after gain.
            inputSharpness.process (BassEngine::saneInput (mono[i]));
            outputSharpness.process (y);
            wet[i] = y;
            sumOfSquares += y * y;
        }

        sampleCount += len;

        // In bypass the buffer keeps the delayed input that keepInputHistory wrote into it.
        if (! bypassed)
            for (int channel = 0; channel < outs; ++channel)
                std::copy_n (wet, len, buffer.getWritePointer (channel, start));
    }

    // Capped at the dwell length, so the counter cannot grow without bound.
    samplesSinceVoiceChange = std::min (samplesSinceVoiceChange + sampleCount, (int64_t) voiceDwellSamples);

    float integrity = 1.0f;
    if (inputSharpness.hasValue && outputSharpness.hasValue)
    {
        // For example, an output sharpness of 0.8 over an input sharpness of 1.0 gives 0.8. The
        // result is clamped to 0 ... 1.2.
        const float ratio = outputSharpness.value / (inputSharpness.value + sharpnessEpsilon);
        integrity = std::max (0.0f, std::min (maxAttackIntegrity, ratio));
    }

    float levelDb = levelFloorDb;
    if (sampleCount >= 1)
    {
        const float rms = std::sqrt (sumOfSquares / (float) sampleCount) + rmsEpsilon;
        if (rms > 0.0f)
            levelDb = std::max (20.0f * std::log10 (rms), levelFloorDb);
    }

    attackIntegrity.store (integrity);
    // Monitor mode counts as not converting.
    conversionActive.store (mode != BassEngine::monitorMode);
    outputLevelDb.store (levelDb);
}

double VornelAudioProcessor::getTailLengthSeconds() const
{
    return tailSeconds;
}

bool VornelAudioProcessor::acceptsMidi() const
{
    return false;
}

bool VornelAudioProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* VornelAudioProcessor::createEditor()
{
    return new VornelAudioProcessorEditor (*this);
}

bool VornelAudioProcessor::hasEditor() const
{
    return true;
}

int VornelAudioProcessor::getNumPrograms()
{
    // There is a single fixed program: presets are kept as files instead.
    return 1;
}

int VornelAudioProcessor::getCurrentProgram()
{
    return 0;
}

void VornelAudioProcessor::setCurrentProgram (int)
{
}

const juce::String VornelAudioProcessor::getProgramName (int)
{
    return {};
}

void VornelAudioProcessor::changeProgramName (int, const juce::String&)
{
}

bool VornelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto isMonoOrStereo = [] (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };

    // Input and output are checked separately, so mono in with stereo out passes; convert then
    // copies the one channel.
    return isMonoOrStereo (layouts.getMainInputChannelSet()) && isMonoOrStereo (layouts.getMainOutputChannelSet());
}
