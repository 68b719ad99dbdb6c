#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

/** Files handled by their raw names, with the system's calls, so that a test's own set-up and
    checks never depend on how JUCE takes a name that is not UTF-8. */
namespace rawfolder
{
/** Text another system can leave in a file name, a setting or a variable, beside a UTF-8 name. */
struct ForeignText
{
    const char* what;
    std::string bytes;
    bool wellFormed = false;
};

inline std::string repeated (const std::string& bytes, int times)
{
    std::string text;

    for (int i = 0; i < times; ++i)
        text += bytes;

    return text;
}

inline std::vector<ForeignText> foreignTexts()
{
    return {
        { "Latin-1 \"Deja Vu Sans\" (E9, E0)", "D\xe9j\xe0 Vu Sans" },
        { "cp1252 \"Euro Sans\" (80)", "\x80uro Sans" },
        { "an overlong NUL before 200 x A", "\xc0\x80" + std::string (200, 'A') },
        { "C1 A9 x 40", repeated ("\xc1\xa9", 40) },
        { "F0 80 80 A9 x 60", repeated ("\xf0\x80\x80\xa9", 60) },
        { "Latin-1 \"Cafe\", a lead byte last", "Caf\xe9" },
        { "Latin-1 \"Creme Brule\" (E8, FB, E9)", "Cr\xe8me Br\xfbl\xe9" },
        { "UTF-8 \"Cafe\"", "Caf\xc3\xa9", true },
    };
}

/** Names other systems leave in a preset folder, each with the preset extension in some case:
    "Á©" from a Latin-1 or Windows-1252 system read as UTF-8, an overlong NUL before a long name,
    Latin-1 "Café Bass", and an upper-case extension. */
inline std::vector<std::string> foreignPresetFileNames()
{
    return { repeated ("\xc1\xa9", 40) + ".vornel", "\xc0\x80" + std::string (200, 'A') + ".vornel", "Caf\xe9 Bass.vornel", "Loud.VORNEL" };
}

/** Creates a new file with these bytes; false when it exists or cannot be written. */
inline bool writeFile (const std::string& path, const std::string& content)
{
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);

    if (fd < 0)
        return false;

    const bool written = ::write (fd, content.data(), content.size()) == (ssize_t) content.size();
    return ::close (fd) == 0 && written;
}

inline bool writeFile (const juce::File& folder, const std::string& name, const std::string& content)
{
    return writeFile (folder.getFullPathName().toStdString() + "/" + name, content);
}

/** Creates a new folder; false when it exists or cannot be made. */
inline bool makeFolder (const std::string& path)
{
    return ::mkdir (path.c_str(), 0755) == 0;
}

/** The whole of a file; none when it cannot be opened or read (a folder, say). */
inline std::optional<std::string> readFile (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK);

    if (fd < 0)
        return std::nullopt;

    std::string content;
    char buffer[4096];
    ssize_t got = 0;

    while ((got = ::read (fd, buffer, sizeof (buffer))) > 0)
        content.append (buffer, (size_t) got);

    ::close (fd);

    if (got < 0)
        return std::nullopt;

    return content;
}

/** Every entry of a folder (not recursive), raw name to content; folders hold "<folder>". */
inline std::map<std::string, std::string> contents (const juce::File& folder)
{
    std::map<std::string, std::string> entries;
    const auto path = folder.getFullPathName().toStdString();

    if (DIR* dir = ::opendir (path.c_str()))
    {
        while (const auto* entry = ::readdir (dir))
        {
            const std::string name = entry->d_name;

            if (name != "." && name != "..")
                entries[name] = readFile (path + "/" + name).value_or ("<folder>");
        }

        ::closedir (dir);
    }

    return entries;
}

/** Deletes a folder and everything in it, links not followed, whatever the names. */
inline void removeTree (const juce::File& folder)
{
    ::nftw (
        folder.getFullPathName().toRawUTF8(),
        [] (const char* path, const struct stat*, int, struct FTW*)
        {
            ::remove (path);
            return 0;
        },
        16,
        FTW_DEPTH | FTW_PHYS);
}
} // namespace rawfolder
