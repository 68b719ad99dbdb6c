// JUCE's Linux font list, built at the first text drawn, walks every font folder recursively. With
// names from another system in those folders, the scan must finish, stay inside its strings, and
// load each font from its own file. The list is made once per process: ctest runs each test in a
// process of its own.

#include "tests/PrivateHome.h"
#include "tests/RawFolder.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace
{
/** A font installed with the build's packages (fonts-dejavu-core). */
constexpr const char* sourceFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string sourceFamily = "DejaVu Sans";

void replaceAll (std::string& text, const std::string& from, const std::string& to)
{
    for (auto at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size()))
        text.replace (at, from.size(), to);
}

std::string utf16be (const std::string& ascii)
{
    std::string wide;

    for (const char c : ascii)
        wide += { '\0', c };

    return wide;
}

/** The installed font with its family renamed. The new name is as long as the old one, so every
    offset in the file stays right: a font that exists only where the test puts it. */
std::string fontNamed (const std::string& family)
{
    std::ifstream in (sourceFont, std::ios::binary);
    std::string bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    replaceAll (bytes, sourceFamily, family);
    replaceAll (bytes, utf16be (sourceFamily), utf16be (family));
    return bytes;
}

/** A family name of the same length as the source's, one per place. */
std::string familyFor (const char* kind, size_t index)
{
    auto name = std::string (kind) + std::string (1, (char) ('A' + index));
    name.resize (sourceFamily.size(), '_');
    return name;
}

/** Puts a renamed font under every foreign name in the folder, as a file and inside a folder of
    that name, and returns the families they hold. */
std::vector<std::string> fillWithForeignFonts (const std::string& folder, const char* kind)
{
    std::vector<std::string> families;
    const auto texts = rawfolder::foreignTexts();

    for (size_t i = 0; i < texts.size(); ++i)
    {
        const auto& b = texts[i].bytes;
        const auto flat = familyFor (kind, 2 * i), nested = familyFor (kind, 2 * i + 1);
        EXPECT_TRUE (rawfolder::writeFile (folder + "/" + b + ".ttf", fontNamed (flat)));
        EXPECT_TRUE (rawfolder::makeFolder (folder + "/" + b));
        EXPECT_TRUE (rawfolder::writeFile (folder + "/" + b + "/" + b + ".ttf", fontNamed (nested)));
        families.insert (families.end(), { flat, nested });
    }

    return families;
}

void expectListed (const juce::StringArray& listed, const std::vector<std::string>& families)
{
    for (const auto& family : families)
        EXPECT_TRUE (listed.contains (juce::String (family))) << family << " in " << listed.joinIntoString (", ");
}
} // namespace

TEST (FontScan, ForeignNamesInTheUserFontFoldersOfAForeignHome)
{
    ASSERT_EQ (::access (sourceFont, R_OK), 0) << sourceFont;
    const privatehome::ScratchFolder scratch ("vornel-fonts");
    const auto home = scratch.folder.getFullPathName().toStdString() + "/Caf\xe9 home";

    for (const auto& folder : { home, home + "/.local", home + "/.local/share", home + "/.local/share/fonts", home + "/.fonts" })
        ASSERT_TRUE (rawfolder::makeFolder (folder)) << folder;

    auto families = fillWithForeignFonts (home + "/.local/share/fonts", "VornelData");
    const auto dotFonts = fillWithForeignFonts (home + "/.fonts", "VornelHome");
    families.insert (families.end(), dotFonts.begin(), dotFonts.end());

    const privatehome::ScopedVariable homeVariable ("HOME", home.c_str());
    const privatehome::ScopedVariable dataHome ("XDG_DATA_HOME", nullptr);
    const privatehome::ScopedVariable fontPath ("JUCE_FONT_PATH", nullptr);
    const auto listed = juce::Font::findAllTypefaceNames();
    expectListed (listed, families);
    EXPECT_TRUE (listed.contains (juce::String (sourceFamily))) << "the system's own folders were not scanned";
}

TEST (FontScan, ForeignNamesInTheFontPathFromTheEnvironmentAndAForeignWorkingFolder)
{
    ASSERT_EQ (::access (sourceFont, R_OK), 0) << sourceFont;
    const privatehome::ScratchFolder scratch ("vornel-fonts");
    const auto root = scratch.folder.getFullPathName().toStdString();
    const auto first = root + "/D\xe9j\xe0", second = root + "/\xc0\x80" + std::string (200, 'A');
    const auto working = root + "/\xf0\x80\x80\xa9 here";

    for (const auto& folder : { first, second, working })
        ASSERT_TRUE (rawfolder::makeFolder (folder)) << folder;

    auto families = fillWithForeignFonts (first, "VornelPath");
    ASSERT_TRUE (rawfolder::writeFile (second + "/Plain.ttf", fontNamed ("VornelPlain")));
    families.push_back ("VornelPlain");

    char previous[4096];
    ASSERT_NE (::getcwd (previous, sizeof (previous)), nullptr);
    ASSERT_EQ (::chdir (working.c_str()), 0);
    const privatehome::ScopedVariable fontPath ("JUCE_FONT_PATH", (first + ";" + second).c_str());
    expectListed (juce::Font::findAllTypefaceNames(), families);
    EXPECT_EQ (::chdir (previous), 0);
}
