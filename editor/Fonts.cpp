/*
 * Makes a default-typeface font of a given height, weight and extra kerning factor.
 */
#include "editor/Fonts.h"

juce::Font makeFont (float height, bool bold, float extraKerning)
{
    juce::Font font (height, bold ? juce::Font::bold : juce::Font::plain);
    font.setExtraKerningFactor (extraKerning);
    return font;
}
