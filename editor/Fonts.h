#pragma once

#include <juce_graphics/juce_graphics.h>

/** A font of the default typeface with the given height, optionally bold, with an extra kerning factor.
    Every widget of the editor builds its fonts through this one place. */
juce::Font makeFont (float height, bool bold = false, float extraKerning = 0.0f);
