// A minimal VST3 host, built for Windows from the SDK's interface headers only and run under
// Wine: loads the Windows module, checks the factory and class information, converts a plucked
// string in Studio and round-trips the component state.
// Usage: vornel_vst3_host_test <path of Vornel.vst3/Contents/x86_64-win/Vornel.vst3>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

// The SDK's base sources define the core interface identifiers; these are the VST ones used here.
namespace Steinberg
{
namespace Vst
{
// Defines the identifier of each VST interface that this host queries for or implements.
DEF_CLASS_IID (IComponent)
DEF_CLASS_IID (IAudioProcessor)
DEF_CLASS_IID (IEditController)
DEF_CLASS_IID (IHostApplication)
DEF_CLASS_IID (IParameterChanges)
DEF_CLASS_IID (IParamValueQueue)
DEF_CLASS_IID (IConnectionPoint)
} // namespace Vst
} // namespace Steinberg

#include <windows.h>

#include <shellapi.h>

#include "../OutputChecksum.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
constexpr double sampleRate = 48000.0;
// Each block passed to process holds at most 512 samples; only the last block of a run can be
// shorter.
constexpr int32 blockSize = 512;
// At 48 kHz this gives a delay line of lround(218.18) = 218 samples.
constexpr double pluckFrequency = 220.0;
constexpr int pluckStart = 4800; // 0.1 s of silence before the note
// 144000 samples, which is three seconds of input.
constexpr int totalSamples = 3 * 48000;

// Incremented by check; main's exit code is 1 when it is non-zero.
int failures = 0;

void check (bool ok, const std::string& what)
{
    std::printf ("[%s] %s\n", ok ? "PASS" : "FAIL", what.c_str());
    if (! ok)
        ++failures;
}

// Keeps ASCII code units and turns every other unit into '?', so only ASCII names compare exactly.
// A null pointer gives an empty string.
std::string toUtf8 (const char16* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out += *text < 0x80 ? static_cast<char> (*text) : '?';
    return out;
}

// Prints the 16 bytes as upper-case hex in four groups of eight digits separated by spaces, for
// the failure messages.
std::string hex (const TUID id)
{
    std::string out;
    char byte[4];
    for (int i = 0; i < 16; ++i)
    {
        std::snprintf (byte, sizeof (byte), "%02X", static_cast<unsigned> (static_cast<uint8> (id[i])));
        out += byte;
        if (i % 4 == 3 && i != 15)
            out += ' ';
    }
    return out;
}

// JUCE's scheme: a Windows GUID layout of two fixed words, then the manufacturer and plug-in codes.
const uint8 componentId[16] = { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 'Q', 'n', 'm', 'k', 'V', 'r', 'n', '1' };
// Differs from componentId only in bytes 4 to 7.
const uint8 controllerId[16] = { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 'Q', 'n', 'm', 'k', 'V', 'r', 'n', '1' };

// The parameter ID that JUCE's wrapper gives a parameter identifier: its string hash, sign bit cleared.
Vst::ParamID juceParamId (const char* identifier)
{
    // Computes hash = 31 * hash + character with unsigned wrap-around, then clears the top bit.
    // For example, "tier" gives 116, then 3701, then 114832, then 3559906; the sign bit is already
    // clear, so the ID is 3559906.
    int32_t hash = 0;
    for (const char* c = identifier; *c != 0; ++c)
        hash = static_cast<int32_t> (31u * static_cast<uint32_t> (hash) + static_cast<uint32_t> (*c));
    return static_cast<Vst::ParamID> (hash) & 0x7fffffffu;
}

//==============================================================================
template <typename Interface>
class RefCounted : public Interface
{
public:
    // The destructor is virtual because release deletes through this base.
    virtual ~RefCounted() = default;
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override
    {
        // The count starts at 1, so whoever calls new owns the first reference and must release
        // it; the object deletes itself when the count reaches zero.
        auto left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // Hands out this for FUnknown or the one interface the class names, adding a reference for the
    // caller. Any other request gets a null pointer and kNoInterface.
    tresult answer (const TUID iid, void** obj, const FUID& own)
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, own))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

private:
    std::atomic<uint32> refs { 1 };
};

class MemoryStream final : public RefCounted<IBStream>
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override { return answer (iid, obj, IBStream::iid); }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // The size is clamped to the bytes left and never goes below zero, even when a seek has
        // moved past the end. For example, with 10 bytes and position 8, a read of 5 copies 2. A
        // short read still returns kResultOk; the caller sees the count in numBytesRead.
        auto n = std::max<int64> (0, std::min<int64> (numBytes, static_cast<int64> (data.size()) - position));
        if (n > 0)
            std::memcpy (buffer, data.data() + position, static_cast<size_t> (n));
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<int32> (n);
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        // Grows the vector to cover the write. After a seek past the end, resize zero-fills the
        // gap.
        if (position + numBytes > static_cast<int64> (data.size()))
            data.resize (static_cast<size_t> (position + numBytes));
        std::memcpy (data.data() + position, buffer, static_cast<size_t> (numBytes));
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // Set seeks from 0 and Cur from the position; any other mode seeks from the end. A target
        // past the end is allowed, but a negative target is refused and leaves the position
        // unchanged.
        int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position
                                                                 : static_cast<int64> (data.size());
        if (base + pos < 0)
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return kResultOk;
    }

    // Public, so the test can fill it before setState and read it after getState.
    std::vector<char> data;
    int64 position = 0;
};

class HostApplication final : public RefCounted<Vst::IHostApplication>
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        return answer (iid, obj, Vst::IHostApplication::iid);
    }

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        // The name is ASCII, so it is widened one character at a time and then terminated.
        const char* text = "Vornel Wine test host";
        int i = 0;
        for (; text[i] != 0; ++i)
            name[i] = static_cast<char16> (text[i]);
        name[i] = 0;
        return kResultOk;
    }

    // No host-side objects are created; every request gets a null pointer.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
};

// One value change at the start of one block.
class SinglePointQueue final : public RefCounted<Vst::IParamValueQueue>
{
public:
    // Holds exactly one point at offset 0, so the value applies from the first sample of the
    // block.
    SinglePointQueue (Vst::ParamID idToUse, Vst::ParamValue valueToUse)
        : id (idToUse)
        , value (valueToUse)
    {
    }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        return answer (iid, obj, Vst::IParamValueQueue::iid);
    }
    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& v) override
    {
        if (index != 0)
            return kResultFalse;
        offset = 0;
        v = value;
        return kResultOk;
    }
    // The queue is fixed; the plug-in cannot add points to it.
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

private:
    Vst::ParamID id;
    Vst::ParamValue value;
};

class ParameterChanges final : public RefCounted<Vst::IParameterChanges>
{
public:
    // The container owns one reference to each queue pushed into it, which is the queue's initial
    // reference from new.
    ~ParameterChanges() override
    {
        for (auto* q : queues)
            q->release();
    }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        return answer (iid, obj, Vst::IParameterChanges::iid);
    }
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        // An index outside the range gives a null pointer rather than reading past the vector.
        return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t> (index)] : nullptr;
    }
    // Adding queues is refused, so the changes the plug-in receives are read-only.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    std::vector<SinglePointQueue*> queues;
};

template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* result = nullptr;
    // Returns the interface with a reference that the caller must release. It returns null when
    // the object is null or lacks the interface.
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

//==============================================================================
// A plucked string (Karplus-Strong) from a fixed noise burst, so every run is the same.
std::vector<float> makePluck (double frequency)
{
    std::vector<float> out (totalSamples, 0.0f);
    // For 220 Hz this is 218 samples, so the note comes out near 48000 / 218.5, because averaging
    // adds half a sample of delay.
    const int period = static_cast<int> (std::lround (sampleRate / frequency));
    std::vector<double> line (static_cast<size_t> (period));
    uint32_t seed = 12345u;
    for (auto& v : line)
    {
        // The fixed seed makes the noise burst, and so the whole input, the same on every run.
        // seed >> 8 ranges over 0 to 16777215; dividing by 8388608 and subtracting 1 gives -1 to
        // 1, and 0.6 scales that to ±0.6.
        seed = seed * 1664525u + 1013904223u;
        v = 0.6 * (static_cast<double> (seed >> 8) / 8388608.0 - 1.0);
    }
    size_t pos = 0;
    for (int i = pluckStart; i < totalSamples; ++i)
    {
        auto next = (pos + 1) % line.size();
        auto y = line[pos];
        // Replaces each sample with the mean of it and its neighbour, damped by 0.996 per pass.
        // This makes the note fall away and lose its high partials; y keeps the value from before
        // the update.
        line[pos] = 0.996 * 0.5 * (line[pos] + line[next]);
        pos = next;
        out[static_cast<size_t> (i)] = static_cast<float> (y);
    }
    return out;
}

// Fundamental by the cumulative-mean-normalised difference (YIN) over one window; 0 if none.
double estimatePitch (const std::vector<float>& x, int start, int window)
{
    // minLag is 48 (1000 Hz) and maxLag is 1200 (40 Hz). The range check keeps the reads at start
    // + i + lag, up to lag maxLag + 1, inside x.
    const int minLag = static_cast<int> (sampleRate / 1000.0), maxLag = static_cast<int> (sampleRate / 40.0);
    if (start < 0 || start + window + maxLag + 1 > static_cast<int> (x.size()))
        return 0.0;
    // Holds the squared difference for each lag from 1 to maxLag + 1. The extra lag lets the
    // interpolation read best + 1 when best is maxLag.
    std::vector<double> d (static_cast<size_t> (maxLag + 2), 0.0);
    for (int lag = 1; lag <= maxLag + 1; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i < window; ++i)
        {
            double diff = static_cast<double> (x[static_cast<size_t> (start + i)]) - x[static_cast<size_t> (start + i + lag)];
            sum += diff * diff;
        }
        d[static_cast<size_t> (lag)] = sum;
    }
    std::vector<double> cm (d.size(), 1.0);
    double running = 0.0;
    for (int lag = 1; lag <= maxLag + 1; ++lag)
    {
        running += d[static_cast<size_t> (lag)];
        // Normalises each difference by the mean of all differences up to that lag. Lag 0 stays at
        // 1, and a silent window gives 1 throughout, so no lag is found.
        cm[static_cast<size_t> (lag)] = running > 0.0 ? d[static_cast<size_t> (lag)] * lag / running : 1.0;
    }
    int best = -1;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        // Takes the first lag below the 0.2 threshold, then walks down to the local minimum that
        // follows it.
        if (cm[static_cast<size_t> (lag)] < 0.2)
        {
            while (lag + 1 <= maxLag && cm[static_cast<size_t> (lag + 1)] < cm[static_cast<size_t> (lag)])
                ++lag;
            best = lag;
            break;
        }
    }
    if (best < 0)
        return 0.0;
    // Parabolic interpolation through the three values around the minimum. best is at least 48, so
    // best - 1 is a valid index.
    double a = cm[static_cast<size_t> (best - 1)], b = cm[static_cast<size_t> (best)], c = cm[static_cast<size_t> (best + 1)];
    double denom = a - 2.0 * b + c;
    double shift = std::abs (denom) > 1e-12 ? 0.5 * (a - c) / denom : 0.0;
    // For example, a minimum near lag 218.2 gives about 220 Hz, and near lag 436.4 about 110 Hz.
    return sampleRate / (best + shift);
}

double rms (const std::vector<float>& x, int from, int to)
{
    // Clamps the range to the signal; an empty or reversed range gives 0.
    from = std::max (0, from);
    to = std::min (static_cast<int> (x.size()), to);
    if (to <= from)
        return 0.0;
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double> (x[static_cast<size_t> (i)]) * x[static_cast<size_t> (i)];
    return std::sqrt (sum / (to - from));
}

std::string arrangementName (Vst::SpeakerArrangement arrangement)
{
    switch (arrangement)
    {
        case Vst::SpeakerArr::kEmpty:
            return "none";
        case Vst::SpeakerArr::kMono:
            return "mono";
        case Vst::SpeakerArr::kStereo:
            return "stereo";
        case Vst::SpeakerArr::k51:
            return "5.1";
        default:
            // Any other arrangement is shown as its raw speaker bitmask in decimal.
            return std::to_string (arrangement);
    }
}

//==============================================================================
struct Instance
{
    // Each pointer holds one reference that the Instance owns and releases.
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;

    Instance (IPluginFactory* factory, FUnknown* host)
    {
        void* obj = nullptr;
        // The processor is queried only when initialize succeeds, so a null processor means one of
        // the two steps failed.
        if (factory->createInstance (reinterpret_cast<FIDString> (componentId), Vst::IComponent::iid, &obj) == kResultOk)
            component = static_cast<Vst::IComponent*> (obj);
        if (component != nullptr && component->initialize (host) == kResultOk)
            processor = queryFrom<Vst::IAudioProcessor> (component);
    }

    // The processor reference is dropped before the component is terminated and released.
    ~Instance()
    {
        if (processor != nullptr)
            processor->release();
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    // && stops at the first call that does not return kResultOk, so false tells only that some
    // step failed. Activation sets stereo in and out again, whatever layouts were probed before.
    bool activate()
    {
        Vst::SpeakerArrangement stereo[1] = { Vst::SpeakerArr::kStereo };
        Vst::SpeakerArrangement stereoOut[1] = { Vst::SpeakerArr::kStereo };
        Vst::ProcessSetup setup { Vst::kOffline, Vst::kSample32, blockSize, sampleRate };
        return processor->setBusArrangements (stereo, 1, stereoOut, 1) == kResultOk
               && processor->setupProcessing (setup) == kResultOk
               && component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultOk
               && component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultOk
               && component->setActive (true) == kResultOk && processor->setProcessing (true) == kResultOk;
    }

    // Undoes the last two steps of activate in reverse order; the buses stay active.
    void deactivate()
    {
        processor->setProcessing (false);
        component->setActive (false);
    }

    // Runs the mono signal through both stereo channels; returns the left output.
    std::vector<float> run (const std::vector<float>& input, Vst::IParameterChanges* firstBlockChanges = nullptr)
    {
        std::vector<float> out (input.size(), 0.0f);
        // The four block buffers are reused for every block. Only the first n samples of each
        // block are meaningful.
        std::vector<float> inL (blockSize), inR (blockSize), outL (blockSize), outR (blockSize);
        float* inChannels[2] = { inL.data(), inR.data() };
        float* outChannels[2] = { outL.data(), outR.data() };
        Vst::AudioBusBuffers inBus, outBus;
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inChannels;
        outBus.channelBuffers32 = outChannels;
        // An empty changes object is passed on every block without changes, so the plug-in always
        // gets a non-null pointer.
        auto* noChanges = new ParameterChanges();
        Vst::ProcessContext context {};
        context.sampleRate = sampleRate;

        // For example, 144000 input samples make 282 blocks: 281 of 512 samples and a last one of
        // 128.
        for (size_t start = 0; start < input.size(); start += blockSize)
        {
            auto n = static_cast<int32> (std::min<size_t> (blockSize, input.size() - start));
            std::copy_n (input.begin() + static_cast<long> (start), n, inL.begin());
            std::copy_n (input.begin() + static_cast<long> (start), n, inR.begin());
            Vst::ProcessData data;
            data.processMode = Vst::kOffline;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = n;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            // The caller's changes go only with the first block, so a change is applied once, from
            // sample 0.
            data.inputParameterChanges = start == 0 && firstBlockChanges != nullptr ? firstBlockChanges : noChanges;
            data.processContext = &context;
            // The result is not checked; the analysis of the output finds any failure.
            processor->process (data);
            std::copy_n (outL.begin(), n, out.begin() + static_cast<long> (start));
            // Moves the project time forward by the samples just processed, so the context tracks
            // the run's position.
            context.projectTimeSamples += n;
        }
        noChanges->release();
        return out;
    }

    std::vector<char> state()
    {
        // The bytes are copied out before release, because release deletes the stream.
        auto* stream = new MemoryStream();
        component->getState (stream);
        auto bytes = stream->data;
        stream->release();
        return bytes;
    }
};

std::string xmlOf (const std::vector<char>& state)
{
    // JUCE's binary wrapper: magic, 32-bit length, the XML text.
    if (state.size() < 8)
        return {};
    // The length is read in the host's byte order, little-endian on x86-64, from bytes 4 to 7. The
    // XML must lie entirely within the state, or an empty string is returned.
    uint32_t length = 0;
    std::memcpy (&length, state.data() + 4, 4);
    if (8 + static_cast<size_t> (length) > state.size())
        return {};
    std::string text (state.data() + 8, length);
    // Everything from the first NUL onward is cut, so only the text before it is returned.
    return text.substr (0, text.find ('\0'));
}

std::string paramValue (const std::string& xml, const std::string& id)
{
    // Finds the first element with exactly this id, isolates it between the '<' before the match
    // and the '>' after it, then reads its value attribute. For example, <PARAM id="tier"
    // value="1.0"/> gives "1.0". A missing id or attribute gives an empty string.
    auto at = xml.find ("id=\"" + id + "\"");
    if (at == std::string::npos)
        return {};
    auto elementStart = xml.rfind ('<', at);
    auto elementEnd = xml.find ('>', at);
    auto element = xml.substr (elementStart, elementEnd - elementStart);
    auto v = element.find ("value=\"");
    if (v == std::string::npos)
        return {};
    v += 7;
    return element.substr (v, element.find ('"', v) - v);
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    // A missing path gives exit code 2, which is kept apart from test failures (1).
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <module.vst3>\n", argv[0]);
        return 2;
    }

    // The path from the wide command line: main's arguments are in the ANSI code page, which may
    // not hold every letter of the checkout's path.
    int count = 0;
    auto** arguments = CommandLineToArgvW (GetCommandLineW(), &count);
    // The argument array is freed only after LoadLibraryW has used the path.
    auto module = arguments != nullptr && count > 1 ? LoadLibraryW (arguments[1]) : nullptr;
    LocalFree (arguments);
    check (module != nullptr, "LoadLibrary of the VST3 module");
    if (module == nullptr)
        return 1;

    using InitFn = bool (*)();
    using FactoryFn = IPluginFactory* (*) ();
    // InitDll must run before GetPluginFactory, and ExitDll runs only after every object from the
    // module has been released.
    auto initDll = reinterpret_cast<InitFn> (reinterpret_cast<void*> (GetProcAddress (module, "InitDll")));
    auto exitDll = reinterpret_cast<InitFn> (reinterpret_cast<void*> (GetProcAddress (module, "ExitDll")));
    auto getFactory = reinterpret_cast<FactoryFn> (reinterpret_cast<void*> (GetProcAddress (module, "GetPluginFactory")));
    check (initDll != nullptr && exitDll != nullptr && getFactory != nullptr, "exports InitDll, ExitDll and GetPluginFactory");
    if (initDll == nullptr || exitDll == nullptr || getFactory == nullptr)
        return 1;
    // A false result is only counted; the run goes on.
    check (initDll(), "InitDll returns true");

    auto* factory = getFactory();
    check (factory != nullptr, "GetPluginFactory returns a factory");
    if (factory == nullptr)
        return 1;

    // --- Factory and class information ---
    PFactoryInfo factoryInfo {};
    check (factory->getFactoryInfo (&factoryInfo) == kResultOk, "getFactoryInfo");
    check (std::string (factoryInfo.vendor) == "Quenmark Audio", "factory vendor: " + std::string (factoryInfo.vendor));
    check (std::string (factoryInfo.url).empty() && std::string (factoryInfo.email).empty(), "factory URL and e-mail empty");
    check (factoryInfo.flags == PFactoryInfo::kUnicode, "factory flags Unicode (16): " + std::to_string (factoryInfo.flags));

    // Each successful query adds a reference, and both are released at the end.
    auto* factory2 = queryFrom<IPluginFactory2> (factory);
    auto* factory3 = queryFrom<IPluginFactory3> (factory);
    check (factory2 != nullptr && factory3 != nullptr, "factory offers IPluginFactory2 and IPluginFactory3");
    // Exactly two classes are expected: the audio component and its controller.
    check (factory->countClasses() == 2, "two classes: " + std::to_string (factory->countClasses()));

    struct Expected
    {
        const char* category;
        const uint8* cid;
    };
    const Expected expected[] = { { kVstAudioEffectClass, componentId }, { kVstComponentControllerClass, controllerId } };

    for (const auto& e : expected)
    {
        bool found = false;
        // Classes are matched by category rather than index, so their order in the factory does
        // not matter. A category that appears twice is checked at each place.
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            factory->getClassInfo (i, &info);
            if (std::string (info.category) != e.category)
                continue;
            found = true;
            std::string tag = std::string (e.category) + ": ";
            check (std::memcmp (info.cid, e.cid, 16) == 0, tag + "class id " + hex (info.cid));
            check (std::string (info.name) == "Vornel", tag + "name " + info.name);
            check (info.cardinality == PClassInfo::kManyInstances, tag + "cardinality many instances");
            if (factory2 != nullptr)
            {
                PClassInfo2 info2 {};
                factory2->getClassInfo2 (i, &info2);
                check (std::string (info2.subCategories) == "Fx", tag + "sub-category " + info2.subCategories);
                check (std::string (info2.vendor) == "Quenmark Audio", tag + "vendor " + info2.vendor);
                check (std::string (info2.version) == "1.0.0", tag + "version " + info2.version);
                check (info2.classFlags == 0, tag + "class flags 0");
                // Debian's JUCE 7 carries an older SDK than the one the product names; only its form is checked.
                check (std::string (info2.sdkVersion).rfind ("VST 3.", 0) == 0, tag + "SDK version " + info2.sdkVersion);
            }
            if (factory3 != nullptr)
            {
                PClassInfoW infoW {};
                factory3->getClassInfoUnicode (i, &infoW);
                check (toUtf8 (infoW.name) == "Vornel" && toUtf8 (infoW.vendor) == "Quenmark Audio",
                       tag + "Unicode name and vendor");
            }
        }
        check (found, std::string ("class with category ") + e.category);
    }

    // One host object is shared by every instance and controller; its initial reference is
    // released at the end.
    auto* host = new HostApplication();

    // --- Processing: a plucked string in Studio comes out an octave down after the latency ---
    const auto pluck = makePluck (pluckFrequency);
    std::vector<char> savedState;
    {
        // Instance a is destroyed at the end of this block, which terminates it before the state
        // is restored into another instance.
        Instance a (factory, host);
        check (a.processor != nullptr, "component created and initialised, with IAudioProcessor");
        if (a.processor == nullptr)
            return 1;

        // The component must point the host at the controller class listed by the factory.
        TUID controllerClass {};
        a.component->getControllerClassId (controllerClass);
        check (std::memcmp (controllerClass, controllerId, 16) == 0, "component names the controller class");
        check (a.component->getBusCount (Vst::kAudio, Vst::kInput) == 1 && a.component->getBusCount (Vst::kAudio, Vst::kOutput) == 1,
               "one audio input bus and one audio output bus");

        // --- Parameters through the edit controller, connected to the component as a host does ---
        {
            void* obj = nullptr;
            Vst::IEditController* controller = nullptr;
            if (factory->createInstance (reinterpret_cast<FIDString> (controllerId), Vst::IEditController::iid, &obj) == kResultOk)
                controller = static_cast<Vst::IEditController*> (obj);
            check (controller != nullptr && controller->initialize (host) == kResultOk, "edit controller created and initialised");
            if (controller != nullptr)
            {
                // The two sides are connected in both directions before the parameters are read,
                // and disconnected in reverse order before terminate.
                auto* componentPoint = queryFrom<Vst::IConnectionPoint> (a.component);
                auto* controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);
                check (componentPoint != nullptr && controllerPoint != nullptr, "component and controller are connection points");
                if (componentPoint != nullptr && controllerPoint != nullptr)
                {
                    componentPoint->connect (controllerPoint);
                    controllerPoint->connect (componentPoint);
                }
                std::string modeInfo = "not found";
                for (int32 i = 0; i < controller->getParameterCount(); ++i)
                {
                    Vst::ParameterInfo info {};
                    controller->getParameterInfo (i, info);
                    // The parameter is found by the ID the wrapper derives from "tier". A step
                    // count of 2 means three choices.
                    if (info.id == juceParamId ("tier"))
                        modeInfo = "\"" + toUtf8 (info.title) + "\", step count " + std::to_string (info.stepCount);
                }
                check (modeInfo == "\"Mode\", step count 2", "parameter \"tier\" listed as \"Mode\" with three choices: " + modeInfo);
                if (componentPoint != nullptr && controllerPoint != nullptr)
                {
                    controllerPoint->disconnect (componentPoint);
                    componentPoint->disconnect (controllerPoint);
                }
                if (componentPoint != nullptr)
                    componentPoint->release();
                if (controllerPoint != nullptr)
                    controllerPoint->release();
                controller->terminate();
                controller->release();
            }
        }

        {
            // Mono or stereo on each side; anything else is refused.
            using namespace Vst::SpeakerArr;
            struct Layout
            {
                Vst::SpeakerArrangement in, out;
                bool accepted;
            };
            // Each layout sets one input and one output bus. A layout passes when its acceptance
            // matches the accepted flag.
            const Layout layouts[] = { { kMono, kMono, true }, { kMono, kStereo, true }, { kStereo, kMono, true }, { k51, kStereo, false }, { kStereo, k51, false }, { kEmpty, kStereo, false } };
            for (const auto& layout : layouts)
            {
                auto in = layout.in, out = layout.out;
                // The arrangements are copied to locals because setBusArrangements takes non-const
                // pointers. kResultTrue has the same value as kResultOk.
                const bool accepted = a.processor->setBusArrangements (&in, 1, &out, 1) == kResultTrue;
                check (accepted == layout.accepted, "buses " + arrangementName (layout.in) + " -> " + arrangementName (layout.out) + (layout.accepted ? " accepted" : " refused"));
            }
        }

        check (a.activate(), "stereo buses, 48 kHz set-up, activation");
        // Read after activation, in the mode the processor starts in, which the printout calls
        // Studio.
        const int latency = static_cast<int> (a.processor->getLatencySamples());
        std::printf ("reported latency in Studio: %d samples (%.1f ms)\n", latency, latency * 1000.0 / sampleRate);
        check (latency > 0 && latency < sampleRate, "Studio reports a latency between 0 and 1 s");

        const auto out = a.run (pluck);
        const int window = 4096;
        const int settle = 4800; // skip the attack
        const double inPitch = estimatePitch (pluck, pluckStart + settle, window);
        // The output window is shifted by the reported latency so that it covers the same part of
        // the note as the input window, which starts at 4800 + 4800 = 9600.
        const double outPitch = estimatePitch (out, pluckStart + latency + settle, window);
        std::printf ("input pitch %.2f Hz, output pitch %.2f Hz\n", inPitch, outPitch);
        // The ratio must lie within 0.48 to 0.52, so a 220 Hz input must come out near 110 Hz.
        check (inPitch > 0.0 && std::abs (outPitch / inPitch - 0.5) < 0.02, "output is one octave below the input");

        // The before window ends half a latency after the input onset. The after window covers
        // 24000 samples, 0.5 s, from the reported latency on.
        const double before = rms (out, 0, pluckStart + latency / 2);
        const double after = rms (out, pluckStart + latency, pluckStart + latency + 24000);
        std::printf ("output RMS before half the latency %.3g, in the 0.5 s after it %.3g\n", before, after);
        check (after > 1e-3, "the note comes out");
        check (before < 0.01 * after, "nothing comes out before the reported latency");
        // The peak is found by magnitude. The onset is the first sample above 1% of that
        // magnitude, or the end of the output if no sample is.
        const auto peak = *std::max_element (out.begin(), out.end(), [] (float x, float y)
                                             { return std::abs (x) < std::abs (y); });
        const auto onset = std::find_if (out.begin(), out.end(), [&] (float x)
                                         { return std::abs (x) > 0.01f * std::abs (peak); })
                           - out.begin();
        std::printf ("output onset %d samples after the input onset\n", static_cast<int> (onset - pluckStart));
        std::printf ("output checksum %016llx over %d samples\n", static_cast<unsigned long long> (outputChecksum (out)), static_cast<int> (out.size()));
        // 0.01 * 48000 allows the note to start up to 480 samples before the reported latency.
        check (onset - pluckStart >= latency - static_cast<int> (0.01 * sampleRate), "the note starts no earlier than 10 ms before the reported latency");

        // Switch to Play (normalised 0.5 of three choices) to make the state differ from the defaults.
        auto* changes = new ParameterChanges();
        // A normalised 0.5 on a parameter with step count 2 selects the middle of three choices.
        // One silent block delivers the change.
        changes->queues.push_back (new SinglePointQueue (juceParamId ("tier"), 0.5));
        std::vector<float> shortBlock (blockSize, 0.0f);
        a.run (shortBlock, changes);
        changes->release();
        // Read after the block that carried the change, so it reflects the new mode.
        const int playLatency = static_cast<int> (a.processor->getLatencySamples());
        std::printf ("reported latency after switching to Play: %d samples\n", playLatency);
        check (playLatency < latency, "Play reports a shorter latency than Studio");

        // The state is taken while the instance is still active, before deactivate.
        savedState = a.state();
        a.deactivate();
    }

    // --- State: saved by one instance, restored into another ---
    {
        const auto xml = xmlOf (savedState);
        // Only the first four bytes are compared with the fixed header; xmlOf itself does not
        // check them.
        check (savedState.size() > 8 && static_cast<uint8> (savedState[0]) == 0x56 && static_cast<uint8> (savedState[1]) == 0x43
                   && static_cast<uint8> (savedState[2]) == 0x32 && static_cast<uint8> (savedState[3]) == 0x21,
               "state starts with JUCE's XML magic");
        check (xml.rfind ("<?xml", 0) == 0 && xml.find ("<Vornel") != std::string::npos
                   && xml.find ("stateVersion=\"17\"") != std::string::npos,
               "state holds the \"Vornel\" tree with stateVersion 17");
        // The choice is saved as its index, so the middle choice, Play, reads 1.0.
        check (std::atof (paramValue (xml, "tier").c_str()) == 1.0, "saved state has the mode Play: " + paramValue (xml, "tier"));

        Instance b (factory, host);
        auto* stream = new MemoryStream();
        stream->data = savedState;
        // The state is restored before activation.
        check (b.component != nullptr && b.component->setState (stream) == kResultOk, "setState on a new instance");
        stream->release();
        if (b.processor != nullptr)
        {
            const auto restored = b.state();
            // Compares the bytes exactly, so restoring and saving again must reproduce the state
            // without change.
            check (restored == savedState, "the restored instance saves the same bytes");
            check (b.activate(), "restored instance activates");
            std::vector<float> shortBlock (blockSize, 0.0f);
            // One block is run so that the restored instance has processed audio before its
            // latency is compared.
            b.run (shortBlock);
            // The fresh instance keeps its starting mode and serves as the reference for the
            // longer latency.
            auto* fresh = new Instance (factory, host);
            fresh->activate();
            check (b.processor->getLatencySamples() < fresh->processor->getLatencySamples(),
                   "the restored instance runs in Play (shorter latency than a fresh one)");
            fresh->deactivate();
            delete fresh;
            b.deactivate();
        }
    }

    // Everything from the module is released before ExitDll, and FreeLibrary comes last, so no
    // call reaches unloaded code.
    host->release();
    if (factory2 != nullptr)
        factory2->release();
    if (factory3 != nullptr)
        factory3->release();
    factory->release();
    check (exitDll(), "ExitDll returns true");
    FreeLibrary (module);

    // The summary line and the exit code both follow the failure count.
    std::printf ("%s: %d failure(s)\n", failures == 0 ? "OK" : "FAILED", failures);
    return failures == 0 ? 0 : 1;
}
