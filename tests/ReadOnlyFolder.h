#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <sched.h>
#include <sys/mount.h>

/** Makes a folder read-only for the calling thread, which must be the one that uses it: a read-only
    bind mount in a mount namespace of the thread's own, so that it holds for root as well and
    nothing of it is seen outside. Undone when destroyed. */
class ScopedReadOnlyFolder
{
public:
    explicit ScopedReadOnlyFolder (const juce::File& folderToUse)
        : path (folderToUse.getFullPathName().toStdString())
    {
        const auto fail = [this] (const char* what)
        {
            const int error = errno;
            problem = std::string (what) + " (" + std::strerror (error) + ")";
        };

        if (unshare (CLONE_NEWNS) != 0)
            fail ("no mount namespace of our own");
        else if (mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            fail ("the mounts could not be made private");
        else if (mount (path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
            fail ("no bind mount");
        else if (mounted = true; mount (nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            fail ("no read-only remount");
    }

    ~ScopedReadOnlyFolder()
    {
        if (mounted)
            umount2 (path.c_str(), MNT_DETACH);
    }

    /** Empty when the folder is read-only; otherwise why not, for a skipped test. */
    const std::string& failure() const { return problem; }

private:
    std::string path, problem;
    bool mounted = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedReadOnlyFolder)
};
