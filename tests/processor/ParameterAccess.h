#pragma once

#include "processor/VornelAudioProcessor.h"

#include <map>

// How the state and preset tests read and set parameters, in real units, as a host would.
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
} // namespace parameter_access
