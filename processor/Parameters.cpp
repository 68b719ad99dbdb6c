#include "processor/Parameters.h"

#include "processor/VornelAudioProcessor.h"

#include <cmath>
#include <memory>

namespace
{
// Pluck and Tone read as neutral inside this band around the centre, both ends included.
constexpr float neutralHigh = 0.52f;
constexpr float neutralLow = 0.48f;

// Products are formed in single precision before rounding, so ties such as 12.5 go to even.
juce::String percentOf (float product)
{
    return juce::String (juce::roundToInt (product)) + "%";
}

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float start, float end, float defaultValue, juce::AudioParameterFloatAttributes::StringFromValue text)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, parameterVersionHint },
                                                        name,
                                                        juce::NormalisableRange<float> (start, end),
                                                        defaultValue,
                                                        juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (text)));
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, parameterVersionHint }, name, choices, defaultIndex);
}
} // namespace

juce::String percentText (float value, int)
{
    return percentOf (value * 100.0f);
}

juce::String decibelText (float value, int)
{
    return (value > 0.0f ? "+" : "") + juce::String (value, 1) + " dB";
}

juce::String pluckText (float value, int)
{
    if (value > neutralHigh)
        return "Pick " + percentOf ((value - 0.5f) * 200.0f);

    if (value < neutralLow)
        return "Finger " + percentOf ((0.5f - value) * 200.0f);

    return "As played";
}

juce::String toneText (float value, int)
{
    const auto amount = percentOf (std::abs (value - 0.5f) * 200.0f);

    if (value > neutralHigh)
        return "Bright " + amount;

    if (value < neutralLow)
        return "Dark " + amount;

    return "Flat";
}

juce::AudioProcessorValueTreeState::ParameterLayout VornelAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeChoice ("tier", "Mode", { "Monitor", "Play", "Studio" }, 2));
    layout.add (makeFloat ("sub", "Sub", 0.0f, 1.0f, 0.0f, percentText));
    layout.add (makeFloat ("tight", "Tight", 0.0f, 1.0f, 0.0f, percentText));
    layout.add (makeFloat ("gate", "Gate", 0.0f, 1.0f, 0.0f, percentText));
    layout.add (makeFloat ("mass", "Mass", -3.0f, 8.0f, 2.0f, decibelText));
    layout.add (makeFloat ("density", "Density", 0.0f, 1.5f, 1.0f, percentText));
    layout.add (makeFloat ("sustain", "Sustain", 0.0f, 1.0f, 0.0f, percentText));
    layout.add (makeFloat ("pluck", "Pluck", 0.0f, 1.0f, 0.5f, pluckText));
    layout.add (makeChoice ("voice", "Voice", { "P", "J", "Modern" }, 0));
    layout.add (makeFloat ("tone", "Tone", 0.0f, 1.0f, 0.35f, toneText));
    layout.add (makeFloat ("drive", "Drive", 0.0f, 1.0f, 0.0f, percentText));
    layout.add (makeFloat ("grit", "Grit", 0.0f, 1.0f, 0.0f, percentText));
    layout.add (makeFloat ("mix", "Mix", 0.0f, 1.0f, 1.0f, percentText));
    layout.add (makeFloat ("output", "Output", -24.0f, 12.0f, 0.0f, decibelText));

    return layout;
}
