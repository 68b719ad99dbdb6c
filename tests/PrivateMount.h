#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

/** A mount over a folder, seen only by the calling thread, which must be the one that uses it: the
    thread first takes a mount namespace of its own, so nothing of it outlives or leaves the test,
    even one that crashes, and it holds for root as well. Unmounted when destroyed. */
class ScopedPrivateMount
{
public:
    /** A file system of its own over the folder: a tmpfs with these options. */
    struct Tmpfs
    {
        const char* options;
    };

    /** The folder itself, with what it holds, made read-only. */
    struct ReadOnly
    {
    };

    ScopedPrivateMount (const juce::File& folder, Tmpfs tmpfs)
        : path (folder.getFullPathName().toStdString())
    {
        if (enterPrivateNamespace())
            mountOrFail (mount ("vornel-test", path.c_str(), "tmpfs", 0, tmpfs.options), "no tmpfs");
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

/** A folder that refuses new and removed entries, in the way this user can show it: without write
    permission for a user whom permissions bind, as most users are; as a private read-only mount for
    root, whom they do not. Put back as it was when destroyed. */
class ScopedUnwritableFolder
{
public:
    explicit ScopedUnwritableFolder (const juce::File& folder)
        : path (folder.getFullPathName().toStdString())
    {
        struct stat info;

        if (::stat (path.c_str(), &info) != 0)
        {
            problem = "no folder to make unwritable (" + std::string (std::strerror (errno)) + ")";
            return;
        }

        mode = info.st_mode & 07777;

        if (::chmod (path.c_str(), mode & ~(mode_t) 0222) == 0)
        {
            modeChanged = true;

            if (::access (path.c_str(), W_OK) != 0 && errno == EACCES)
            {
                refusal = std::strerror (EACCES);
                return;
            }

            restoreMode();
        }

        mount.emplace (folder, ScopedPrivateMount::ReadOnly {});

        if (mount->failure().empty())
            refusal = std::strerror (EROFS);
        else
            problem = "permissions do not bind this user, and " + mount->failure();
    }

    ~ScopedUnwritableFolder() { restoreMode(); }

    /** Empty when the folder refuses changes; otherwise why not, for a skipped test. */
    const std::string& failure() const { return problem; }

    /** The system's reason for a refused change: "Permission denied" or "Read-only file system". */
    juce::String reason() const { return refusal; }

private:
    void restoreMode()
    {
        if (std::exchange (modeChanged, false))
            ::chmod (path.c_str(), mode);
    }

    const std::string path;
    std::string problem, refusal;
    mode_t mode = 0;
    bool modeChanged = false;
    std::optional<ScopedPrivateMount> mount;

    JUCE_DECLARE_NON_COPYABLE (ScopedUnwritableFolder)
};
