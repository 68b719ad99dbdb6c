#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** The extension of every user preset file, lower case. */
inline constexpr const char* presetExtension = ".vornel";

/** True when the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing above
    U+10FFFF and no zero byte. */
bool isWellFormedUtf8 (const char* bytes, std::size_t length) noexcept;

/** True for a regular file or a link to one: reading a FIFO blocks, reading a device may never end. */
bool isRegularFile (const juce::File& file);

/** The names of the preset files in a folder, sorted ignoring case: every regular file (or link to
    one) whose name is a preset's name followed by the extension, so that each listed name reaches
    its own file again. */
juce::StringArray listPresetNames (const juce::File& folder);
