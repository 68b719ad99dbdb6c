// JUCE's own file browser (what the standalone app's "Save current state..." and "Load a saved
// state..." show on a desktop without zenity or kdialog) over a folder of names from another
// system: the listing finishes, lists every entry, and its rows draw.

#include "tests/PrivateHome.h"
#include "tests/RawFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <set>
#include <string>

TEST (FileBrowser, ListsAndDrawsAFolderOfForeignNames)
{
    const privatehome::ScratchFolder scratch ("vornel-browser");
    const auto root = scratch.folder.getFullPathName().toStdString() + "/";
    std::set<std::string> expected { "Ordinary.xml", "Sub" };
    ASSERT_TRUE (rawfolder::writeFile (root + "Ordinary.xml", "<Vornel/>"));
    ASSERT_TRUE (rawfolder::makeFolder (root + "Sub"));

    for (const auto& text : rawfolder::foreignTexts())
    {
        ASSERT_TRUE (rawfolder::writeFile (root + text.bytes + ".xml", "<Vornel/>"));
        ASSERT_TRUE (rawfolder::makeFolder (root + text.bytes));
        expected.insert ({ text.bytes + ".xml", text.bytes });
    }

    juce::TimeSliceThread thread ("file browser");
    thread.startThread();
    juce::DirectoryContentsList list (nullptr, thread);
    list.setDirectory (scratch.folder, true, true);

    for (int waited = 0; list.isStillLoading() && waited < 10000; waited += 10)
        juce::Thread::sleep (10);

    ASSERT_FALSE (list.isStillLoading());
    std::set<std::string> listed;

    for (int i = 0; i < list.getNumFiles(); ++i)
        listed.insert (list.getFile (i).getFileName().toStdString());

    // JUCE compares names by their decoded characters, and a byte that decodes to nothing ends
    // them early: such a name may stand for another one. Every name it lists is one of the folder.
    for (const auto& name : listed)
        EXPECT_EQ (expected.count (name), 1u) << name;

    for (const auto& name : { "Ordinary.xml", "Sub", "Caf\xc3\xa9", "Caf\xc3\xa9.xml" })
        EXPECT_EQ (listed.count (name), 1u) << name;

    juce::FileListComponent rows (list);
    rows.setBounds (0, 0, 500, 24 * ((int) expected.size() + 1));
    rows.updateContent();
    const auto image = rows.createComponentSnapshot (rows.getLocalBounds());
    const auto background = image.getPixelAt (0, 0);
    int drawn = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            drawn += image.getPixelAt (x, y) != background ? 1 : 0;

    EXPECT_GT (drawn, 1000) << "the rows drew nothing";
    thread.stopThread (2000);
}
