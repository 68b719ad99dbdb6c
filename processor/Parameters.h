#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Value texts of the float parameters. Each takes the value in real units and ignores the
    maximum length, so hosts, automation lanes and the knobs' text boxes all show the same text. */
juce::String percentText (float value, int maximumStringLength);
juce::String decibelText (float value, int maximumStringLength);
juce::String pluckText (float value, int maximumStringLength);
juce::String toneText (float value, int maximumStringLength);

/** Version hint shared by every parameter identifier. */
inline constexpr int parameterVersionHint = 1;
