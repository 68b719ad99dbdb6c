#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <utility>
#include <vector>

#include "engine/AttackSharpnessMeter.h"
#include "engine/BassEngine.h"

/** One factory preset: a name and thirteen (parameter id, value in real units) pairs. */
struct FactoryPreset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;
};

class VornelAudioProcessor final : public juce::AudioProcessor
{
public:
    /** A parameter as the audio thread uses it: finite and inside its range. A host can send NaN and
        code can store anything into the raw value; a value that is not finite keeps the last good one. */
    struct SaneParameter
    {
        float lowest = 0.0f;
        float highest = 1.0f;
        float lastGood = 0.0f;

        float read (const std::atomic<float>& raw) noexcept;
    };

    VornelAudioProcessor();
    ~VornelAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    /** While a host bypasses the plug-in, the input comes out delayed by the reported latency, so
        the bypassed track stays in time, and the engine keeps converting unheard, so the part
        continues in time when bypass ends. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;

    /** Reports a latency to the host, and keeps it for getReportedLatencySamples and the tail. */
    void setReportedLatency (int newLatency);

    /** The latency last reported to the host, for any thread: the base class keeps it in a plain
        int that the audio thread writes on a mode change. */
    int getReportedLatencySamples() const noexcept;

    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Widest bus the processor accepts, in channels. */
    static constexpr int maxBusChannels = 2;

    /** Longest chunk the engine takes in one call; a larger prepared block size is capped here. */
    static constexpr int maxChunkSamples = BassEngine::audioRingSize;

    /** Largest saved state or preset file taken, and kept, in bytes; ours stay under 1 kB. */
    static constexpr int maxStoredBytes = 1 << 20;

    // Factory presets
    static const std::vector<FactoryPreset>& getFactoryPresets();
    void loadFactoryPreset (int index);

    // User preset files
    static juce::File getPresetsFolder();
    juce::StringArray getUserPresetNames();
    /** The name a preset is saved under: legal as a file name, trimmed, and short enough for it. */
    static juce::String cleanPresetName (const juce::String& name);
    /** Fails, saying why in plain words, when the preset file was not written in full. */
    juce::Result saveUserPreset (const juce::String& name);
    /** True when something other than a folder stands where this preset's file is. */
    bool hasUserPreset (const juce::String& name);
    bool loadUserPreset (const juce::String& name);
    /** A missing file is no error; fails, saying why in plain words, when the file stays. */
    juce::Result deleteUserPreset (const juce::String& name);

    juce::AudioProcessorValueTreeState apvts;

    std::atomic<float> attackIntegrity { 1.0f };
    std::atomic<float> outputLevelDb { -100.0f };
    std::atomic<bool> conversionActive { false };

    BassEngine engine;

private:
    juce::AudioBuffer<float> monoInput;
    juce::AudioBuffer<float> engineOutput;

    std::atomic<float>* tierParam = nullptr;
    std::atomic<float>* massParam = nullptr;
    std::atomic<float>* densityParam = nullptr;
    std::atomic<float>* sustainParam = nullptr;
    std::atomic<float>* pluckParam = nullptr;
    std::atomic<float>* subParam = nullptr;
    std::atomic<float>* tightParam = nullptr;
    std::atomic<float>* gateParam = nullptr;
    std::atomic<float>* mixParam = nullptr;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain;

    std::atomic<float>* voiceParam = nullptr;
    std::atomic<float>* toneParam = nullptr;
    std::atomic<float>* driveParam = nullptr;
    std::atomic<float>* gritParam = nullptr;
    std::atomic<float>* outputParam = nullptr;

    int latencyMode = -1;
    double sampleRate = 48000.0;
    int maxBlock = 0;

    // What getTailLengthSeconds and getReportedLatencySamples answer; hosts and the window ask on
    // threads of their own.
    std::atomic<double> tailSeconds { 0.0 };
    std::atomic<int> reportedLatency { 0 };

    // The input of every channel over the longest latency of the prepared rate, written in every
    // block, read while bypassed.
    juce::AudioBuffer<float> inputHistory;
    int historyMask = 0;
    int historyPosition = 0;

    SaneParameter tierValue, massValue, densityValue, sustainValue, pluckValue, subValue, tightValue,
        gateValue, mixValue, voiceValue, toneValue, driveValue, gritValue, outputValue;

    // A voice change rewrites the equaliser's coefficients under its running state; changes packed
    // closer than a short dwell can pump that state without bound, so a further one waits its turn.
    int voiceDwellSamples = 0;
    int64_t samplesSinceVoiceChange = 0;

    AttackSharpnessMeter inputSharpness;
    AttackSharpnessMeter outputSharpness;

    int latencyOfMode (int mode) const noexcept;
    void reportLatency();
    void convert (juce::AudioBuffer<float>&, bool bypassed);
    void keepInputHistory (juce::AudioBuffer<float>&, int start, int length, bool playDelayed) noexcept;

    // Shared by the saved state and the user preset files.
    static constexpr const char* stateType = "Vornel";
    static std::unique_ptr<juce::XmlElement> parseCheckedXml (const juce::String& xmlText);
    juce::int64 largestSavedSize (const juce::ValueTree& tree) const;
    bool installParameterTree (juce::ValueTree tree);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornelAudioProcessor)
};
