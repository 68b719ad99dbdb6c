// Bytes from the system that are not UTF-8 (file and folder names, settings, environment
// variables) through JUCE's String and File, with juce_core built under AddressSanitizer: every
// string stays inside its buffer and keeps exactly the bytes it was given, so valid UTF-8 is
// unchanged and any other name still reaches its own file.

#include "tests/PrivateHome.h"
#include "tests/RawFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
std::string raw (const juce::String& text)
{
    return text.toRawUTF8();
}

juce::String fromRaw (const std::string& bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes.c_str()));
}
} // namespace

TEST (JuceStrings, ForeignBytesStayInsideTheirStringsAndKeepTheirBytes)
{
    for (const auto& [what, b, wellFormed] : rawfolder::foreignTexts())
    {
        SCOPED_TRACE (what);
        const auto s = fromRaw (b);

        // Made from the bytes, whichever way.
        EXPECT_EQ (raw (s), b);
        EXPECT_EQ (raw (juce::String::fromUTF8 (b.c_str())), b);
        EXPECT_EQ (raw (juce::String::fromUTF8 (b.data(), (int) b.size())), b);
        EXPECT_EQ (raw (juce::String (juce::StringRef (b.c_str()))), b);

        // Joined.
        EXPECT_EQ (raw ("/x/" + s + "/y"), "/x/" + b + "/y");
        juce::String joined ("p");
        joined += b.c_str();
        joined << s;
        EXPECT_EQ (raw (joined), "p" + b + b);

        // Cut: every piece stays inside the text, and the two sides of any cut make it again.
        for (int i = 0; i <= s.length() + 1; ++i)
        {
            EXPECT_EQ (raw (s.substring (0, i)) + raw (s.substring (i)), b) << "cut at " << i;

            for (int j = i; j <= s.length() + 1; ++j)
                (void) s.substring (i, j);
        }

        // Rewritten character by character: JUCE decodes and re-encodes, so only valid UTF-8
        // keeps its bytes, but nothing leaves the strings.
        const auto rewritten = s.dropLastCharacters (0);
        (void) s.toUpperCase();
        (void) s.toLowerCase();
        (void) s.trim();
        (void) s.paddedLeft ('x', 300);

        // A line of ~/.config/user-dirs.dirs, read the way JUCE resolves it.
        const auto line = "XDG_CONFIG_HOME=\"$HOME/" + s + "\"";
        EXPECT_EQ (raw (line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted()), "$HOME/" + b);
        const auto resolved = line.replace ("$HOME", "/home/u").fromFirstOccurrenceOf ("=", false, false).trim().unquoted();

        if (wellFormed)
        {
            EXPECT_EQ (raw (rewritten), b);
            EXPECT_EQ (raw (resolved), "/home/u/" + b);
        }

        // A path of a font, a preset or a folder.
        const juce::File font ("/tmp/fonts/" + s + ".ttf");
        EXPECT_EQ (raw (font.getFileName()), b + ".ttf");
        EXPECT_EQ (raw (font.getFileNameWithoutExtension()), b);
        EXPECT_EQ (font.getFileExtension(), ".ttf");
        EXPECT_TRUE (font.hasFileExtension ("pfb;ttf"));
        EXPECT_EQ (font.getParentDirectory().getFullPathName(), "/tmp/fonts");

        const juce::File folder ("/tmp/" + s);
        EXPECT_EQ (raw (folder.getFileName()), b);
        EXPECT_EQ (raw (folder.getChildFile ("a.ttf").getFullPathName()), "/tmp/" + b + "/a.ttf");
        EXPECT_EQ (raw (folder.getChildFile ("a.ttf").getParentDirectory().getFullPathName()), "/tmp/" + b);

        // From the environment.
        const privatehome::ScopedVariable home ("HOME", ("/tmp/" + b).c_str());
        EXPECT_EQ (raw (juce::SystemStats::getEnvironmentVariable ("HOME", {})), "/tmp/" + b);
        EXPECT_EQ (raw (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName()), "/tmp/" + b);
    }
}

TEST (JuceStrings, WellFormedTextIsUnchanged)
{
    const std::string cafe = "Caf\xc3\xa9";
    const auto s = fromRaw (cafe);

    EXPECT_EQ (s.length(), 4);
    EXPECT_EQ (s[3], (juce::juce_wchar) 0xe9);
    EXPECT_EQ (raw (s.substring (3)), "\xc3\xa9");
    EXPECT_EQ (raw (s.getLastCharacters (1)), "\xc3\xa9");
    EXPECT_EQ (s, juce::String (L"Caf\u00e9"));
    EXPECT_EQ (raw (fromRaw ("\xf0\x9d\x84\x9e!").substring (1)), "!");
}

TEST (JuceStrings, TheDirectoryIteratorListsEveryNameAndEachReachesItsOwnFile)
{
    const privatehome::ScratchFolder scratch ("vornel-asan");
    const auto root = raw (scratch.folder.getFullPathName()) + "/";
    std::map<std::string, std::string> expected; // relative path to content; folders hold ""

    for (const auto& text : rawfolder::foreignTexts())
    {
        const auto& b = text.bytes;
        ASSERT_TRUE (rawfolder::writeFile (scratch.folder, b + ".ttf", "file " + b));
        ASSERT_TRUE (rawfolder::makeFolder (root + b));
        ASSERT_TRUE (rawfolder::writeFile (root + b + "/inner", "inner " + b));
        expected[b + ".ttf"] = "file " + b;
        expected[b] = "";
        expected[b + "/inner"] = "inner " + b;
    }

    std::map<std::string, std::string> found;

    for (const auto& entry : juce::RangedDirectoryIterator (scratch.folder, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto path = raw (entry.getFile().getFullPathName());
        ASSERT_EQ (path.rfind (root, 0), 0u) << path;

        juce::MemoryBlock content;

        if (! entry.isDirectory())
            EXPECT_TRUE (entry.getFile().loadFileAsData (content)) << path;

        found[path.substr (root.size())] = std::string (static_cast<const char*> (content.getData()), content.getSize());
    }

    EXPECT_EQ (found, expected);
    EXPECT_EQ (scratch.folder.findChildFiles (juce::File::findFiles, false, "*.ttf").size(), (int) rawfolder::foreignTexts().size());
}
