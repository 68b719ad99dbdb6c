#pragma once

#include "processor/VornelAudioProcessor.h"

#include <map>
#include <vector>

// How the state and preset tests read and set parameters, in real units, and save and restore
// states, as a host would.
namespace parameter_access
{
inline float valueOf (VornelAudioProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

inline void setValue (VornelAudioProcessor& p, const juce::String& id, float realValue)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (realValue));
}

/** Every parameter's value, by identifier. */
inline std::map<juce::String, float> allValues (VornelAudioProcessor& p)
{
    std::map<juce::String, float> values;

    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->paramID] = valueOf (p, ranged->paramID);

    return values;
}
/** The processor's saved state, as a host stores it. */
inline juce::MemoryBlock saveState (VornelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** Hands a saved state back, as a host does. */
inline void restore (VornelAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** A state holding the text exactly as given, in JUCE's wrapper: parsing and rewriting it first
    would change it. */
inline juce::MemoryBlock stateBlobOfText (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return block;
}

/** A state as JUCE writes the parsed text; empty when the text is no XML. */
inline juce::MemoryBlock stateBlobOfXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;

    if (const auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);

    return block;
}

/** Counts what the host would hear of parameter changes and gestures. */
struct HostSpy final : juce::AudioProcessorListener
{
    explicit HostSpy (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~HostSpy() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.push_back (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }

    juce::StringArray changedIds() const
    {
        juce::StringArray ids;
        for (auto index : changed)
            ids.add (dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->paramID);
        return ids;
    }

    juce::AudioProcessor& processor;
    std::vector<int> changed;
    int gestures = 0;
};
} // namespace parameter_access
