#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Value texts of the float parameters. Each takes the value in real units and ignores the
    maximum length, so hosts, automation lanes and the knobs' text boxes all show the same text. */
juce::String percentText (float value, int maximumStringLength);
juce::String decibelText (float value, int maximumStringLength);
juce::String pluckText (float value, int maximumStringLength);
juce::String toneText (float value, int maximumStringLength);

/** Version hint shared by every parameter identifier. */
inline constexpr int parameterVersionHint = 1;

/** The number at the start of a text, as juce::String::getDoubleValue reads it; every text that
    reads as a number comes through here (typed, from the host, in a state or a preset file). */
double readNumber (const juce::String& text);

/** readNumber's answer for a number whose exponent is too large for JUCE 7's reader, which would
    overflow an int on it: infinity for a positive exponent, zero for a negative one. Nothing for
    every other text, which JUCE's reader takes as it is. */
std::optional<double> readHugeExponent (const juce::String& text);
