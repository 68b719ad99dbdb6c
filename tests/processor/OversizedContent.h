#pragma once

#include "processor/VornelAudioProcessor.h"

#include <vector>

/** Texts around the size bound, shared by the saved-state and preset-file tests. Each sets mass to 7
    if it is taken at all. */
struct OversizedContent
{
    const char* name;
    juce::String text;
    bool taken;
};

inline std::vector<OversizedContent> oversizedContents()
{
    constexpr int bound = VornelAudioProcessor::maxStoredBytes;
    const juce::String valid ("<Vornel><PARAM id=\"mass\" value=\"7\"/></Vornel>");
    const auto paddedTo = [&] (int length)
    { return valid + juce::String::repeatedString (" ", length - valid.length()); };

    return {
        { "50 MB root attribute", "<Vornel huge=\"" + juce::String::repeatedString ("x", 50'000'000) + "\"><PARAM id=\"mass\" value=\"7\"/></Vornel>", false },
        { "1.8 million PARAM children", "<Vornel>" + juce::String::repeatedString ("<PARAM id=\"mass\" value=\"7\"/>", 1'800'000) + "</Vornel>", false },
        { "padded one byte past the bound", paddedTo (bound + 1), false },
        // Within the bound as read, but every '>' would be written back as "&gt;".
        { "saved form past the bound", "<Vornel a=\"" + juce::String::repeatedString (">", bound / 2) + "\"><PARAM id=\"mass\" value=\"7\"/></Vornel>", false },
        { "padded to the bound", paddedTo (bound), true },
    };
}
