#include "processor/PresetFolder.h"

#include <cstring>

#if ! JUCE_WINDOWS
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#endif

bool isWellFormedUtf8 (const char* bytes, std::size_t length) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (bytes);

    for (std::size_t i = 0; i < length;)
    {
        const unsigned char lead = s[i];

        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
        std::size_t count = 0;
        unsigned char low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
            count = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            count = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            count = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (length - i < count || s[i + 1] < low || s[i + 1] > high)
            return false;

        for (std::size_t k = 2; k < count; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xbf)
                return false;

        i += count;
    }

    return true;
}

bool isRegularFile (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    struct stat info;
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#endif
}

juce::StringArray listPresetNames (const juce::File& folder)
{
    juce::StringArray names;

#if JUCE_WINDOWS
    // Names arrive as UTF-16 there, which JUCE decodes and re-encodes, so its sizes agree; and
    // names ignore case, so "Loud.VORNEL" is the file that "Loud" opens.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetExtension))
        if (isRegularFile (file))
            names.add (file.getFileNameWithoutExtension());
#else
    // Read with the system's calls, so that each name is judged by its bytes on disk before a
    // String is made of it.
    const std::unique_ptr<DIR, int (*) (DIR*)> dir (opendir (folder.getFullPathName().toRawUTF8()), closedir);

    if (dir == nullptr)
        return names;

    const auto extensionLength = std::strlen (presetExtension);

    while (const auto* entry = readdir (dir.get()))
    {
        const auto* fileName = entry->d_name;
        const auto length = std::strlen (fileName);

        // The extension exactly as loading appends it: "Loud.VORNEL" is a file "Loud" never opens.
        if (length < extensionLength || std::memcmp (fileName + length - extensionLength, presetExtension, extensionLength) != 0)
            continue;

        // Not UTF-8 (say, Latin-1 from another system): JUCE would show it as other characters and
        // could take it for another name. Left out, and left alone.
        if (! isWellFormedUtf8 (fileName, length))
            continue;

        struct stat info;

        if (fstatat (dirfd (dir.get()), fileName, &info, 0) != 0 || ! S_ISREG (info.st_mode))
            continue;

        names.add (juce::String::fromUTF8 (fileName, (int) (length - extensionLength)));
    }
#endif

    names.sort (true);
    return names;
}
