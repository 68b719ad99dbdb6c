#pragma once

#include <juce_core/juce_core.h>

#include <string>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>
#endif

/** Paths and names that reach a test as bytes: compiled in by the build, from the environment or
    from the command line. They are UTF-8, and a checkout may sit in "/home/zoë/Müsik vornel";
    juce::String and juce::File take a bare char* as one character per byte, which names another
    folder. */
namespace utf8path
{
inline juce::String text (const char* bytes)
{
    return juce::String::fromUTF8 (bytes);
}

inline juce::String text (const std::string& bytes)
{
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

inline juce::File file (const char* path)
{
    return juce::File (text (path));
}

inline juce::File file (const std::string& path)
{
    return juce::File (text (path));
}

/** main's argument at this index. Windows gives main its arguments in the ANSI code page, which
    may not hold every character: there they are read from the wide command line. */
inline juce::String argument ([[maybe_unused]] char** argv, int index)
{
#if JUCE_WINDOWS
    juce::String result;
    int count = 0;

    if (auto* wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        if (index < count)
            result = juce::String (wide[index]);

        LocalFree (wide);
    }

    return result;
#else
    return text (argv[index]);
#endif
}
} // namespace utf8path
