#include "processor/Parameters.h"

#include "processor/VornelAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

// JUCE's reader keeps this many digits and counts every further integer digit into the exponent.
constexpr juce::int64 significantDigitsRead = 18;

// Past any exponent a double can use, yet far from overflowing the int in which JUCE's reader sums
// the exponent and one for each integer digit past those it keeps.
constexpr juce::int64 largestSafeExponent = 100000000;

/** Reads typed and host-supplied text with readNumber. NaN keeps the value: it would pass the range
    limits into the parameter, and a knob whose text box holds it chases it without end. Infinities
    are limited to the range like any other number. */
class FloatParameter final : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

private:
    float getValueForText (const juce::String& text) const override
    {
        const auto typed = (float) readNumber (text);
        return convertTo0to1 (std::isnan (typed) ? get() : typed);
    }
};

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float start, float end, float defaultValue, juce::AudioParameterFloatAttributes::StringFromValue text)
{
    return std::make_unique<FloatParameter> (juce::ParameterID { id, parameterVersionHint },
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

std::optional<double> readHugeExponent (const juce::String& text)
{
    // The number's parts as JUCE's reader scans them: white space, a sign, digits with at most one
    // point, then an exponent that counts only after at least one digit.
    auto c = text.getCharPointer().findEndOfWhitespace();
    const auto negative = *c == '-';

    if (*c == '-' || *c == '+')
        ++c;

    juce::int64 integerDigits = 0; // leading zeros left out
    auto anyDigit = false, pointFound = false;

    for (;; ++c)
    {
        if (c.isDigit())
        {
            anyDigit = true;

            if (! pointFound && (integerDigits > 0 || *c != '0'))
                ++integerDigits;
        }
        else if (! pointFound && *c == '.')
        {
            pointFound = true;
        }
        else
        {
            break;
        }
    }

    if (! anyDigit || (*c != 'e' && *c != 'E'))
        return {};

    const auto negativeExponent = *++c == '-';

    if (*c == '-' || *c == '+')
        ++c;

    juce::int64 exponent = 0;

    for (; c.isDigit(); ++c)
        exponent = std::min (exponent * 10 + (juce::int64) (*c - '0'), largestSafeExponent + 1);

    const auto extraExponent = std::max (integerDigits - significantDigitsRead, (juce::int64) 0);

    if (exponent <= largestSafeExponent && extraExponent <= largestSafeExponent)
        return {};

    // The two could only come close to cancelling in a text of a hundred million digits.
    const auto infinite = extraExponent + (negativeExponent ? -exponent : exponent) > 0;
    const auto magnitude = infinite ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

double readNumber (const juce::String& text)
{
    if (const auto huge = readHugeExponent (text))
        return *huge;

    return text.getDoubleValue();
}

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
