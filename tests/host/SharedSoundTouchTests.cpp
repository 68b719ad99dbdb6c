// A host that pitch-shifts with the system's SoundTouch for its own work loads the plug-in as a raw
// VST3 host does. Whatever the plug-in sets in its own SoundTouch must not change the host's.
// Usage: vornel_shared_soundtouch_tests <path of Vornel.vst3/Contents/x86_64-linux/Vornel.so>

#include "FactoryInfo.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <soundtouch/SoundTouch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Steinberg
{
namespace Vst
{
// Defines the interface identifiers of IComponent and IAudioProcessor in this binary, so the `iid`
// members used below in createInstance and queryInterface have a definition to link against.
DEF_CLASS_IID (IComponent)
DEF_CLASS_IID (IAudioProcessor)
} // namespace Vst
} // namespace Steinberg

namespace
{
using namespace Steinberg;

// Path of the plug-in binary to load; main hands it to runRawHostTests.
std::string moduleBinary;

// A host's own octave-down of a plucked tone, with SoundTouch's defaults.
std::vector<float> hostOctaveDown()
{
    // One second of mono at 48 kHz, so the tone is 48000 samples long.
    constexpr int rate = 48000;
    std::vector<float> tone (rate);

    for (size_t i = 0; i < tone.size(); ++i)
    {
        const double t = (double) i / rate;
        // A 220 Hz sine plus its 660 Hz third harmonic at 0.3 weight, scaled by 0.5 and decaying
        // as exp(-3t), so at t = 1 s it has fallen to about 5% (e^-3 ≈ 0.0498).
        tone[i] = (float) (0.5 * std::exp (-3.0 * t) * (std::sin (2.0 * M_PI * 220.0 * t) + 0.3 * std::sin (2.0 * M_PI * 660.0 * t)));
    }

    // A new shifter with only rate, channels and pitch set; any other setting comes from
    // SoundTouch's defaults, which is what the two calls in the test compare.
    soundtouch::SoundTouch shifter;
    shifter.setSampleRate (rate);
    shifter.setChannels (1);
    shifter.setPitchSemiTones (-12.0);
    shifter.putSamples (tone.data(), (unsigned int) tone.size());
    // flush pushes out the samples still held inside the shifter, so the output covers the whole
    // tone instead of stopping short by its processing delay.
    shifter.flush();

    std::vector<float> out (shifter.numSamples());
    // receiveSamples returns how many samples it wrote; the vector is trimmed to that count.
    out.resize (shifter.receiveSamples (out.data(), (unsigned int) out.size()));
    return out;
}

size_t differingSamples (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return std::max (a.size(), b.size());

    size_t count = 0;

    for (size_t i = 0; i < a.size(); ++i)
        count += std::memcmp (&a[i], &b[i], sizeof (float)) != 0 ? 1 : 0;

    return count;
}
} // namespace

TEST (SharedSoundTouch, HostPitchShiftingIsUnchangedByAnActivePluginInstance)
{
    const auto before = hostOctaveDown();
    // More than 40000 of the 48000 input samples must come back, since a pitch shift keeps the
    // duration.
    ASSERT_GT (before.size(), 40000u);

    const Vst3Module module (moduleBinary);
    ASSERT_TRUE (module.error.empty()) << module.error;
    auto* factory = module.factory;
    Vst::IComponent* component = nullptr;

    // Takes the first class whose category is the audio-effect category; the loop ends as soon as
    // createInstance has produced a component.
    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
    }

    ASSERT_NE (component, nullptr);
    // No host context is passed, as a bare host might do.
    ASSERT_EQ (component->initialize (nullptr), kResultOk);
    Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)), kResultOk);
    // Real-time, 32-bit float samples, at most 512 samples per block, 48 kHz.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
    ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
    ASSERT_EQ (component->setActive (true), kResultOk);

    // The second shift runs while the instance is initialized, set up and active.
    const auto after = hostOctaveDown();

    // Teardown runs in reverse order of setup: deactivate, release the interface from
    // queryInterface, terminate, then release the component.
    component->setActive (false);
    processor->release();
    component->terminate();
    component->release();

    EXPECT_EQ (differingSamples (before, after), 0u) << "of " << before.size() << " samples";
}

int main (int argc, char** argv)
{
    return runRawHostTests (argc, argv, moduleBinary);
}
