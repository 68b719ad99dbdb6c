/*
 * Tests the processor's presets: a fixed table of factory presets applied through host
 * notifications, and user presets kept as XML files in a per-user folder. Before each test, the
 * UserPresets fixture points the home folder at a private temporary one, so getPresetsFolder
 * resolves inside it and every file operation can be checked by listing that folder. Derived
 * fixtures add a read-only working directory, or a small tmpfs mounted over the preset folder.
 * Helpers from parameter_access set values in real units, snapshot all values and saved state, and
 * count host notifications. Each load, save or delete is judged both by what changed and by what
 * stayed the same.
 */
#include "OversizedContent.h"
#include "ParameterAccess.h"
#include "PrivateHome.h"
#include "PrivateMount.h"
#include "RawFolder.h"
#include "processor/VornelAudioProcessor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include <thread>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace parameter_access;

// The order in which every factory preset lists and applies its thirteen values. tier is absent,
// which is why a factory preset leaves the mode alone.
const char* const presetOrder[] = { "mass", "density", "sustain", "pluck", "sub", "tight", "gate", "mix", "voice", "tone", "drive", "grit", "output" };

/** Moves every parameter somewhere else, so that any value a load forgets shows. */
void scramble (VornelAudioProcessor& p, float offset)
{
    // Parameter i goes to (offset + 0.37 i) mod 1, normalised. With offset 0.3, parameter 0 lands
    // at 0.3, parameter 1 at 0.67 and parameter 2 at 0.04, so neighbouring values differ.
    auto params = p.getParameters();
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost (std::fmod (offset + 0.37f * (float) i, 1.0f));
}
} // namespace

//==============================================================================
TEST (FactoryPresets, TableHoldsSevenPresetsOfThirteenValuesInApplyOrder)
{
    // Checks the table's size, names and id order, then spot checks values by position. Indices
    // into values follow presetOrder, e.g. values[8] is voice and values[9] is tone.
    const auto& presets = VornelAudioProcessor::getFactoryPresets();
    const juce::StringArray names { "Init (Default)", "Fingered P", "J Growl", "Modern Scoop", "Metal Grind", "Sub Foundation", "Exposed Bright" };

    ASSERT_EQ (presets.size(), 7u);
    EXPECT_EQ (&presets, &VornelAudioProcessor::getFactoryPresets()); // one table, built once

    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (presets[i].name, names[(int) i]);
        ASSERT_EQ (presets[i].values.size(), std::size (presetOrder));

        for (size_t k = 0; k < presets[i].values.size(); ++k)
            EXPECT_EQ (presets[i].values[k].first, presetOrder[k]);
    }

    // Spot checks away from the defaults, in real units.
    EXPECT_EQ (presets[1].values[2].second, 0.45f); // Fingered P sustain
    EXPECT_EQ (presets[2].values[8].second, 1.0f); // J Growl voice J
    EXPECT_EQ (presets[3].values[0].second, 2.5f); // Modern Scoop mass
    EXPECT_EQ (presets[6].values[9].second, 0.8f); // Exposed Bright tone
    EXPECT_EQ (presets[6].values[1].second, 0.9f); // Exposed Bright density
}

TEST (FactoryPresets, InitHoldsTheDefaultsAndRestoresThemKeepingTheMode)
{
    // Init must equal a fresh processor's values. Applied over scrambled values with the mode set
    // to Monitor, it must restore every value except tier.
    VornelAudioProcessor fresh;
    const auto defaults = allValues (fresh);

    for (const auto& [id, value] : VornelAudioProcessor::getFactoryPresets()[0].values)
        EXPECT_EQ (value, defaults.at (id)) << id;

    VornelAudioProcessor p;
    scramble (p, 0.3f);
    setValue (p, "tier", 0.0f);
    p.loadFactoryPreset (0);

    auto expected = defaults;
    // tier stays 0 because Init holds no tier entry. The Monitor set above therefore survives the
    // load.
    expected["tier"] = 0.0f;
    EXPECT_EQ (allValues (p), expected);
}

// Out-of-range indices, including both int extremes, must neither change a value nor notify the
// host. The spy is attached after scrambling, so only the loads are counted.
TEST (FactoryPresets, InvalidIndicesChangeNothing)
{
    VornelAudioProcessor p;
    scramble (p, 0.1f);
    const auto before = allValues (p);
    HostSpy spy (p);

    for (int index : { -1, 7, 8, 100, INT_MIN, INT_MAX })
        p.loadFactoryPreset (index);

    EXPECT_EQ (allValues (p), before);
    EXPECT_TRUE (spy.changed.empty());
}

// A load must notify the host once per value, in presetOrder order, with no gesture begin or end,
// and must leave tier where it was.
TEST (FactoryPresets, LoadSetsThirteenValuesInOrderWithoutGestureAndKeepsTheMode)
{
    VornelAudioProcessor p;
    setValue (p, "tier", 1.0f);
    HostSpy spy (p);

    p.loadFactoryPreset (4); // Metal Grind

    EXPECT_EQ (spy.changedIds(), juce::StringArray (presetOrder, (int) std::size (presetOrder)));
    EXPECT_EQ (spy.gestures, 0);
    EXPECT_EQ (valueOf (p, "tier"), 1.0f);
    // Voice 2 is the third choice, Modern.
    EXPECT_EQ (valueOf (p, "voice"), 2.0f);
    EXPECT_EQ (valueOf (p, "output"), -3.0f);
    EXPECT_EQ (valueOf (p, "grit"), 0.55f);

    // A second preset over the first overwrites every value, e.g. output -3 becomes -1.
    p.loadFactoryPreset (5); // Sub Foundation
    EXPECT_EQ (valueOf (p, "mass"), 6.0f);
    EXPECT_EQ (valueOf (p, "output"), -1.0f);
}

TEST (FactoryPresets, ResultDependsOnlyOnThePreset)
{
    for (int index = 0; index < 7; ++index)
    {
        SCOPED_TRACE (index);
        // The result must not depend on what came before: loading twice into a fresh instance, and
        // once into a scrambled one, must give identical values. b's tier is set to the fresh
        // default 2 because the preset leaves tier alone, and the comparison covers every
        // parameter.
        VornelAudioProcessor a, b;
        scramble (b, 0.77f);
        setValue (b, "tier", 2.0f); // the mode is not the preset's business

        a.loadFactoryPreset (index);
        const auto once = allValues (a);
        a.loadFactoryPreset (index);
        b.loadFactoryPreset (index);

        EXPECT_EQ (allValues (a), once);
        EXPECT_EQ (allValues (b), once);

        for (const auto& [id, value] : VornelAudioProcessor::getFactoryPresets()[(size_t) index].values)
            EXPECT_EQ (once.at (id), value) << id;
    }
}

//==============================================================================
/** Points the user's home (and with it the application-data folder) at a private temporary
    folder for the test, and puts the real one back afterwards. */
class UserPresets : public ::testing::Test
{
protected:
    // PrivateHome redirects the home folder for as long as it lives. The asserts then pin the
    // preset folder to a fixed path under .config in that home, so no test touches the real user
    // folder.
    void SetUp() override
    {
        home.emplace ("vornel-home");
        tempHome = home->folder;
        ASSERT_TRUE (tempHome.isDirectory());

        folder = VornelAudioProcessor::getPresetsFolder();
        ASSERT_TRUE (folder.isAChildOf (tempHome)) << folder.getFullPathName();
        ASSERT_EQ (folder, tempHome.getChildFile (".config/Quenmark Audio/Vornel/Presets"));
    }

    // TearDown runs before the members are destroyed, so the real home is back before the
    // processor goes.
    void TearDown() override { home.reset(); }

    // Joined by hand: getChildFile would read a leading '~' as the home folder.
    juce::File presetFile (const juce::String& fileName) const { return juce::File (folder.getFullPathName() + "/" + fileName); }

    // Writes raw text straight into the preset folder, bypassing the processor, to stage files it
    // must read.
    void writePreset (const juce::String& fileName, const juce::String& text) const
    {
        ASSERT_TRUE (presetFile (fileName).replaceWithText (text));
    }

    // A flat listing of files and folders, sorted with case, so stray temporary files, subfolders
    // or extra writes all show up in comparisons.
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    // Optional so that SetUp can create it and TearDown can end it at a chosen moment.
    std::optional<privatehome::PrivateHome> home;
    juce::File tempHome, folder;
    VornelAudioProcessor processor;
};

// A full round trip. tier is changed both ways to show that a user preset, unlike a factory one,
// saves and restores the mode.
TEST_F (UserPresets, SaveListLoadDelete)
{
    setValue (processor, "mass", 5.0f);
    setValue (processor, "tier", 1.0f);
    processor.saveUserPreset ("My Preset");

    EXPECT_TRUE (presetFile ("My Preset.vornel").existsAsFile());
    EXPECT_EQ (processor.getUserPresetNames(), juce::StringArray ("My Preset"));

    setValue (processor, "mass", -1.0f);
    setValue (processor, "tier", 2.0f);
    ASSERT_TRUE (processor.loadUserPreset ("My Preset"));
    EXPECT_EQ (valueOf (processor, "mass"), 5.0f);
    EXPECT_EQ (valueOf (processor, "tier"), 1.0f); // the mode travels with a user preset

    EXPECT_TRUE (processor.deleteUserPreset ("My Preset").wasOk());
    EXPECT_FALSE (presetFile ("My Preset.vornel").exists());
    EXPECT_TRUE (processor.getUserPresetNames().isEmpty());

    // Missing files: nothing happens, and a delete is no error.
    const auto before = allValues (processor);
    // Loading a name with no file returns false and changes nothing; deleting it still reports
    // success.
    EXPECT_FALSE (processor.loadUserPreset ("My Preset"));
    EXPECT_TRUE (processor.deleteUserPreset ("My Preset").wasOk());
    EXPECT_EQ (allValues (processor), before);
}

// Names are cleaned before saving: illegal characters dropped, spaces trimmed and length cut to
// 128 characters. A leading ~ stays literal, and a name with nothing left writes nothing.
TEST_F (UserPresets, NamesAreMadeLegalAndTrimmedBeforeSaving)
{
    // 200 characters, so the cut to 128 shows.
    const juce::String letters200 = juce::String::repeatedString ("abcdefghij", 20);

    const struct
    {
        juce::String typed;
        juce::String savedAs; // empty: nothing is written
    } cases[] = {
        { "a/b:c?", "abc.vornel" },
        { "  x  ", "x.vornel" },
        { " ~home", "~home.vornel" },
        { letters200, letters200.substring (0, 128) + ".vornel" },
        { "   ", {} },
        { "\"#@,;:<>*^|?\\/", {} },
        { "", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Removing the folder each round lets the empty cases prove that the save does not even
        // create it.
        folder.deleteRecursively();
        processor.saveUserPreset (c.typed);

        if (c.savedAs.isEmpty())
            EXPECT_FALSE (folder.exists()); // not even the folder is touched
        else
            EXPECT_EQ (filesInFolder(), juce::StringArray (c.savedAs));
    }
}

// A second save under the same name overwrites: one file remains, and it holds the later tone of
// 0.9.
TEST_F (UserPresets, SavingTwiceKeepsOneFileWithTheSecondState)
{
    setValue (processor, "tone", 0.1f);
    processor.saveUserPreset ("Take");
    setValue (processor, "tone", 0.9f);
    processor.saveUserPreset ("Take");

    EXPECT_EQ (filesInFolder(), juce::StringArray ("Take.vornel"));
    setValue (processor, "tone", 0.5f);
    ASSERT_TRUE (processor.loadUserPreset ("Take"));
    EXPECT_EQ (valueOf (processor, "tone"), 0.9f);
}

// Only regular files ending in the extension count. A directory with the extension, a backup
// suffix and a subfolder's file are skipped. Names are sorted ignoring case, so Alpha, Bravo,
// charlie, delta, and an inner dot as in take.two is kept.
TEST_F (UserPresets, ListIsSortedIgnoringCaseAndHoldsOnlyPresetFiles)
{
    for (auto name : { "delta", "Alpha", "charlie", "Bravo", "take.two" })
        writePreset (juce::String (name) + ".vornel", "<Vornel/>");

    writePreset ("notes.txt", "x");
    writePreset ("old.vornel.bak", "<Vornel/>");
    ASSERT_TRUE (folder.getChildFile ("folder.vornel").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("sub").getChildFile ("inner.vornel").create());

    const juce::StringArray expected { "Alpha", "Bravo", "charlie", "delta", "take.two" };
    EXPECT_EQ (processor.getUserPresetNames(), expected);
}

// Listing creates a missing folder as a side effect.
TEST_F (UserPresets, ListingWithoutAFolderCreatesIt)
{
    folder.deleteRecursively();
    EXPECT_TRUE (processor.getUserPresetNames().isEmpty());
    EXPECT_TRUE (folder.isDirectory());
}

// The root tag is matched ignoring case. A different root, unclosed XML or plain text is refused
// without touching the values or the live tree. File names themselves match with case, so caps
// finds nothing.
TEST_F (UserPresets, RootNameIsMatchedIgnoringCase)
{
    writePreset ("Caps.vornel", "<VORNEL><PARAM id=\"mass\" value=\"4\"/></VORNEL>");
    writePreset ("Other.vornel", "<Other><PARAM id=\"mass\" value=\"7\"/></Other>");
    writePreset ("Broken.vornel", "<Vornel><PARAM id=\"mass\" value=\"7\"/>");
    writePreset ("Text.vornel", "mass = 7");

    EXPECT_TRUE (processor.loadUserPreset ("Caps"));
    EXPECT_EQ (valueOf (processor, "mass"), 4.0f);

    const auto before = allValues (processor);
    const auto tree = processor.apvts.copyState().toXmlString();

    for (auto name : { "Other", "Broken", "Text", "caps" /* file names are case-sensitive here */ })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (processor.loadUserPreset (name));
        EXPECT_EQ (allValues (processor), before);
        EXPECT_EQ (processor.apvts.copyState().toXmlString(), tree);
    }
}

// A loaded file replaces the state tree. Root attributes and unknown PARAM children are kept, an
// id with no child keeps its live value, a child without a value takes the default, and an
// out-of-range value is clamped, e.g. output 40 becomes 12.
TEST_F (UserPresets, LoadedFileReplacesTheTreeAndMissingEntriesFollowTheRules)
{
    setValue (processor, "tier", 0.0f);
    setValue (processor, "tone", 0.9f);
    setValue (processor, "mass", 6.0f);

    writePreset ("Partial.vornel", "<Vornel extra=\"kept\"><PARAM id=\"mass\"/><PARAM id=\"output\" value=\"40\"/>"
                                   "<PARAM id=\"nothing\" value=\"1\"/></Vornel>");
    ASSERT_TRUE (processor.loadUserPreset ("Partial"));

    EXPECT_EQ (valueOf (processor, "tier"), 0.0f); // no child: kept
    EXPECT_EQ (valueOf (processor, "tone"), 0.9f); // no child: kept
    EXPECT_EQ (valueOf (processor, "mass"), 2.0f); // child without value: default
    EXPECT_EQ (valueOf (processor, "output"), 12.0f); // limited to the range
    EXPECT_EQ (processor.apvts.state.getProperty ("extra").toString(), "kept");
    EXPECT_TRUE (processor.apvts.state.getChildWithProperty ("id", "nothing").isValid());
    // tier is present as a child afterwards, although the file held none.
    EXPECT_TRUE (processor.apvts.state.getChildWithProperty ("id", "tier").isValid());

    // The next file carries what the live tree now holds, in its order.
    processor.saveUserPreset ("Again");
    const auto xml = juce::parseXML (presetFile ("Again.vornel"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("extra"), "kept");
    // Child 0 is mass and child 2 is nothing, as in the loaded file, with output between them. A
    // save sorted by id would begin with density instead.
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "mass");
    EXPECT_EQ (xml->getChildElement (2)->getStringAttribute ("id"), "nothing");
}

// A fresh processor's preset has a bare root. The stateVersion attribute appears only after a host
// restore, and then travels into presets saved afterwards.
TEST_F (UserPresets, StateVersionAppearsOnlyAfterAHostRestore)
{
    processor.saveUserPreset ("Fresh");
    auto fresh = juce::parseXML (presetFile ("Fresh.vornel"));
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->getNumAttributes(), 0);

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    VornelAudioProcessor reloaded;
    reloaded.setStateInformation (blob.getData(), (int) blob.getSize());
    reloaded.saveUserPreset ("Reloaded");

    auto after = juce::parseXML (presetFile ("Reloaded.vornel"));
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->getNumAttributes(), 1);
    EXPECT_EQ (after->getStringAttribute ("stateVersion"), "17");
}

// Pins the exact bytes: an XML declaration, a blank line, a two-space indent and CRLF endings.
// Values are written as doubles, so tone's float default 0.35 appears with its float rounding.
TEST_F (UserPresets, FileTextIsIndentedXmlWithCrLf)
{
    processor.saveUserPreset ("Format");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (presetFile ("Format.vornel").loadFileAsData (bytes));
    const auto text = bytes.toString();

    const juce::String expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                  "\r\n"
                                  "<Vornel>\r\n"
                                  "  <PARAM id=\"density\" value=\"1.0\"/>\r\n"
                                  "  <PARAM id=\"drive\" value=\"0.0\"/>\r\n"
                                  "  <PARAM id=\"gate\" value=\"0.0\"/>\r\n"
                                  "  <PARAM id=\"grit\" value=\"0.0\"/>\r\n"
                                  "  <PARAM id=\"mass\" value=\"2.0\"/>\r\n"
                                  "  <PARAM id=\"mix\" value=\"1.0\"/>\r\n"
                                  "  <PARAM id=\"output\" value=\"0.0\"/>\r\n"
                                  "  <PARAM id=\"pluck\" value=\"0.5\"/>\r\n"
                                  "  <PARAM id=\"sub\" value=\"0.0\"/>\r\n"
                                  "  <PARAM id=\"sustain\" value=\"0.0\"/>\r\n"
                                  "  <PARAM id=\"tier\" value=\"2.0\"/>\r\n"
                                  "  <PARAM id=\"tight\" value=\"0.0\"/>\r\n"
                                  "  <PARAM id=\"tone\" value=\"0.3499999940395355\"/>\r\n"
                                  "  <PARAM id=\"voice\" value=\"0.0\"/>\r\n"
                                  "</Vornel>\r\n";
    EXPECT_EQ (text, expected);
}

// Names that would resolve outside the preset folder, through .., a subfolder, an absolute path or
// a leading ~, must neither load nor delete. Names that only look odd but match a listed file keep
// working.
TEST_F (UserPresets, NamesReachingOutsideTheFolderAreRefused)
{
    // A valid preset one level up, and one in a sub-folder, that a crafted name could reach.
    const auto outside = folder.getParentDirectory().getChildFile ("escape.vornel");
    ASSERT_TRUE (outside.replaceWithText ("<Vornel><PARAM id=\"mass\" value=\"7\"/></Vornel>"));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    const auto nested = folder.getChildFile ("sub").getChildFile ("inner.vornel");
    ASSERT_TRUE (nested.replaceWithText ("<Vornel><PARAM id=\"mass\" value=\"7\"/></Vornel>"));

    const auto before = allValues (processor);

    // dropLastCharacters(7) strips the seven-character extension from the outside file's full
    // path, giving an absolute name.
    for (const auto& name : { juce::String ("../escape"), juce::String ("sub/../../escape"), juce::String ("sub/inner"), juce::String ("./sub/inner"), outside.getFullPathName().dropLastCharacters (7), juce::String ("~/.config/Quenmark Audio/Vornel/escape") })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (processor.loadUserPreset (name));
        processor.deleteUserPreset (name);
    }

    EXPECT_EQ (allValues (processor), before);
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (nested.existsAsFile());

    // Names the list shows keep working, odd as they may look.
    for (auto name : { "..", "a..b", "..hidden", "~tilde", "back\\slash" })
    {
        SCOPED_TRACE (name);
        writePreset (juce::String (name) + ".vornel", "<Vornel><PARAM id=\"mass\" value=\"3\"/></Vornel>");
        ASSERT_TRUE (processor.getUserPresetNames().contains (name));
        setValue (processor, "mass", 0.0f);
        EXPECT_TRUE (processor.loadUserPreset (name));
        EXPECT_EQ (valueOf (processor, "mass"), 3.0f);
        processor.deleteUserPreset (name);
        EXPECT_FALSE (processor.getUserPresetNames().contains (name));
    }

    // A folder that carries the extension is not deleted as if it were a preset.
    ASSERT_TRUE (folder.getChildFile ("dir.vornel").createDirectory());
    // A directory carrying the extension is left in place by a delete.
    processor.deleteUserPreset ("dir");
    EXPECT_TRUE (folder.getChildFile ("dir.vornel").isDirectory());
}

// Three files the loader must refuse before applying anything: 100000 unclosed nested elements, a
// processing instruction followed by text, and an entity that refers to itself.
TEST_F (UserPresets, FilesThatWouldBreakTheParserAreRefused)
{
    juce::MemoryOutputStream deep;
    deep << "<Vornel>";
    for (int i = 0; i < 100000; ++i)
        deep << "<a>";
    writePreset ("Deep.vornel", deep.toString());
    writePreset ("Loop.vornel", "<Vornel><?pi?>x</Vornel>");
    writePreset ("Entity.vornel", "<!DOCTYPE Vornel [ a b c d e f g h i j <!ENTITY e \"<a>&e;</a>\"> ]><Vornel>&e;</Vornel>");

    const auto before = allValues (processor);
    EXPECT_FALSE (processor.loadUserPreset ("Deep"));
    EXPECT_FALSE (processor.loadUserPreset ("Loop"));
    EXPECT_FALSE (processor.loadUserPreset ("Entity"));
    EXPECT_EQ (allValues (processor), before);
}

namespace
{
/** Everything a failed load must leave alone: the values, the live tree and the saved state. */
struct Untouched
{
    // Captures the values, the tree's XML text and the getStateInformation output at construction.
    // Equality needs all three to match.
    explicit Untouched (VornelAudioProcessor& p)
        : values (allValues (p))
        , tree (p.apvts.copyState().toXmlString())
    {
        p.getStateInformation (state);
    }

    bool operator== (const Untouched& o) const { return values == o.values && tree == o.tree && state == o.state; }

    std::map<juce::String, float> values;
    juce::String tree;
    juce::MemoryBlock state;
};

// Times one load in seconds with the high-resolution millisecond counter, and hands back the
// load's result through loaded.
double secondsToLoad (VornelAudioProcessor& p, const juce::String& name, bool& loaded)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    loaded = p.loadUserPreset (name);
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

// A file's inode number, or 0 when stat fails. Two names with the same inode are one file.
ino_t inodeOf (const juce::File& file)
{
    struct stat info = {};
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}
} // namespace

// A restored state may carry a foreign root, which the live tree takes as is. Presets saved before
// and after still load in either instance, and one saved after keeps the processor's own root tag
// while carrying the foreign attributes. A file with the foreign root loads only into an instance
// whose live tree has that root. A fresh instance refuses it and keeps mass at its default of 2.
TEST_F (UserPresets, PresetsKeepLoadingAroundAStateWithAForeignRoot)
{
    const auto foreign = stateBlobOfXml ("<OtherPlugin colour=\"red\"><PARAM id=\"mass\" value=\"4.5\"/></OtherPlugin>");
    const auto restoreForeign = [&] (VornelAudioProcessor& p)
    { p.setStateInformation (foreign.getData(), (int) foreign.getSize()); };

    setValue (processor, "mass", 5.0f);
    ASSERT_TRUE (processor.saveUserPreset ("Before"));

    restoreForeign (processor);
    ASSERT_EQ (valueOf (processor, "mass"), 4.5f);
    ASSERT_EQ (processor.apvts.state.getType().toString(), "OtherPlugin"); // the state applies as it comes
    setValue (processor, "mass", 3.0f);
    ASSERT_TRUE (processor.saveUserPreset ("After"));

    const auto after = juce::parseXML (presetFile ("After.vornel"));
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->getTagName(), "Vornel");
    EXPECT_EQ (after->getStringAttribute ("colour"), "red"); // the rest of the live tree travels as before

    // What an earlier build wrote after such a restore: it loads where it used to, and only there.
    writePreset ("Earlier.vornel", "<OtherPlugin><PARAM id=\"mass\" value=\"6\"/></OtherPlugin>");

    const struct
    {
        const char* preset;
        bool inForeignInstance;
        bool loads;
        float massAfter;
    } cases[] = {
        { "Before", true, true, 5.0f },
        { "After", true, true, 3.0f },
        { "Before", false, true, 5.0f },
        { "After", false, true, 3.0f },
        { "Earlier", true, true, 6.0f },
        { "Earlier", false, false, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.preset) + (c.inForeignInstance ? " in the same instance" : " in a fresh instance"));
        VornelAudioProcessor fresh;
        // Cases that reuse processor restore the foreign state again first, so each starts from
        // the foreign root.
        auto& p = c.inForeignInstance ? processor : fresh;

        if (c.inForeignInstance)
            restoreForeign (p);

        EXPECT_EQ (p.loadUserPreset (c.preset), c.loads);
        EXPECT_EQ (valueOf (p, "mass"), c.massAfter);
    }
}

// For each oversized content, the load must finish within a second. A refused file must leave the
// values, the tree and the saved state exactly as they were, and a taken one must apply mass 7.
TEST_F (UserPresets, FilesBeyondTheSizeBoundAreRefusedWhole)
{
    for (const auto& c : oversizedContents())
    {
        SCOPED_TRACE (c.name);
        writePreset ("Big.vornel", c.text);
        // mass 1 differs from the 7 that a taken file sets, so applying it shows.
        setValue (processor, "mass", 1.0f);
        const Untouched before (processor);

        bool loaded = false;
        EXPECT_LT (secondsToLoad (processor, "Big", loaded), 1.0); // loose: refusing reads nothing
        EXPECT_EQ (loaded, c.taken);

        if (c.taken)
            EXPECT_EQ (valueOf (processor, "mass"), 7.0f);
        else
            EXPECT_TRUE (Untouched (processor) == before);
    }
}

/** Moves the process into a working directory that cannot take files, and back out afterwards. */
class UserPresetsAwayFromHome : public UserPresets
{
protected:
    // Creates a working directory under the private home, enters it and removes write permission,
    // so any file written relative to it would fail or show in its listing.
    void SetUp() override
    {
        UserPresets::SetUp();
        previous = juce::File::getCurrentWorkingDirectory();
        workingDirectory = tempHome.getChildFile ("work");
        ASSERT_TRUE (workingDirectory.createDirectory());
        ASSERT_TRUE (workingDirectory.setAsCurrentWorkingDirectory());
        ASSERT_EQ (chmod (workingDirectory.getFullPathName().toRawUTF8(), 0555), 0);
    }

    // Write permission comes back first, so the private home can be removed afterwards.
    void TearDown() override
    {
        chmod (workingDirectory.getFullPathName().toRawUTF8(), 0755);
        previous.setAsCurrentWorkingDirectory();
        UserPresets::TearDown();
    }

    juce::File previous, workingDirectory;
};

// A leading ~ must stay a literal name inside the preset folder. Long names are cut to 128
// characters and then to 248 bytes of UTF-8, so that the name plus its 7-byte extension fits in
// 255 bytes.
TEST_F (UserPresetsAwayFromHome, TildeAndOverlongNamesStayInTheFolder)
{
    const auto guitars = [] (int n)
    { return juce::String::repeatedString (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb8"), n); };
    const auto accents = [] (int n)
    { return juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), n); };
    const auto euros = [] (int n)
    { return juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe2\x82\xac"), n); };

    // 255 bytes of UTF-8 for the file name, ".vornel" included: 248 for the name.
    const struct
    {
        // Worked limits: 62 four-byte characters make exactly 248 bytes, where a 63rd would make
        // 252. 124 two-byte ones make 248, and ~ plus 82 three-byte ones make 247.
        juce::String typed, stored;
    } cases[] = {
        { "~tilde", "~tilde" },
        { "~", "~" },
        { "~/x", "~x" },
        { juce::String::repeatedString ("a", 300), juce::String::repeatedString ("a", 128) }, // 128 characters at most
        { guitars (200), guitars (62) }, // 4 bytes each
        { accents (200), accents (124) }, // 2 bytes each
        { "~" + euros (200), "~" + euros (82) }, // 3 bytes each: 247 bytes, one more would be 250
        { guitars (61) + " " + guitars (10), guitars (61) }, // the space left at the end is trimmed
    };

    // Root is not kept out of a directory by its mode: remove the directory too, which binds anyone.
    for (const bool removed : { false, true })
    {
        if (removed)
            ASSERT_EQ (rmdir (workingDirectory.getFullPathName().toRawUTF8()), 0);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.stored + (removed ? " (working directory removed)" : ""));
            EXPECT_EQ (VornelAudioProcessor::cleanPresetName (c.typed), c.stored);
            EXPECT_LE (c.stored.getNumBytesAsUTF8(), 248u);

            setValue (processor, "mass", 6.0f);
            ASSERT_TRUE (processor.saveUserPreset (c.typed));
            EXPECT_EQ (filesInFolder(), juce::StringArray (c.stored + ".vornel"));
            EXPECT_EQ (processor.getUserPresetNames(), juce::StringArray (c.stored));

            // While the directory exists, it must stay empty after each save.
            if (! removed)
                EXPECT_EQ (workingDirectory.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

            setValue (processor, "mass", 0.0f);
            EXPECT_TRUE (processor.loadUserPreset (c.stored));
            EXPECT_EQ (valueOf (processor, "mass"), 6.0f);

            // Each case deletes its file, so the next one starts from an empty folder.
            processor.deleteUserPreset (c.stored);
            EXPECT_TRUE (filesInFolder().isEmpty());
        }
    }

    // Nothing was written beside the folder either, in the home the '~' could point at.
    EXPECT_EQ (tempHome.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // .config
}

// A save must write a new file and swap it in: a hard link to the first file keeps the old bytes,
// and the new file gets another inode. When nothing can be written, the save reports failure and
// leaves whatever is there.
TEST_F (UserPresets, SavingReplacesTheOldFileWholeOrReportsFailure)
{
    setValue (processor, "tone", 0.1f);
    ASSERT_TRUE (processor.saveUserPreset ("Take"));
    const auto first = presetFile ("Take.vornel").loadFileAsString();

    // A second name for the first file's content: a save that wrote into the old file would show here.
    const auto keep = folder.getChildFile ("first.keep");
    ASSERT_EQ (link (presetFile ("Take.vornel").getFullPathName().toRawUTF8(), keep.getFullPathName().toRawUTF8()), 0);

    setValue (processor, "tone", 0.9f);
    ASSERT_TRUE (processor.saveUserPreset ("Take"));
    EXPECT_EQ (keep.loadFileAsString(), first);
    EXPECT_NE (inodeOf (presetFile ("Take.vornel")), inodeOf (keep));
    EXPECT_EQ (filesInFolder(), juce::StringArray ("Take.vornel", "first.keep")); // no temporary file left

    // Nowhere to write: a folder in place of the file, a plain file in place of the folder, no name.
    ASSERT_TRUE (folder.getChildFile ("Blocked.vornel").createDirectory());
    EXPECT_FALSE (processor.saveUserPreset ("Blocked"));
    EXPECT_TRUE (folder.getChildFile ("Blocked.vornel").isDirectory());
    EXPECT_EQ (filesInFolder(), juce::StringArray ("Blocked.vornel", "Take.vornel", "first.keep"));
    // ?* has no legal character, so the save fails without writing.
    EXPECT_FALSE (processor.saveUserPreset ("?*"));

    ASSERT_TRUE (folder.deleteRecursively());
    // A plain file now sits at the folder's own path.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    EXPECT_FALSE (processor.saveUserPreset ("Take"));
    EXPECT_TRUE (folder.existsAsFile());
}

// A FIFO, a link to /dev/zero and a link to a missing target must be neither listed nor read. A
// link to a regular preset is listed and loads.
TEST_F (UserPresets, SpecialFilesAreNeitherListedNorRead)
{
    writePreset ("Real.vornel", "<Vornel><PARAM id=\"mass\" value=\"3\"/></Vornel>");
    const auto path = [this] (const char* name)
    { return presetFile (name).getFullPathName().toStdString(); };
    ASSERT_EQ (mkfifo (path ("Pipe.vornel").c_str(), 0644), 0);
    ASSERT_EQ (symlink ("/dev/zero", path ("Zero.vornel").c_str()), 0);
    ASSERT_EQ (symlink (path ("Real.vornel").c_str(), path ("Link.vornel").c_str()), 0);
    ASSERT_EQ (symlink (path ("Gone.xml").c_str(), path ("Dangling.vornel").c_str()), 0);

    // Should a load open the pipe after all, a writer coming and going releases it: a failure, not a hang.
    juce::WaitableEvent finished;
    // Opens the pipe for writing only if five seconds pass without the finished signal, so that a
    // load blocked on it would be released and fail instead of hanging the run.
    std::thread watchdog ([&]
                          {
                              if (! finished.wait (5000))
                                  if (const auto fd = open (path ("Pipe.vornel").c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                                      close (fd); });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (processor.getUserPresetNames(), juce::StringArray ("Link", "Real"));

    const Untouched before (processor);

    for (auto name : { "Pipe", "Zero", "Dangling" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (processor.loadUserPreset (name));
        EXPECT_TRUE (Untouched (processor) == before);
    }

    EXPECT_LT ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, 1.0); // loose: nothing blocks
    finished.signal();
    watchdog.join();

    EXPECT_TRUE (processor.loadUserPreset ("Link"));
    EXPECT_EQ (valueOf (processor, "mass"), 3.0f);

    // Saving over the pipe replaces it without opening it.
    ASSERT_TRUE (processor.saveUserPreset ("Pipe"));
    EXPECT_TRUE (processor.getUserPresetNames().contains ("Pipe"));
    EXPECT_TRUE (processor.loadUserPreset ("Pipe"));
}

// Each failing save must return a message containing every given part and leave the folder listing
// unchanged. After each case, .config is removed and the folder recreated.
TEST_F (UserPresets, AFailedSaveSaysWhyInPlainWords)
{
    const auto folderPath = "\"" + folder.getFullPathName() + "\"";

    const struct
    {
        const char* what;
        std::function<void()> prepare;
        const char* name;
        // For the parent case only the start of the message is fixed, because the system's reason
        // follows in brackets.
        juce::StringArray reason; // every part must be in the message
    } cases[] = {
        { "no legal character", [] {}, "???", { "The name has no character that a file name can hold." } },
        { "a folder in the file's place", [&]
          { ASSERT_TRUE (folder.getChildFile ("Blocked.vornel").createDirectory()); },
          "Blocked",
          { "A folder named \"Blocked.vornel\" stands where the preset file would go." } },
        { "a file in the folder's place", [&]
          {
              ASSERT_TRUE (folder.deleteRecursively());
              ASSERT_TRUE (folder.replaceWithText ("not a folder"));
          },
          "Take",
          { "The preset folder " + folderPath + " cannot be created: a file stands in its place." } },
        { "a file in the way of the folder's parent", [&]
          {
              const auto parent = folder.getParentDirectory();
              ASSERT_TRUE (parent.deleteRecursively());
              ASSERT_TRUE (parent.replaceWithText ("not a folder"));
          },
          "Take",
          { "The preset folder " + folderPath + " cannot be created (" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The ASSERTs in prepare run inside a lambda, where a failure only returns from the lambda
        // and the loop goes on.
        c.prepare();
        const auto before = filesInFolder();

        const auto result = processor.saveUserPreset (c.name);

        ASSERT_TRUE (result.failed());
        for (const auto& part : c.reason)
            EXPECT_TRUE (result.getErrorMessage().contains (part)) << result.getErrorMessage();

        EXPECT_EQ (filesInFolder(), before); // nothing written, nothing left behind

        // Put the folder back for the next case.
        tempHome.getChildFile (".config").deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
    }
}

// hasUserPreset is true for any entry that is not a folder under the cleaned name, readable or
// not, since a save would replace it. A folder, a missing file, an empty name and a path through
// .. give false.
TEST_F (UserPresets, SomethingOtherThanAFolderCountsAsAPresetThatExists)
{
    writePreset ("Real.vornel", "<Vornel/>");
    writePreset ("Not XML.vornel", "plain text");
    ASSERT_TRUE (folder.getChildFile ("Dir.vornel").createDirectory());
    ASSERT_EQ (mkfifo (presetFile ("Pipe.vornel").getFullPathName().toRawUTF8(), 0644), 0);

    // True: a save under the name would replace what is there.
    const std::pair<const char*, bool> cases[] = {
        { "Real", true },
        { "Not XML", true },
        { "Pipe", true },
        { "Dir", false },
        { "Missing", false },
        { "", false },
        { "../Presets/Real", false },
    };

    for (const auto& [name, exists] : cases)
        EXPECT_EQ (processor.hasUserPreset (name), exists) << name;
}

namespace
{
/** Limits the size of the files this process writes, with SIGXFSZ ignored so that a write past the
    limit fails instead of ending the process; both are put back when destroyed. */
class ScopedFileSizeLimit
{
public:
    // Saves the current limit, ignores SIGXFSZ, then lowers only the soft limit. applied records
    // whether setrlimit succeeded.
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limited = saved;
        limited.rlim_cur = bytes;
        applied = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    // The limit is restored before the handler, so no write can exceed the limit once the signal
    // acts again.
    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool applied = false;

private:
    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
};
} // namespace

// Measures the new preset's size by saving it under another name, then saves Take under limits of
// 0, 300, size - 1 and size bytes. Every short limit must fail with the system reason and keep the
// old bytes and tone 0.1. The full size saves tone 0.9.
TEST_F (UserPresets, ACutShortSaveFailsAndKeepsTheOldPreset)
{
    setValue (processor, "tone", 0.1f);
    ASSERT_TRUE (processor.saveUserPreset ("Take"));
    juce::MemoryBlock oldBytes;
    ASSERT_TRUE (presetFile ("Take.vornel").loadFileAsData (oldBytes));

    setValue (processor, "tone", 0.9f);
    ASSERT_TRUE (processor.saveUserPreset ("Size"));
    const auto size = (rlim_t) presetFile ("Size.vornel").getSize();
    processor.deleteUserPreset ("Size");
    ASSERT_GT (size, 300u);

    const struct
    {
        rlim_t limit;
        bool saved;
    } cases[] = {
        { 0, false }, // the first write fails outright
        { 300, false }, // part of the text is taken, the rest refused
        { size - 1, false }, // all but the last byte
        { size, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((juce::int64) c.limit) + " of " + juce::String ((juce::int64) size) + " bytes");
        juce::Result result = juce::Result::ok();

        {
            // Scoped so that the limit ends before the checks read or write files.
            ScopedFileSizeLimit limit (c.limit);
            ASSERT_TRUE (limit.applied);
            result = processor.saveUserPreset ("Take");
        }

        EXPECT_EQ (result.wasOk(), c.saved) << result.getErrorMessage();
        EXPECT_EQ (filesInFolder(), juce::StringArray ("Take.vornel")); // no temporary file left

        setValue (processor, "tone", 0.5f);
        ASSERT_TRUE (processor.loadUserPreset ("Take"));
        EXPECT_EQ (valueOf (processor, "tone"), c.saved ? 0.9f : 0.1f);

        // The limit equal to the size is the last case, so nothing follows its success.
        if (c.saved)
            break;

        EXPECT_EQ (result.getErrorMessage(), "The file could not be written in full (File too large).");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (presetFile ("Take.vornel").loadFileAsData (bytes));
        EXPECT_EQ (bytes, oldBytes);
        // tone goes back to 0.9 because the load above set it to 0.1.
        setValue (processor, "tone", 0.9f);
    }
}

/** Puts a small file system of its own, a tmpfs, in place of the preset folder, where the test may
    mount one, and unmounts it afterwards. */
class UserPresetsOnASmallDisk : public UserPresets
{
protected:
    /** Empty when mounted; otherwise why not, for the test to skip on. */
    std::string mountPresetFolder (const char* options)
    {
        // Mounts a tmpfs over the preset folder. failure() is non-empty when that is not allowed,
        // and the test then skips.
        mounted.emplace (folder, ScopedPrivateMount::Tmpfs { options });
        return mounted->failure();
    }

    // Unmount before the home goes, since the mount sits inside it.
    void TearDown() override
    {
        if (mounted.has_value())
            EXPECT_TRUE (mounted->unmount()) << std::strerror (errno);

        mounted.reset();
        UserPresets::TearDown();
    }

    std::optional<ScopedPrivateMount> mounted;
};

// With 8k, the 6000-character attribute brought by the restored state makes the new file need two
// pages while only one is free. The write then runs out of space partway, and the old file must
// survive byte for byte.
TEST_F (UserPresetsOnASmallDisk, ASaveThatFillsTheDiskFailsAndKeepsTheOldPreset)
{
    if (const auto refused = mountPresetFolder ("size=8k"); ! refused.empty()) // two pages
        GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << refused;

    setValue (processor, "tone", 0.1f);
    ASSERT_TRUE (processor.saveUserPreset ("Take")); // one page
    juce::MemoryBlock oldBytes;
    ASSERT_TRUE (presetFile ("Take.vornel").loadFileAsData (oldBytes));

    // A restored state brings a long root attribute, which presets carry: the new file needs two
    // pages where one is left, so its write is cut short rather than refused.
    const auto blob = stateBlobOfXml ("<Vornel note=\"" + juce::String::repeatedString ("x", 6000) + "\"><PARAM id=\"tone\" value=\"0.9\"/></Vornel>");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_EQ (valueOf (processor, "tone"), 0.9f);

    const auto result = processor.saveUserPreset ("Take");

    ASSERT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "The file could not be written in full (No space left on device).");
    EXPECT_EQ (filesInFolder(), juce::StringArray ("Take.vornel"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (presetFile ("Take.vornel").loadFileAsData (bytes));
    EXPECT_EQ (bytes, oldBytes);
    ASSERT_TRUE (processor.loadUserPreset ("Take"));
    EXPECT_EQ (valueOf (processor, "tone"), 0.1f);
}

// The failure message must name the folder and give the system's reason for refusing the write.
TEST_F (UserPresets, AnUnwritableFolderIsNamedInTheReason)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const ScopedUnwritableFolder unwritable (folder);

    if (! unwritable.failure().empty())
        GTEST_SKIP() << "the preset folder cannot be made unwritable here: " << unwritable.failure();

    const auto result = processor.saveUserPreset ("Take");

    ASSERT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "The preset folder \"" + folder.getFullPathName() + "\" cannot be written (" + unwritable.reason() + ").");
    EXPECT_TRUE (filesInFolder().isEmpty());
}

// Duplicated attributes take their first value on load (mass 7.5, tone 0.25). Exponents beyond an
// int clamp to an end or go to zero, e.g. output 12 and gate 0. A save then writes each attribute
// once with its live value, and a load and second save give identical bytes.
TEST_F (UserPresets, RepeatedAttributesAndHugeExponentsLoadAsTheySaveAgain)
{
    writePreset ("Odd.vornel", "<Vornel colour=\"red\" colour=\"blue\">\r\n"
                               "  <PARAM id=\"mass\" value=\"7.5\" value=\"5.737\"/>\r\n"
                               "  <PARAM id=\"tone\" id=\"drive\" value=\"0.25\" value=\"0.75\"/>\r\n"
                               "  <PARAM id=\"output\" value=\"1e2147483648\" value=\"-3\"/>\r\n"
                               "  <PARAM id=\"sub\" value=\"-1e2147483648\"/>\r\n"
                               "  <PARAM id=\"gate\" value=\"5e-2147483648\"/>\r\n"
                               "</Vornel>\r\n");
    scramble (processor, 0.45f);
    ASSERT_TRUE (processor.loadUserPreset ("Odd"));

    EXPECT_EQ (valueOf (processor, "mass"), 7.5f);
    EXPECT_EQ (valueOf (processor, "tone"), 0.25f);
    EXPECT_EQ (valueOf (processor, "output"), 12.0f);
    EXPECT_EQ (valueOf (processor, "sub"), 0.0f);
    EXPECT_EQ (valueOf (processor, "gate"), 0.0f);

    // Saved, loaded and saved again: the same bytes, holding the live values.
    ASSERT_TRUE (processor.saveUserPreset ("First"));
    scramble (processor, 0.15f);
    ASSERT_TRUE (processor.loadUserPreset ("First"));
    EXPECT_EQ (valueOf (processor, "mass"), 7.5f);
    EXPECT_EQ (valueOf (processor, "output"), 12.0f);
    ASSERT_TRUE (processor.saveUserPreset ("Second"));
    EXPECT_EQ (presetFile ("Second.vornel").loadFileAsString(), presetFile ("First.vornel").loadFileAsString());

    const auto text = presetFile ("First.vornel").loadFileAsString();
    EXPECT_EQ (text.indexOf ("colour="), text.lastIndexOf ("colour="));
    // The huge exponent text is not carried through; the saved value is the clamped live one.
    EXPECT_FALSE (text.contains ("e2147483648"));

    // A knob moved afterwards is saved.
    setValue (processor, "mass", -1.5f);
    ASSERT_TRUE (processor.saveUserPreset ("Moved"));
    // A second processor loads the file, so the value must come from disk and not from live state.
    VornelAudioProcessor other;
    ASSERT_TRUE (other.loadUserPreset ("Moved"));
    EXPECT_EQ (valueOf (other, "mass"), -1.5f);
}

// Control characters, C0, DEL and C1, are removed before trimming and before the length limit. A
// name made only of them saves nothing, while a no-break space, an em dash and accents stay.
TEST_F (UserPresets, ControlCharactersAreRemovedFromNames)
{
    const struct
    {
        juce::String typed;
        juce::String cleaned;
    } cases[] = {
        { "Verse\tclean", "Verseclean" },
        { "two\nlines\r\n", "twolines" },
        { L"\u0001a\u001fb\u007f", "ab" },
        { L"c\u0080d\u0085e\u009f", "cde" },
        { " \t x \t ", "x" },
        { L"\t\u009f\n", {} },
        // Characters just outside the ranges stay.
        { L"Caf\u00e9 \u00a0~ \u2014 bass", L"Caf\u00e9 \u00a0~ \u2014 bass" },
        // Removed before the length limit, so they take no room in it.
        { juce::String::repeatedString ("a\t", 200), juce::String::repeatedString ("a", 128) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.toStdString());
        EXPECT_EQ (VornelAudioProcessor::cleanPresetName (c.typed), c.cleaned);

        folder.deleteRecursively();
        EXPECT_EQ (processor.saveUserPreset (c.typed).wasOk(), c.cleaned.isNotEmpty());
        EXPECT_EQ (processor.getUserPresetNames(), c.cleaned.isEmpty() ? juce::StringArray() : juce::StringArray (c.cleaned));
    }
}

// Saves three ordinary presets, then copies one preset's bytes under foreign file names. The list
// must hold exactly the three, each must load its own mass, and listing, loading and deleting must
// touch only the intended files.
TEST_F (UserPresets, EveryListedNameReachesItsOwnFileAndForeignNamesAreLeftAlone)
{
    // Ordinary presets, each with its own mass, beside files named by other systems.
    const std::map<std::string, float> ordinary { { "Alpha", 1.0f }, { "Caf\xc3\xa9 Bass", 2.0f }, { "take.two", 3.0f } };

    for (const auto& [name, mass] : ordinary)
    {
        setValue (processor, "mass", mass);
        ASSERT_TRUE (processor.saveUserPreset (juce::String::fromUTF8 (name.c_str())).wasOk());
    }

    setValue (processor, "mass", -2.0f);
    ASSERT_TRUE (processor.saveUserPreset ("Foreign").wasOk());
    // contents is keyed by file name, so any name the processor does not show still counts in
    // comparisons.
    const auto foreignText = rawfolder::contents (folder).at ("Foreign.vornel");
    ASSERT_TRUE (processor.deleteUserPreset ("Foreign").wasOk());

    for (const auto& name : rawfolder::foreignPresetFileNames())
        ASSERT_TRUE (rawfolder::writeFile (folder, name, foreignText));

    const auto before = rawfolder::contents (folder);
    // Seven entries: the three ordinary files plus four foreign ones.
    ASSERT_EQ (before.size(), 7u);

    juce::StringArray expected;

    for (const auto& entry : ordinary)
        expected.add (juce::String::fromUTF8 (entry.first.c_str()));

    const auto names = processor.getUserPresetNames();
    ASSERT_EQ (names, expected);

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        setValue (processor, "mass", 0.0f);
        ASSERT_TRUE (processor.loadUserPreset (name));
        EXPECT_EQ (valueOf (processor, "mass"), ordinary.at (name.toStdString()));
    }

    EXPECT_EQ (rawfolder::contents (folder), before) << "listing and loading change no file";

    // What the listing left out is reached by no name: "Loud" would look for "Loud.vornel".
    EXPECT_FALSE (processor.loadUserPreset ("Loud"));
    EXPECT_TRUE (processor.deleteUserPreset ("Loud").wasOk());
    EXPECT_EQ (rawfolder::contents (folder), before);

    auto remaining = before;

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (processor.deleteUserPreset (name).wasOk());
        remaining.erase (name.toStdString() + ".vornel");
        EXPECT_EQ (rawfolder::contents (folder), remaining) << "a delete removes its own file and no other";
    }

    EXPECT_TRUE (processor.getUserPresetNames().isEmpty());
    EXPECT_EQ (remaining.size(), rawfolder::foreignPresetFileNames().size());
}

// With the folder unwritable, the delete fails with the file's path and the system reason, and the
// preset stays listed.
TEST_F (UserPresets, ARefusedDeleteSaysWhyAndLeavesThePreset)
{
    ASSERT_TRUE (processor.saveUserPreset ("Keep").wasOk());
    const ScopedUnwritableFolder unwritable (folder);

    if (! unwritable.failure().empty())
        GTEST_SKIP() << "the preset folder cannot be made unwritable here: " << unwritable.failure();

    const auto deleted = processor.deleteUserPreset ("Keep");
    EXPECT_TRUE (deleted.failed());
    EXPECT_EQ (deleted.getErrorMessage(), "The file \"" + presetFile ("Keep.vornel").getFullPathName() + "\" could not be deleted (" + unwritable.reason() + ").");
    EXPECT_TRUE (presetFile ("Keep.vornel").existsAsFile());
    EXPECT_EQ (processor.getUserPresetNames(), juce::StringArray ("Keep"));
}
