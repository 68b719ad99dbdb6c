/*
 * Checks the preset listing against a scratch folder that mixes names from another system with
 * well-formed ones, and checks the UTF-8 test the listing uses to leave names out. Every file
 * written here holds its own name as its content. Loading the file of a listed name then proves
 * that the name led back to that very file, and not to another file whose decoded name happens to
 * match. The second test walks the boundaries of UTF-8 case by case and then the shared foreign
 * texts.
 */
#include "processor/PresetFolder.h"
#include "tests/PrivateHome.h"
#include "tests/RawFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Passes the pointer together with the size, so a zero byte inside the string is still checked
// rather than ending it early.
bool isWellFormed (const std::string& bytes)
{
    return isWellFormedUtf8 (bytes.data(), bytes.size());
}
} // namespace

TEST (PresetFolderListing, ForeignNamesAreLeftOutAndEveryListedNameReachesItsFile)
{
    const privatehome::ScratchFolder scratch ("vornel-asan");
    const auto& folder = scratch.folder;
    ASSERT_TRUE (folder.isDirectory());

    for (const auto& name : rawfolder::foreignPresetFileNames())
        ASSERT_TRUE (rawfolder::writeFile (folder, name, name));

    // These cover several edges: ".vornel" has an empty stem, "take.two" keeps its inner dot, and
    // neither "notes.txt" nor "Alpha.vornel.bak" ends in the extension.
    for (const std::string name : { "zed.vornel", "Caf\xc3\xa9 Bass.vornel", "take.two.vornel", ".vornel", "notes.txt", "Alpha.vornel.bak" })
        ASSERT_TRUE (rawfolder::writeFile (folder, name, name));

    ASSERT_TRUE (folder.getChildFile ("Sub.vornel").createDirectory().wasOk());

    const auto names = listPresetNames (folder);
    // Sorted, with the empty name first. None of the foreign names appears, and "Sub.vornel" is
    // absent because it is a folder.
    EXPECT_EQ (names, juce::StringArray ("", juce::String::fromUTF8 ("Caf\xc3\xa9 Bass"), "take.two", "zed"));

    for (const auto& name : names)
    {
        // Each file holds its own file name, so a listed name that reached another file would read
        // back different text.
        const auto file = juce::File (folder.getFullPathName() + "/" + name + presetExtension);
        EXPECT_EQ (file.loadFileAsString().toStdString(), (name + presetExtension).toStdString());
    }
}

TEST (PresetFolderListing, OnlyWellFormedUtf8IsTaken)
{
    const struct
    {
        const char* what;
        std::string bytes;
        bool wellFormed;
    } cases[] = {
        { "empty", "", true },
        { "ASCII", "Bass 1", true },
        { "two bytes", "Caf\xc3\xa9", true },
        { "three bytes", "\xe2\x82\xac", true },
        { "four bytes", "\xf0\x9d\x84\x9e", true },
        { "last before the surrogates", "\xed\x9f\xbf", true },
        { "first after the surrogates", "\xee\x80\x80", true },
        { "highest code point", "\xf4\x8f\xbf\xbf", true },
        { "overlong NUL", "\xc0\x80", false },
        { "overlong two bytes", "\xc1\xa9", false },
        { "overlong three bytes", "\xe0\x9f\xbf", false },
        { "overlong four bytes", "\xf0\x8f\xbf\xbf", false },
        { "surrogate", "\xed\xa0\x80", false },
        { "past the highest code point", "\xf4\x90\x80\x80", false },
        { "lead byte F5", "\xf5\x80\x80\x80", false },
        { "lone continuation", "a\x80", false },
        { "Latin-1", "Caf\xe9 Bass", false },
        { "cut short at the end", "ab\xe2\x82", false },
        { "continuation missing", "\xe2\x28\xa1", false },
        { "byte FF", "\xff", false },
        { "zero byte", std::string ("a\0b", 3), false },
    };

    // A few cases by their labels: "\xc0\x80" is a two-byte form of NUL, so it is rejected, and
    // the zero-byte case is built with an explicit length of 3 so that the "\0" stays inside the
    // string.
    for (const auto& c : cases)
        EXPECT_EQ (isWellFormed (c.bytes), c.wellFormed) << c.what;

    for (const auto& text : rawfolder::foreignTexts())
        EXPECT_EQ (isWellFormed (text.bytes), text.wellFormed) << text.what;
}
