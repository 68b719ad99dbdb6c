/*
 * Loads the built plug-in through JUCE's VST3 hosting and checks what a host sees: its description
 * and buses, its parameters and their texts, and the latency it reports in each mode. It also
 * covers bypass, saved state, allocation-free processing, odd sample rates with NaN parameters,
 * and an editor opened while audio runs. Each HostTest gets a fresh instance in SetUp. runMono
 * feeds one mono signal to both channels block by block, and prepare follows prepareToPlay with a
 * spell of the message loop so latency reports reach the host. Expected latencies come from a
 * standalone BassEngine prepared at the same rate, and one test reads the factory through the
 * SDK's raw interfaces instead of JUCE.
 */
#include "FactoryInfo.h"
#include "processor/RealtimeProbe.h"

#include "engine/BassEngine.h"
#include "tests/OutputChecksum.h"
#include "tests/Utf8Path.h"
#include "tests/engine/EngineTestSignals.h"

#include "VornelTestPaths.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>

namespace
{
// Rate and block size for every load and prepare, unless a test names its own.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::File moduleBinary()
{
    return utf8path::file (VORNEL_VST3_BINARY);
}

// <bundle>.vst3/Contents/x86_64-linux/<name>.so
juce::File bundle()
{
    return moduleBinary().getParentDirectory().getParentDirectory().getParentDirectory();
}

std::unique_ptr<juce::PluginDescription> describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle().getFullPathName());

    // Anything but exactly one type in the bundle counts as a failed load. The description is
    // copied out because the OwnedArray deletes its own elements.
    if (types.size() != 1)
        return nullptr;

    return std::make_unique<juce::PluginDescription> (*types[0]);
}

std::unique_ptr<juce::AudioPluginInstance> load()
{
    auto description = describe();
    if (description == nullptr)
        return nullptr;

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, rate, blockSize, error);
    // A creation error is recorded as a test failure, but the instance, or null, is still returned
    // for SetUp to check.
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    // Matches on the name as returned for up to 100 characters. A missing name records a failure
    // that does not stop the test, and the null return makes setNormalised do nothing.
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;

    ADD_FAILURE() << "no parameter " << name;
    return nullptr;
}

void setNormalised (juce::AudioPluginInstance& instance, const juce::String& name, float value)
{
    if (auto* p = findParameter (instance, name))
        p->setValueNotifyingHost (value);
}

struct Latencies
{
    int studio, play;
};

Latencies engineLatencies()
{
    // A standalone engine prepared at the test rate with default settings yields the Studio and
    // Play latencies the plug-in should report.
    auto engine = std::make_unique<BassEngine>();
    engine->prepare (rate, EngineSettings {});
    return { engine->latencyStudio, engine->latencyPlay };
}

std::vector<float> runMono (juce::AudioPluginInstance& instance, const std::vector<float>& input, int block = blockSize)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<float> output (input.size());

    for (size_t start = 0; start < input.size(); start += (size_t) block)
    {
        // The last block may be shorter than block; setSize with avoidReallocating keeps the
        // buffer's storage from block to block.
        const int n = (int) std::min ((size_t) block, input.size() - start);
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, input.data() + start, n);
        buffer.copyFrom (1, 0, input.data() + start, n);
        instance.processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), n, output.data() + start);
        // Both channels get the same input and must come out identical, so keeping channel 0 alone
        // loses nothing.
        EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (0), buffer.getReadPointer (1), sizeof (float) * (size_t) n));
    }

    return output;
}

// JUCE's VST3 host reads the latency just before it activates the plug-in, which is when the
// plug-in prepares; the prepared latency reaches it through restartComponent on its message thread.
void prepare (juce::AudioPluginInstance& instance)
{
    instance.prepareToPlay (rate, blockSize);
    // Runs the message loop for 100 ms so that the report is handled before the test reads the
    // latency.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}

class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts from a freshly loaded instance; a missing binary or a failed load stops
        // the test before it touches instance.
        ASSERT_TRUE (moduleBinary().existsAsFile()) << moduleBinary().getFullPathName();
        instance = load();
        ASSERT_NE (instance, nullptr);
    }

    void TearDown() override
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

TEST_F (HostTest, IdentityAsTheHostSeesIt)
{
    const auto d = describe();
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->name, "Vornel");
    EXPECT_EQ (d->descriptiveName, "Vornel");
    EXPECT_EQ (d->manufacturerName, "Quenmark Audio");
    EXPECT_EQ (d->version, "1.0.0");
    EXPECT_EQ (d->category, "Fx");
    EXPECT_EQ (d->pluginFormatName, "VST3");
    EXPECT_FALSE (d->isInstrument);
    EXPECT_EQ (d->numInputChannels, 2);
    EXPECT_EQ (d->numOutputChannels, 2);

    EXPECT_EQ (instance->getName(), "Vornel");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_FALSE (instance->isMidiEffect());
    EXPECT_TRUE (instance->hasEditor());
    EXPECT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);

    // The plug-in takes mono or stereo on each side and refuses anything wider.
    using Set = juce::AudioChannelSet;
    // Builds a layout with one input bus and one output bus for checkBusesLayoutSupported.
    auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::create5point1(), Set::stereo())));
}

TEST_F (HostTest, FourteenParametersWithNamesIdsAndValueTexts)
{
    struct Expected
    {
        const char* id;
        const char* name;
        const char* freshText;
    };
    const Expected expected[] = {
        { "tier", "Mode", "Studio" },
        { "sub", "Sub", "0%" },
        { "tight", "Tight", "0%" },
        { "gate", "Gate", "0%" },
        { "mass", "Mass", "+2.0 dB" },
        { "density", "Density", "100%" },
        { "sustain", "Sustain", "0%" },
        { "pluck", "Pluck", "As played" },
        { "voice", "Voice", "P" },
        { "tone", "Tone", "Dark 30%" },
        { "drive", "Drive", "0%" },
        { "grit", "Grit", "0%" },
        { "mix", "Mix", "100%" },
        { "output", "Output", "0.0 dB" },
    };

    const auto& params = instance->getParameters();
    ASSERT_EQ (params.size(), 15) << "fourteen of ours and the wrapper's bypass";
    EXPECT_EQ (instance->getBypassParameter(), params[14]);

    for (int i = 0; i < 14; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);
        auto* p = params[i];
        EXPECT_EQ (p->getName (100), e.name);
        // Fresh texts are the defaults of a newly loaded instance; Mode, for example, reads
        // Studio.
        EXPECT_EQ (p->getCurrentValueAsText(), e.freshText);
        EXPECT_TRUE (p->isAutomatable());

        // Host automation identifiers come from the parameter ids, so they survive reordering.
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        ASSERT_NE (withId, nullptr);
        // The expected id is the string id's hashCode with the sign bit masked off, written as a
        // decimal string.
        EXPECT_EQ (withId->getParameterID(), juce::String ((int) (juce::String (e.id).hashCode() & 0x7fffffff)));
    }

    struct TextCase
    {
        const char* name;
        float normalised;
        const char* text;
    };
    // Output spans -24 to +12 dB, 36 dB in all, which later tests use as 12/36 for -12 dB and
    // 24/36 for 0 dB. Mass spans -3 to +8 dB, and Mode reads Monitor at 0 and Play at 0.5.
    const TextCase texts[] = {
        { "Mode", 0.0f, "Monitor" },
        { "Mode", 0.5f, "Play" },
        { "Voice", 0.5f, "J" },
        { "Voice", 1.0f, "Modern" },
        { "Sub", 0.125f, "12%" },
        { "Grit", 0.875f, "88%" },
        { "Density", 1.0f, "150%" },
        { "Mass", 0.0f, "-3.0 dB" },
        { "Mass", 1.0f, "+8.0 dB" },
        { "Output", 0.0f, "-24.0 dB" },
        { "Output", 1.0f, "+12.0 dB" },
        { "Pluck", 0.0f, "Finger 100%" },
        { "Pluck", 0.521f, "Pick 4%" },
        { "Tone", 0.8f, "Bright 60%" },
        { "Tone", 0.52f, "Flat" },
    };

    for (const auto& t : texts)
        if (auto* p = findParameter (*instance, t.name))
            EXPECT_EQ (p->getText (t.normalised, 1024), t.text) << t.name << " at " << t.normalised;

    // A value the host sets shows up in the text it reads back.
    setNormalised (*instance, "Sub", 0.375f);
    EXPECT_EQ (findParameter (*instance, "Sub")->getCurrentValueAsText(), "38%");
}

TEST_F (HostTest, LatencyOfEachModeAfterPrepare)
{
    const auto expected = engineLatencies();
    // Indexed by the Mode step: 0 is Monitor with no latency, 1 is Play and 2 is Studio. The order
    // 1, 0, 2, 1 starts from the default Studio and visits each mode, changing back and forth
    // between them.
    const int latencies[] = { 0, expected.play, expected.studio };

    prepare (*instance);
    EXPECT_EQ (instance->getLatencySamples(), expected.studio);

    for (int mode : { 1, 0, 2, 1 })
    {
        // The host hands a parameter change to the plug-in with the next block; the plug-in
        // re-reports its latency from that block and the host hears of it on its message thread.
        setNormalised (*instance, "Mode", (float) mode / 2.0f);
        runMono (*instance, std::vector<float> (blockSize, 0.0f));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_EQ (instance->getLatencySamples(), latencies[mode]) << "mode " << mode << " after its first block";

        // Releasing and preparing again checks that the same latency is reported when the mode is
        // already set at activation.
        instance->releaseResources();
        prepare (*instance);
        EXPECT_EQ (instance->getLatencySamples(), latencies[mode]) << "mode " << mode << " after prepare";
        EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), latencies[mode] / rate) << "the tail is the latency";
    }
}

TEST_F (HostTest, StudioOutputArrivesOneLatencyLater)
{
    const int latency = engineLatencies().studio;

    // Dry only: the dry side is the input delayed by exactly the reported latency.
    prepare (*instance);
    setNormalised (*instance, "Mix", 0.0f);
    ASSERT_EQ (instance->getLatencySamples(), latency);

    // The impulse sits 2 s plus 100 samples in (sample 96100 at 48 kHz). The input is long enough
    // for it to come out one latency later, with 4096 samples to spare.
    const int impulseAt = (int) rate * 2 + 100;
    std::vector<float> input ((size_t) (impulseAt + latency + 4096), 0.0f);
    input[(size_t) impulseAt] = 0.5f;
    const auto output = runMono (*instance, input);

    // The loudest output sample must be the delayed impulse, at full height.
    const auto peak = std::max_element (output.begin(), output.end(), [] (float a, float b)
                                        { return std::abs (a) < std::abs (b); });
    EXPECT_EQ ((int) (peak - output.begin()), impulseAt + latency);
    EXPECT_NEAR (*peak, 0.5f, 1e-3f);

    // Converted: a plucked note is silent for one latency, then sounds.
    setNormalised (*instance, "Mix", 1.0f);
    // One block hands the new Mix to the plug-in before it is released and prepared again, so the
    // pluck meets a freshly prepared plug-in.
    runMono (*instance, std::vector<float> (blockSize, 0.0f));
    instance->releaseResources();
    prepare (*instance);

    // 24000 samples (0.5 s) of a decaying 110 Hz sine, followed by latency samples of silence that
    // let the delayed output come out.
    std::vector<float> pluck ((size_t) (latency + 24000), 0.0f);
    for (size_t i = 0; i < 24000; ++i)
        pluck[i] = (float) (0.5 * std::exp (-4.0 * (double) i / rate) * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * (double) i / rate));
    const auto converted = runMono (*instance, pluck);
    // Prints a checksum of the converted output for comparing runs; nothing asserts it.
    std::printf ("converted output checksum %016llx over %d samples\n", (unsigned long long) outputChecksum (converted), (int) converted.size());

    auto rms = [&converted] (int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) converted[(size_t) i] * converted[(size_t) i];
        return std::sqrt (sum / (to - from));
    };
    // Below 1e-6 RMS over the first latency samples, above 1e-2 over the next 12000.
    EXPECT_LT (rms (0, latency), 1e-6);
    EXPECT_GT (rms (latency, latency + 12000), 1e-2);
}

/** The wrapper's own bypass parameter, set as a host sets it: the input comes out delayed by the
    latency the plug-in reports, also after a mode change made while bypassed. */
TEST_F (HostTest, BypassedInputArrivesOneReportedLatencyLater)
{
    const auto expected = engineLatencies();
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    prepare (*instance);
    bypass->setValueNotifyingHost (1.0f);

    const auto noise = enginetest::whiteNoise (48000, 99u, 0.5);
    const std::vector<float> input (noise.begin(), noise.end());

    const auto firstDifferenceFromDelayed = [&input] (const std::vector<float>& output, int delay)
    {
        // Returns the first index, from delay on, where the output is not exactly the input from
        // delay samples earlier, or -1 if there is none.
        for (int i = delay; i < (int) output.size(); ++i)
            if (output[(size_t) i] != input[(size_t) (i - delay)])
                return i;

        return -1;
    };

    // The bypass reaches the plug-in with the first block, which plays the delayed input already.
    auto output = runMono (*instance, input);
    EXPECT_EQ (instance->getLatencySamples(), expected.studio);
    EXPECT_EQ (firstDifferenceFromDelayed (output, expected.studio), -1);
    // Before the delayed input arrives, no output sample is above zero.
    EXPECT_EQ (*std::max_element (output.begin(), output.begin() + expected.studio), 0.0f);

    // A mode change while bypassed: the host hears of the new latency, and the input follows it.
    setNormalised (*instance, "Mode", 0.5f);
    output = runMono (*instance, input);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (instance->getLatencySamples(), expected.play);
    EXPECT_EQ (firstDifferenceFromDelayed (output, expected.play), -1);

    setNormalised (*instance, "Mode", 0.0f);
    output = runMono (*instance, input);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    // Monitor has no latency, so the bypassed output must equal the input sample for sample.
    EXPECT_EQ (output, input);

    // Bypass off: converted again.
    bypass->setValueNotifyingHost (0.0f);
    setNormalised (*instance, "Mix", 0.0f);
    setNormalised (*instance, "Output", 12.0f / 36.0f); // -12 dB
    output = runMono (*instance, input);
    // With Mix at 0 in Monitor mode, the output is the input scaled by -12 dB, compared here on
    // the last sample of the run.
    EXPECT_NEAR (output.back(), input.back() * juce::Decibels::decibelsToGain (-12.0f), 1e-6f);
}

TEST_F (HostTest, StateSavedByTheHostRestores)
{
    struct Setting
    {
        const char* name;
        float normalised;
    };
    const Setting settings[] = { { "Mode", 0.5f }, { "Sub", 0.25f }, { "Mass", 0.75f }, { "Voice", 1.0f }, { "Tone", 0.8f }, { "Output", 0.3f } };

    for (const auto& s : settings)
        setNormalised (*instance, s.name, s.normalised);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // Setting the values to zero first means only a working restore can bring them back.
    for (const auto& s : settings)
        setNormalised (*instance, s.name, 0.0f);

    instance->setStateInformation (state.getData(), (int) state.getSize());
    auto other = load();
    ASSERT_NE (other, nullptr);
    // The same state also goes into a second, freshly loaded instance.
    other->setStateInformation (state.getData(), (int) state.getSize());

    for (const auto& s : settings)
    {
        EXPECT_NEAR (findParameter (*instance, s.name)->getValue(), s.normalised, 1e-6f) << s.name;
        EXPECT_NEAR (findParameter (*other, s.name)->getValue(), s.normalised, 1e-6f) << s.name;
    }

    EXPECT_EQ (findParameter (*other, "Mode")->getCurrentValueAsText(), "Play");
    EXPECT_EQ (findParameter (*other, "Tone")->getCurrentValueAsText(), "Bright 60%");

    // The restored mode is what the plug-in reports once the host prepares it.
    prepare (*other);
    EXPECT_EQ (other->getLatencySamples(), engineLatencies().play);
    other->releaseResources();
}

TEST_F (HostTest, ProcessingThroughTheWrapperAllocatesNothing)
{
    // JUCE's own hosting code grows a vector of channel pointers on its first blocks; only heap
    // calls made from inside the plug-in's module count against it.
    realtime_probe::watchModule ("/Vornel.so");
    prepare (*instance);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int64_t position = 0;
    int blocks = 0;
    // Heap calls are split three ways: those in the block that reports a new latency, those in
    // every other block, and those made by JUCE's hosting code rather than by the module.
    int64_t steadyAllocations = 0, steadyFrees = 0, reportAllocations = 0, hostAllocations = 0;
    int64_t modeChanges = 0;

    struct Change
    {
        const char* name;
        float normalised;
    };
    // The wrapper's bypass too: a mode change while bypassed is reported from the bypassed path.
    const Change changes[] = { { "Mode", 0.5f }, { "Tone", 0.9f }, { "Bypass", 1.0f }, { "Mode", 0.0f }, { "Voice", 1.0f }, { "Output", 0.2f }, { "Mode", 1.0f }, { "Bypass", 0.0f }, { "Mass", 0.1f }, { "Sub", 0.7f }, { "Drive", 0.6f }, { "Mode", 0.5f } };

    for (const auto& change : changes)
    {
        const bool modeChange = juce::String (change.name) == "Mode";
        modeChanges += modeChange ? 1 : 0;
        setNormalised (*instance, change.name, change.normalised);

        // Each change runs blocks of 1, 7, 333 and 512 samples, max(2, 6000/size) times each:
        // 6000, 857, 18 and 11 blocks. That is 6886 blocks per change and 82632 over the twelve
        // changes.
        for (const int size : { 1, 7, 333, blockSize })
        {
            for (int b = 0; b < std::max (2, 6000 / size); ++b)
            {
                buffer.setSize (2, size, false, false, true);
                // fillPlucked writes the next plucked samples from position. Only processBlock
                // sits between begin and end, so only its heap calls are counted.
                realtime_probe::fillPlucked (buffer, position, rate);

                realtime_probe::begin();
                instance->processBlock (buffer, midi);
                const auto counts = realtime_probe::end();
                ++blocks;

                // The block that picks up a new mode re-reports the latency through the wrapper.
                const bool reportsLatency = modeChange && size == 1 && b == 0;
                (reportsLatency ? reportAllocations : steadyAllocations) += counts.moduleAllocations;
                steadyFrees += counts.moduleFrees;
                hostAllocations += counts.allocations - counts.moduleAllocations;
            }
        }

        // 20 ms of message loop lets queued latency reports go out before the next change.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    // Stops filtering by module once counting is done.
    realtime_probe::watchModule (nullptr);
    EXPECT_EQ (steadyAllocations, 0) << "over " << blocks << " blocks";
    EXPECT_EQ (steadyFrees, 0) << "over " << blocks << " blocks";
    // JUCE's Linux message queue frees its storage whenever it empties, so posting the wrapper's
    // restartComponent message for a new latency takes one heap call per mode change.
    EXPECT_LE (reportAllocations, modeChanges) << "one message-queue slot per latency report at most";
    EXPECT_GT (blocks, 1000);
    RecordProperty ("blocks", blocks);
    RecordProperty ("latencyReportAllocations", (int) reportAllocations);
    RecordProperty ("hostSideAllocations", (int) hostAllocations);
    std::cout << "blocks " << blocks << ", plug-in heap calls in latency reports " << reportAllocations
              << ", in JUCE's hosting code " << hostAllocations << std::endl;
}

/** A host that prepares at 352.8 or 384 kHz (beyond what SoundTouch itself takes), at a rate the
    plug-in cannot run at, and that sends NaN through its parameter queue: the process lives on,
    the converted output is finite and the latency is what the engine derives at that rate. */
TEST_F (HostTest, HostileRatesAndNaNParametersThroughTheWrapper)
{
    for (const double hostRate : { 352800.0, 384000.0 })
    {
        SCOPED_TRACE (testing::Message() << hostRate << " Hz");
        // An engine prepared at the host rate gives the latency expected at that rate.
        auto engine = std::make_unique<BassEngine>();
        engine->prepare (hostRate, EngineSettings {});

        instance->releaseResources();
        instance->prepareToPlay (hostRate, blockSize);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_EQ (instance->getLatencySamples(), engine->latencyStudio);

        std::vector<float> pluck ((size_t) (engine->latencyStudio + 48000), 0.0f);
        for (size_t i = 0; i < 48000; ++i)
            pluck[i] = realtime_probe::pluckedSample ((int64_t) i, hostRate);

        // The converted pluck must be finite throughout and rise above 1e-2.
        const auto converted = runMono (*instance, pluck);
        EXPECT_TRUE (std::all_of (converted.begin(), converted.end(), [] (float v)
                                  { return std::isfinite (v); }));
        EXPECT_GT (*std::max_element (converted.begin(), converted.end()), 1e-2f);
    }

    // NaN for every parameter, as a host's queue may carry it: nothing of it is heard, and the
    // good values that follow take effect.
    for (auto* parameter : instance->getParameters())
        parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

    const auto afterNaN = runMono (*instance, std::vector<float> (20000, 0.25f));
    EXPECT_TRUE (std::all_of (afterNaN.begin(), afterNaN.end(), [] (float v)
                              { return std::isfinite (v); }));

    if (auto* bypass = instance->getBypassParameter())
        bypass->setValueNotifyingHost (0.0f);

    setNormalised (*instance, "Mode", 0.0f);
    setNormalised (*instance, "Mix", 0.0f);
    // Mode 0, Mix 0 and Output 24/36 (0 dB) leave the dry input, so the last of 40000 samples of
    // 0.25 must be back at 0.25.
    setNormalised (*instance, "Output", 24.0f / 36.0f);
    const auto dry = runMono (*instance, std::vector<float> (40000, 0.25f));
    EXPECT_NEAR (dry.back(), 0.25f, 1e-3f);

    // A rate outside what the plug-in runs at leaves it silent with no latency, and alive.
    instance->releaseResources();
    // 768 kHz lies beyond the rates the plug-in runs at.
    instance->prepareToPlay (768000.0, blockSize);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    const auto silent = runMono (*instance, std::vector<float> (4096, 0.25f));
    EXPECT_EQ (*std::max_element (silent.begin(), silent.end()), 0.0f);
}

TEST (HostFactory, ClassInformationOfTheModule)
{
    const auto info = readFactoryInfo (moduleBinary().getFullPathName().toStdString());
    ASSERT_TRUE (info.error.empty()) << info.error;

    // Linux hosts call ModuleEntry/ModuleExit where Windows hosts call InitDll/ExitDll.
    EXPECT_TRUE (info.hasModuleEntry);
    EXPECT_TRUE (info.hasModuleExit);
    EXPECT_EQ (info.vendor, "Quenmark Audio");
    EXPECT_EQ (info.url, "");
    EXPECT_EQ (info.email, "");
    EXPECT_EQ (info.flags, 16) << "Unicode";
    ASSERT_EQ (info.classes.size(), 2u);

    // The identifiers written as a Windows GUID (first word and the two halves of the second
    // least significant byte first); this SDK stores every word most significant byte first.
    const uint8_t componentGuid[16] = { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 'Q', 'n', 'm', 'k', 'V', 'r', 'n', '1' };
    const uint8_t controllerGuid[16] = { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 'Q', 'n', 'm', 'k', 'V', 'r', 'n', '1' };

    // Reverses bytes 0 to 3, 4 to 5 and 6 to 7 of the stored id, turning it into the byte order
    // the expected arrays are written in.
    auto asGuid = [] (const std::array<uint8_t, 16>& id)
    {
        auto g = id;
        std::reverse (g.begin(), g.begin() + 4);
        std::reverse (g.begin() + 4, g.begin() + 6);
        std::reverse (g.begin() + 6, g.begin() + 8);
        return g;
    };

    const struct
    {
        const char* category;
        const uint8_t* guid;
    } expected[] = { { "Audio Module Class", componentGuid }, { "Component Controller Class", controllerGuid } };

    for (size_t i = 0; i < 2; ++i)
    {
        const auto& c = info.classes[i];
        SCOPED_TRACE (c.category);
        EXPECT_EQ (c.category, expected[i].category);
        EXPECT_EQ (c.name, "Vornel");
        EXPECT_EQ (c.subCategories, "Fx");
        EXPECT_EQ (c.vendor, "Quenmark Audio");
        EXPECT_EQ (c.version, "1.0.0");
        EXPECT_EQ (c.sdkVersion, "VST 3.7.2") << "JUCE 7.0.5 bundles this SDK";
        EXPECT_EQ (c.classFlags, 0u);
        // 0x7FFFFFFF is the largest int32 value.
        EXPECT_EQ (c.cardinality, 0x7FFFFFFF);

        const auto guid = asGuid (c.cid);
        EXPECT_EQ (0, std::memcmp (guid.data(), expected[i].guid, 16));
        // Reversing the first four expected bytes, 0x01 0xEF 0xCD 0xAB, puts 0xAB first in the
        // stored id.
        EXPECT_EQ (c.cid[0], 0xAB) << "stored most significant byte first";
    }
}

TEST_F (HostTest, EditorOpensAndClosesWhileAudioRuns)
{
    // Without DISPLAY no X window can open, so the test is skipped.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    prepare (*instance);

    std::atomic<bool> running { true };
    std::atomic<int> processed { 0 };
    // An audio thread keeps feeding 512-sample blocks of a 110 Hz sine, about one every 5 ms,
    // while this thread works on the editor, until running is cleared.
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           int64_t position = 0;

                           while (running.load())
                           {
                               for (int i = 0; i < blockSize; ++i, ++position)
                               {
                                   const auto x = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * (double) position / rate));
                                   buffer.setSample (0, i, x);
                                   buffer.setSample (1, i, x);
                               }

                               instance->processBlock (buffer, midi);
                               ++processed;
                               std::this_thread::sleep_for (std::chrono::milliseconds (5));
                           } });

    for (int round = 0; round < 2; ++round)
    {
        // Two rounds each create, show and destroy the editor, moving Tone (0.2, then 0.4) while
        // it is open.
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (600);

        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);

        setNormalised (*instance, "Tone", 0.2f * (float) (round + 1));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        // The plug-in draws into its own embedded X window, so the screenshot is taken of the screen.
        if (round == 0)
        {
            const auto outDir = utf8path::file (VORNEL_TEST_OUTPUT_DIR);
            outDir.createDirectory();
            juce::ChildProcess screenshot;
            const auto file = outDir.getChildFile ("host-editor.png").getFullPathName();
            // An external import command grabs the root window into host-editor.png and gets up to
            // 10 s to finish. If it cannot start, no screenshot is taken and the test goes on.
            if (screenshot.start (juce::StringArray { "import", "-window", "root", file }))
                screenshot.waitForProcessToFinish (10000);
        }

        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }

    running = false;
    audio.join();
    // More than 20 processed blocks show that audio ran alongside the editor.
    EXPECT_GT (processed.load(), 20);
}
