#pragma once

#include "RawFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <stdlib.h>

namespace privatehome
{
/** A new folder in the temporary directory that no other process can be given: mkdtemp picks the
    name and creates the folder in one step. An empty File when that fails. */
inline juce::File makePrivateFolder (const juce::String& prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();

    if (mkdtemp (pattern.data()) == nullptr)
        return {};

    return juce::File (pattern);
}

/** A private folder of its own, deleted with whatever names it holds. */
struct ScratchFolder
{
    explicit ScratchFolder (const juce::String& prefix)
        : folder (makePrivateFolder (prefix))
    {
    }
    ~ScratchFolder() { rawfolder::removeTree (folder); }

    /** Empty when no folder could be made. */
    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
};

/** Sets an environment variable, or removes it, until destroyed. */
class ScopedVariable
{
public:
    ScopedVariable (const char* nameToUse, const char* value)
        : name (nameToUse)
    {
        if (const char* old = std::getenv (name))
            saved = old;

        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedVariable()
    {
        if (saved.has_value())
            setenv (name, saved->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> saved;

    JUCE_DECLARE_NON_COPYABLE (ScopedVariable)
};

/** Points the user's home, and with it the application-data folder, at a private temporary folder,
    and puts the real one back and deletes the folder when destroyed. */
class PrivateHome
{
public:
    explicit PrivateHome (const juce::String& prefix)
        : folder (makePrivateFolder (prefix))
        , home ("HOME", folder.getFullPathName().toRawUTF8())
    {
    }

    // With the system's calls: cleaning up never depends on how JUCE takes the names a test leaves.
    ~PrivateHome() { rawfolder::removeTree (folder); }

    /** Empty when no folder could be made. */
    const juce::File folder;

private:
    const ScopedVariable home;
    const ScopedVariable configHome { "XDG_CONFIG_HOME", nullptr };

    JUCE_DECLARE_NON_COPYABLE (PrivateHome)
};
} // namespace privatehome
