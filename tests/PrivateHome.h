#pragma once

#include "RawFolder.h"
#include "Utf8Path.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

namespace privatehome
{
/** A new folder in the temporary directory that no other process can be given: mkdtemp picks the
    name and creates the folder in one step. An empty File when that fails. */
inline juce::File makePrivateFolder (const juce::String& prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();

    if (mkdtemp (pattern.data()) == nullptr)
        return {};

    return utf8path::file (pattern);
}

/** A small file of the system's (under /proc), empty when it cannot be read. */
inline std::string readSmallFile (const std::string& path)
{
    return rawfolder::readFile (path).value_or ("");
}

/** Processes, this one aside, that have not ended and were started with HOME set to this folder or
    a folder inside it. A zombie has ended: it can write nothing, and its parent reaps it. */
inline std::vector<pid_t> processesWithHomeIn (const std::string& folder)
{
    std::vector<pid_t> found;
    const std::string exact = "HOME=" + folder;
    const std::string inside = exact + "/";

    DIR* proc = ::opendir ("/proc");

    if (proc == nullptr)
        return found;

    while (const auto* entry = ::readdir (proc))
    {
        const pid_t pid = (pid_t) std::atoi (entry->d_name);

        if (pid <= 0 || pid == ::getpid())
            continue;

        const auto base = std::string ("/proc/") + entry->d_name;
        const auto stat = readSmallFile (base + "/stat");
        const auto nameEnd = stat.rfind (") ");

        if (nameEnd == std::string::npos || stat.compare (nameEnd + 2, 1, "Z") == 0 || stat.compare (nameEnd + 2, 1, "X") == 0)
            continue;

        const auto environment = readSmallFile (base + "/environ");

        for (size_t start = 0; start < environment.size();)
        {
            auto end = environment.find ('\0', start);

            if (end == std::string::npos)
                end = environment.size();

            const auto variable = environment.substr (start, end - start);

            if (variable == exact || variable.compare (0, inside.size(), inside) == 0)
            {
                found.push_back (pid);
                break;
            }

            start = end + 1;
        }
    }

    ::closedir (proc);
    return found;
}

/** Deletes a test's private folder once no process started with it as its home is left. A child
    the test's code started and let go (JUCE's gsettings probe of a window's scale and theme) can
    still be writing there, and would make the folder anew after it was deleted. After 30 s the
    stragglers are named and killed. Children are never reaped here: their parent may wait for them. */
inline void removeOnceUnused (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toStdString();

    if (path.empty())
        return;

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    auto stragglers = processesWithHomeIn (path);

    while (! stragglers.empty() && std::chrono::steady_clock::now() < giveUp)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        stragglers = processesWithHomeIn (path);
    }

    if (! stragglers.empty())
    {
        for (const auto pid : stragglers)
        {
            std::fprintf (stderr, "Still running after 30 s with its home in %s, killed: %d %s\n", path.c_str(), (int) pid,
                          readSmallFile ("/proc/" + std::to_string (pid) + "/cmdline").c_str());
            ::kill (pid, SIGKILL);
        }

        const auto killed = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        while (! processesWithHomeIn (path).empty() && std::chrono::steady_clock::now() < killed)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    rawfolder::removeTree (folder);
}

/** A private folder of its own, deleted with whatever names it holds. */
struct ScratchFolder
{
    explicit ScratchFolder (const juce::String& prefix)
        : folder (makePrivateFolder (prefix))
    {
    }
    ~ScratchFolder() { removeOnceUnused (folder); }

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
    ~PrivateHome() { removeOnceUnused (folder); }

    /** Empty when no folder could be made. */
    const juce::File folder;

private:
    const ScopedVariable home;
    const ScopedVariable configHome { "XDG_CONFIG_HOME", nullptr };

    JUCE_DECLARE_NON_COPYABLE (PrivateHome)
};
} // namespace privatehome
