#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <sched.h>
#include <sys/mount.h>

/** A mount over a folder, seen only by the calling thread, which must be the one that uses it: the
    thread first takes a mount namespace of its own, so nothing of it outlives or leaves the test,
    even one that crashes, and it holds for root as well. Unmounted when destroyed. */
class ScopedPrivateMount
{
public:
    /** A file system of its own over the folder: a tmpfs with these options and mount flags. */
    struct Tmpfs
    {
        const char* options;
        unsigned long flags = 0;
    };

    /** The folder itself, with what it holds, made read-only. */
    struct ReadOnly
    {
    };

    ScopedPrivateMount (const juce::File& folder, Tmpfs tmpfs)
        : path (folder.getFullPathName().toStdString())
    {
        if (enterPrivateNamespace())
            mountOrFail (mount ("vornel-test", path.c_str(), "tmpfs", tmpfs.flags, tmpfs.options), "no tmpfs");
    }

    ScopedPrivateMount (const juce::File& folder, ReadOnly)
        : path (folder.getFullPathName().toStdString())
    {
        if (enterPrivateNamespace() && mountOrFail (mount (path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), "no bind mount"))
            succeeds (mount (nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), "no read-only remount");
    }

    ~ScopedPrivateMount() { unmount(); }

    /** Empty when mounted; otherwise why not, for a skipped test. */
    const std::string& failure() const { return problem; }

    /** False when a mount was there and could not be undone. */
    bool unmount()
    {
        const auto wasMounted = std::exchange (mounted, false);
        return ! wasMounted || umount2 (path.c_str(), MNT_DETACH) == 0;
    }

private:
    bool enterPrivateNamespace()
    {
        return succeeds (unshare (CLONE_NEWNS), "no mount namespace of our own")
               && succeeds (mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "the mounts could not be made private");
    }

    bool mountOrFail (int result, const char* what)
    {
        mounted = result == 0;
        return succeeds (result, what);
    }

    bool succeeds (int result, const char* what)
    {
        if (result == 0)
            return true;

        const int error = errno;
        problem = std::string (what) + " (" + std::strerror (error) + ")";
        return false;
    }

    std::string path, problem;
    bool mounted = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedPrivateMount)
};
