/*
 * Drives the plugin editor's preset box and its A/B slot buttons through EditorTestAccess,
 * checking the menu, loading, saving, deleting, the alert dialogs and slot switching. Helpers
 * flatten the combo box's menu into MenuEntry values and rebuild the expected one: factory presets
 * take ids from 1, user presets take 1000 to 8999, and after a separator come the commands 9001
 * (save) and 9002 (delete). Dialogs are read from the front modal component and answered through
 * exitModalState followed by a message pump, so that their callbacks run before the next check.
 * Most save tests set 9001 without notification and call savePresetDialogFinished themselves, so
 * no name dialog is ever opened.
 */
#include "tests/PrivateMount.h"
#include "tests/RawFolder.h"
#include "tests/editor/EditorTestSupport.h"

#include <functional>

namespace
{
using Access = EditorTestAccess;

// One flattened menu item. Separators carry id 0 and empty text, so any two separators compare
// equal.
struct MenuEntry
{
    bool separator;
    int id;
    juce::String text;

    bool operator== (const MenuEntry& o) const { return separator == o.separator && id == o.id && text == o.text; }
};

// Lets gtest print a failing menu readably, with each separator shown as "----".
std::ostream& operator<< (std::ostream& os, const MenuEntry& m)
{
    return os << (m.separator ? "----" : (juce::String (m.id) + " " + m.text).toStdString());
}

// Walks the root menu with searchRecursively set to true and keeps the menu's order, so the result
// can be compared entry by entry with expectedMenu.
std::vector<MenuEntry> menuEntries (juce::ComboBox& box)
{
    std::vector<MenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu(), true); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.isSeparator, item.itemID, item.isSeparator ? juce::String() : item.text });
    }

    return entries;
}

// A factory preset's id is its index plus one, because id 0 means nothing is selected: seven
// presets take ids 1 to 7.
std::vector<MenuEntry> factoryEntries()
{
    std::vector<MenuEntry> entries;
    const auto& factory = VornelAudioProcessor::getFactoryPresets();

    for (size_t i = 0; i < factory.size(); ++i)
        entries.push_back ({ false, 1 + (int) i, factory[i].name });

    return entries;
}

std::vector<MenuEntry> commandEntries()
{
    // The commands always come last, after their own separator, whether or not any user presets
    // exist.
    return { { true, 0, {} }, { false, 9001, "Save current as..." }, { false, 9002, "Delete current preset" } };
}

/** The whole menu: factory presets, the user presets (after a separator, if any), the commands. */
std::vector<MenuEntry> expectedMenu (const juce::StringArray& userNames)
{
    auto entries = factoryEntries();

    // The separator is added only when there are user names. The user entry at index i gets id
    // 1000 + i, so { "Alpha", "Zulu" } become 1000 and 1001.
    if (! userNames.isEmpty())
        entries.push_back ({ true, 0, {} });

    for (int i = 0; i < userNames.size(); ++i)
        entries.push_back ({ false, 1000 + i, userNames[i] });

    const auto commands = commandEntries();
    entries.insert (entries.end(), commands.begin(), commands.end());
    return entries;
}

void pick (juce::ComboBox& box, int id)
{
    // A synchronous notification runs the editor's change handler before pick returns, so the
    // checks that follow see its result.
    box.setSelectedId (id, juce::sendNotificationSync);
}

/** Shows "Save current as..." as picking it does, without opening the modal dialog. */
void pickSaveWithoutDialog (juce::ComboBox& box)
{
    box.setSelectedId (9001, juce::dontSendNotification);
}

/** Finishes the save dialog as if the user typed the text and pressed a button. */
void finishSaveDialog (VornelAudioProcessorEditor& e, int result, const juce::String& typed)
{
    // Result 1 stands for the confirming button and 0 for cancel, as the tests use them.
    Access::savePresetDialogFinished (e, result, typed);
}

using State = std::map<juce::String, float>;

/** The id of the user entry with this text, 0 when the menu lists none. */
int userEntryId (juce::ComboBox& box, const juce::String& name)
{
    // Only ids 1000 to 8999 are searched, so a factory entry with the same text is never returned,
    // and the first match wins.
    for (const auto& entry : menuEntries (box))
        if (entry.id >= 1000 && entry.id <= 8999 && entry.text == name)
            return entry.id;

    return 0;
}

/** What the front dialog shows: title, message and button texts in order. */
struct Dialog
{
    juce::String title, message;
    juce::StringArray buttons;

    bool operator== (const Dialog& o) const { return title == o.title && message == o.message && buttons == o.buttons; }
};

std::ostream& operator<< (std::ostream& os, const Dialog& d)
{
    return os << "[" << d.title << "] " << d.message << " {" << d.buttons.joinIntoString ("|") << "}";
}

juce::AlertWindow* frontDialog()
{
    // Index 0 is the front modal component. The cast gives null when that component is not an
    // AlertWindow, and shownDialog reports that as "(no dialog)".
    return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
}

int openDialogs()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

/** The front dialog as the user sees it; its message is only published in its description. */
Dialog shownDialog()
{
    auto* window = frontDialog();

    if (window == nullptr)
        return { "(no dialog)", {}, {} };

    // The description is the title, then ". ", then the message, and only the part after that
    // prefix is kept. Buttons are gathered in child order, which gives their left-to-right texts
    // as the expected Dialog values list them.
    Dialog d { window->getName(), window->getDescription().fromFirstOccurrenceOf (window->getName() + ". ", false, false), {} };

    for (auto* child : window->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            d.buttons.add (button->getButtonText());

    return d;
}

/** Dismisses the front dialog with a button's result, as a click would, and lets its callback run. */
void answer (int result)
{
    auto* window = frontDialog();
    ASSERT_NE (window, nullptr);
    // The modal callback receives this result through the message loop, so the pump has to run
    // before the effects of the answer can be checked.
    window->exitModalState (result);
    widgettest::pumpMessages();
}

// The three failure dialogs share a single "OK" button and differ only in their title and message.
Dialog notLoaded (const juce::String& message)
{
    return { "Preset not loaded", message, { "OK" } };
}

Dialog notSaved (const juce::String& message)
{
    return { "Preset not saved", message, { "OK" } };
}

Dialog notDeleted (const juce::String& message)
{
    return { "Preset not deleted", message, { "OK" } };
}

Dialog replaceQuestion (const juce::String& name)
{
    // The question quotes the name of the existing preset, which is the cleaned name and not the
    // typed text.
    return { "Replace preset?", "A preset named \"" + name + "\" already exists. Replace it with the current settings?", { "Replace", "Cancel" } };
}
} // namespace

class EditorPresets : public EditorFixture
{
protected:
    // The same path the editor writes to: the processor's preset folder, then the name, then
    // ".vornel".
    juce::File presetFile (const juce::String& name) const
    {
        return VornelAudioProcessor::getPresetsFolder().getChildFile (name + ".vornel");
    }

    // Maps every parameter id to its current value, so two whole states can be compared at once.
    State snapshot() const
    {
        State s;

        for (const auto& id : allParameterIds)
            s[id] = paramValue (id);

        return s;
    }

    // Treats amount as a normalised position. The round trip through convertFrom0to1 and
    // convertTo0to1 snaps it onto each parameter's own steps, so the value a test later reads back
    // matches the one stored.
    void applyVariation (float amount)
    {
        for (const auto& id : allParameterIds)
        {
            auto* p = processor->apvts.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (p->convertFrom0to1 (amount)));
        }
    }
};

TEST_F (EditorPresets, MenuWithoutUserPresets)
{
    auto& e = openEditor();
    auto& box = Access::presetBox (e);

    // Seven factory presets, so the factory ids end at 7. A box with nothing selected shows "" and
    // its placeholder "Presets".
    ASSERT_EQ (factoryEntries().size(), 7u);
    EXPECT_EQ (menuEntries (box), expectedMenu ({}));
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getText(), "");
    EXPECT_EQ (box.getTextWhenNothingSelected(), "Presets");
}

TEST_F (EditorPresets, MenuListsUserPresetsAfterASeparator)
{
    // Saved out of alphabetical order, so the menu must follow the processor's listing and not the
    // order of saving.
    processor->saveUserPreset ("Zulu");
    processor->saveUserPreset ("Alpha");
    const auto names = processor->getUserPresetNames();
    ASSERT_EQ (names.size(), 2);

    auto& e = openEditor();

    EXPECT_EQ (menuEntries (Access::presetBox (e)), expectedMenu (names));
}

TEST_F (EditorPresets, FilesNamedByOtherSystemsStayOutOfTheMenu)
{
    processor->saveUserPreset ("Zulu");
    processor->saveUserPreset ("Alpha");
    const auto folder = VornelAudioProcessor::getPresetsFolder();

    // Each foreign name gets a valid preset as its content, so it would load without error if it
    // were listed; the snapshot in before proves that loading writes nothing.
    for (const auto& name : rawfolder::foreignPresetFileNames())
        ASSERT_TRUE (rawfolder::writeFile (folder, name, rawfolder::contents (folder).at ("Alpha.vornel")));

    const auto before = rawfolder::contents (folder);
    auto& e = openEditor();
    auto& box = Access::presetBox (e);

    EXPECT_EQ (menuEntries (box), expectedMenu ({ "Alpha", "Zulu" }));

    // Each entry loads and deletes its own file.
    pick (box, 1001);
    // Id 1001 is "Zulu", because "Alpha" sorts first and takes 1000.
    EXPECT_EQ (Access::currentUserPresetName (e), "Zulu");
    EXPECT_EQ (rawfolder::contents (folder), before);
    pick (box, 9002);
    // Deleting the current preset asks nothing and shows no dialog.
    EXPECT_EQ (openDialogs(), 0);

    // Only Zulu's file goes; the foreign files and Alpha stay in place.
    auto remaining = before;
    remaining.erase ("Zulu.vornel");
    EXPECT_EQ (rawfolder::contents (folder), remaining);
    EXPECT_EQ (userEntryId (box, "Alpha"), 1000);
    EXPECT_EQ (userEntryId (box, "Zulu"), 0);
}

TEST_F (EditorPresets, ARefusedDeleteTellsWhyAndKeepsThePresetShown)
{
    processor->saveUserPreset ("Keep");
    processor->saveUserPreset ("Other");
    auto& e = openEditor();
    auto& box = Access::presetBox (e);
    pick (box, userEntryId (box, "Keep"));
    ASSERT_EQ (Access::currentUserPresetName (e), "Keep");

    const ScopedUnwritableFolder unwritable (VornelAudioProcessor::getPresetsFolder());

    // Where the folder cannot be made unwritable, the test is skipped rather than failed.
    if (! unwritable.failure().empty())
        GTEST_SKIP() << "the preset folder cannot be made unwritable here: " << unwritable.failure();

    pick (box, 9002);

    // The message quotes the preset name, the full file path and the reason the unwritable folder
    // reports.
    EXPECT_EQ (shownDialog(),
               notDeleted ("\"Keep\" was not deleted. The file \"" + presetFile ("Keep").getFullPathName()
                           + "\" could not be deleted (" + unwritable.reason() + ")."));
    EXPECT_TRUE (presetFile ("Keep").existsAsFile());
    EXPECT_EQ (Access::currentUserPresetName (e), "Keep");
    EXPECT_EQ (box.getText(), "Keep");
    EXPECT_NE (userEntryId (box, "Keep"), 0);
    answer (0);
    EXPECT_EQ (openDialogs(), 0);
    EXPECT_EQ (box.getText(), "Keep");
}

TEST_F (EditorPresets, SurplusUserPresetsStayOutOfTheCommandIds)
{
    const auto folder = VornelAudioProcessor::getPresetsFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // Five more files than the 8000 ids from 1000 to 8999 can hold; the surplus must not spill
    // into 9001 and 9002.
    constexpr int fileCount = 8005;

    for (int i = 0; i < fileCount; ++i)
        ASSERT_TRUE (folder.getChildFile (juce::String::formatted ("p%05d.vornel", i)).create().wasOk());

    auto& e = openEditor();
    auto& box = Access::presetBox (e);

    int userEntries = 0;

    for (const auto& entry : menuEntries (box))
    {
        if (entry.separator || entry.id < 1000)
            continue;

        if (entry.id <= 8999)
            ++userEntries;
        else
            EXPECT_TRUE (entry.id == 9001 || entry.id == 9002) << entry;
    }

    EXPECT_EQ (userEntries, 8000);
    // The %05d names sort in number order, so id 8999 = 1000 + 7999 is "p07999", and p08000 to
    // p08004 are left out.
    EXPECT_EQ (box.getItemText (box.indexOfItemId (8999)), "p07999");
    EXPECT_EQ (box.getItemText (box.indexOfItemId (9001)), "Save current as...");
    EXPECT_EQ (box.getItemText (box.indexOfItemId (9002)), "Delete current preset");
}

TEST_F (EditorPresets, FactoryLoadKeepsModeAndForgetsUserName)
{
    setParam ("tier", 0.0f);
    processor->saveUserPreset ("Mine");
    auto& e = openEditor();
    auto& box = Access::presetBox (e);

    // "Mine" is the only user preset, so it holds id 1000.
    pick (box, 1000);
    ASSERT_EQ (Access::currentUserPresetName (e), "Mine");

    const auto& preset = VornelAudioProcessor::getFactoryPresets()[2];
    // Id 3 is factory index 2, following the index-plus-one rule.
    pick (box, 3);

    EXPECT_EQ (Access::currentUserPresetName (e), "");
    EXPECT_EQ (box.getText(), preset.name);
    // The factory load leaves the mode parameter "tier" at the 0 it was set to before.
    EXPECT_FLOAT_EQ (paramValue ("tier"), 0.0f);

    for (const auto& [id, value] : preset.values)
        EXPECT_NEAR (paramValue (id), value, 1e-4f) << id;
}

TEST_F (EditorPresets, UserLoadRemembersTheNameOnlyOnSuccess)
{
    // "Heavy" stores tier 1 and mass 5. The live values are changed afterwards, so that a
    // successful load can be told apart.
    setParam ("tier", 1.0f);
    setParam ("mass", 5.0f);
    processor->saveUserPreset ("Heavy");
    processor->saveUserPreset ("Gone");
    processor->saveUserPreset ("Other");

    setParam ("tier", 2.0f);
    setParam ("mass", -1.0f);
    auto& e = openEditor();
    auto& box = Access::presetBox (e);
    ASSERT_NE (userEntryId (box, "Gone"), 0);

    // A file removed while the window is open: the load fails, the entry leaves the menu, the box
    // goes back to "Presets" and the user is told.
    ASSERT_TRUE (presetFile ("Gone").deleteFile());
    // The id is looked up before the pick, while the entry is still listed.
    pick (box, userEntryId (box, "Gone"));
    EXPECT_EQ (Access::currentUserPresetName (e), "");
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (userEntryId (box, "Gone"), 0);
    EXPECT_EQ (shownDialog(), notLoaded ("\"Gone\" is no longer in the preset folder."));
    EXPECT_FLOAT_EQ (paramValue ("tier"), 2.0f);
    EXPECT_FLOAT_EQ (paramValue ("mass"), -1.0f);
    answer (0);
    EXPECT_EQ (openDialogs(), 0);

    pick (box, userEntryId (box, "Heavy"));
    EXPECT_EQ (Access::currentUserPresetName (e), "Heavy");
    EXPECT_EQ (openDialogs(), 0);
    EXPECT_FLOAT_EQ (paramValue ("tier"), 1.0f) << "a user preset carries the mode";
    EXPECT_FLOAT_EQ (paramValue ("mass"), 5.0f);

    // A failing load afterwards leaves the remembered name alone, and the box shows it again.
    ASSERT_TRUE (presetFile ("Other").replaceWithText ("not a preset"));
    // "Other" now holds text that is not a preset, so the load fails while its entry stays in the
    // menu.
    pick (box, userEntryId (box, "Other"));
    EXPECT_EQ (Access::currentUserPresetName (e), "Heavy");
    EXPECT_EQ (box.getText(), "Heavy");
    EXPECT_EQ (shownDialog(), notLoaded ("\"Other\" could not be read as a preset."));
    answer (0);

    // Unless the remembered preset's file has gone as well: then nothing is current any more.
    ASSERT_TRUE (presetFile ("Heavy").deleteFile());
    // "Other" is still unreadable, and "Heavy" has lost its file as well, so the remembered name
    // is dropped.
    pick (box, userEntryId (box, "Other"));
    EXPECT_EQ (Access::currentUserPresetName (e), "");
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (userEntryId (box, "Heavy"), 0);
}

TEST_F (EditorPresets, DeleteAfterAFailedLoadRemovesOnlyThePresetTheBoxShows)
{
    const struct
    {
        // A case's first pick is "Alpha", factory id 2 or nothing at all.
        const char* before; // picked first: a user preset, a factory preset (by name) or nothing
        bool brokenIsRemoved; // or made unreadable
        const char* shown; // the box's text after the failed load
        const char* deleted; // what "Delete current preset" then removes, if anything
    } cases[] = {
        { "Alpha", false, "Alpha", "Alpha" },
        { "Alpha", true, "Alpha", "Alpha" },
        { "factory", false, "", nullptr },
        { "", true, "", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.before) + (c.brokenIsRemoved ? ", Broken removed" : ", Broken unreadable"));
        // Each case starts again from a folder that holds only Alpha and Broken.
        VornelAudioProcessor::getPresetsFolder().deleteRecursively();
        ASSERT_TRUE (processor->saveUserPreset ("Alpha"));
        ASSERT_TRUE (processor->saveUserPreset ("Broken"));
        auto& e = openEditor();
        auto& box = Access::presetBox (e);

        if (juce::String (c.before) == "factory")
            pick (box, 2);
        else if (juce::String (c.before).isNotEmpty())
            pick (box, userEntryId (box, c.before));

        // Either way, the load of "Broken" that follows fails.
        if (c.brokenIsRemoved)
            ASSERT_TRUE (presetFile ("Broken").deleteFile());
        else
            ASSERT_TRUE (presetFile ("Broken").replaceWithText ("<Vornel"));

        pick (box, userEntryId (box, "Broken"));
        EXPECT_EQ (box.getText(), c.shown);
        EXPECT_EQ (Access::currentUserPresetName (e), c.deleted != nullptr ? c.deleted : "");
        // A removed file leaves the menu, while an unreadable one stays in it.
        EXPECT_EQ (userEntryId (box, "Broken") != 0, ! c.brokenIsRemoved);
        EXPECT_EQ (shownDialog().title, "Preset not loaded");
        answer (0);

        pick (box, 9002);
        // Alpha is deleted only in the cases where it was still current after the failed load.
        EXPECT_EQ (presetFile ("Alpha").existsAsFile(), c.deleted == nullptr);
        EXPECT_EQ (presetFile ("Broken").existsAsFile(), ! c.brokenIsRemoved);
        EXPECT_EQ (box.getSelectedId(), 0);
        EXPECT_EQ (openDialogs(), 0);
    }
}

TEST_F (EditorPresets, DeleteWithAndWithoutARememberedName)
{
    processor->saveUserPreset ("Keep");
    processor->saveUserPreset ("Drop");
    auto& e = openEditor();
    auto& box = Access::presetBox (e);

    // Nothing remembered: nothing is deleted, the box goes back to "Presets".
    pick (box, 9002);
    EXPECT_TRUE (presetFile ("Keep").existsAsFile());
    EXPECT_TRUE (presetFile ("Drop").existsAsFile());
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getText(), "");

    pick (box, 1000); // "Drop" sorts first
    ASSERT_EQ (Access::currentUserPresetName (e), "Drop");
    pick (box, 9002);

    EXPECT_FALSE (presetFile ("Drop").existsAsFile());
    EXPECT_TRUE (presetFile ("Keep").existsAsFile());
    EXPECT_EQ (Access::currentUserPresetName (e), "");
    EXPECT_EQ (box.getSelectedId(), 0);

    for (const auto& entry : menuEntries (box))
        EXPECT_NE (entry.text, "Drop");

    // A second delete only resets the box.
    pick (box, 9002);
    EXPECT_TRUE (presetFile ("Keep").existsAsFile());
    EXPECT_EQ (box.getSelectedId(), 0);
}

TEST_F (EditorPresets, SaveStoresTheCleanedNameAndSelectsIt)
{
    struct Case
    {
        const char* typed;
        const char* stored;
    };

    // Spaces around the name are trimmed, and characters a file name cannot hold are dropped:
    // "Fat/Bass?" gives "FatBass".
    const Case cases[] = {
        { "  Deep Bass  ", "Deep Bass" },
        { "Fat/Bass?", "FatBass" },
        { "Tone ?", "Tone" }, // removing the ? leaves a space at the end
    };

    auto& e = openEditor();
    auto& box = Access::presetBox (e);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        pickSaveWithoutDialog (box);
        finishSaveDialog (e, 1, c.typed);

        EXPECT_TRUE (presetFile (c.stored).existsAsFile());
        EXPECT_EQ (Access::currentUserPresetName (e), c.stored);
        EXPECT_EQ (box.getText(), c.stored);
        // The selection lands on a user entry, inside the range 1000 to 8999.
        EXPECT_GE (box.getSelectedId(), 1000);
        EXPECT_LE (box.getSelectedId(), 8999);
    }
}

TEST_F (EditorPresets, SavingUnderAFactoryNameSelectsTheFactoryEntry)
{
    auto& e = openEditor();
    auto& box = Access::presetBox (e);
    const auto factoryName = VornelAudioProcessor::getFactoryPresets()[0].name;

    pickSaveWithoutDialog (box);
    finishSaveDialog (e, 1, factoryName);

    EXPECT_TRUE (presetFile (factoryName).existsAsFile());
    EXPECT_EQ (Access::currentUserPresetName (e), factoryName);
    // The box selects id 1, the factory entry with that name, even though the current preset is
    // the user file.
    EXPECT_EQ (box.getSelectedId(), 1);

    // "Delete current preset" still removes the user file.
    pick (box, 9002);
    EXPECT_FALSE (presetFile (factoryName).existsAsFile());
    EXPECT_EQ (box.getSelectedId(), 0);
}

TEST_F (EditorPresets, CancelOrEmptyNameRestoresTheBox)
{
    processor->saveUserPreset ("Loaded");
    auto& e = openEditor();
    auto& box = Access::presetBox (e);

    pickSaveWithoutDialog (box);
    EXPECT_EQ (box.getText(), "Save current as...");
    // Result 0 is cancel. With nothing remembered, the box goes back to id 0.
    finishSaveDialog (e, 0, "Ignored");
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_FALSE (presetFile ("Ignored").existsAsFile());

    pick (box, 1000);
    ASSERT_EQ (Access::currentUserPresetName (e), "Loaded");

    pickSaveWithoutDialog (box);
    finishSaveDialog (e, 0, "Ignored");
    EXPECT_EQ (box.getText(), "Loaded");
    EXPECT_EQ (box.getSelectedId(), 1000);

    pickSaveWithoutDialog (box);
    // A name that is blank after trimming is treated like cancel: no file is written and "Loaded"
    // stays shown.
    finishSaveDialog (e, 1, "   ");
    EXPECT_EQ (box.getText(), "Loaded");
    EXPECT_EQ (processor->getUserPresetNames(), juce::StringArray ("Loaded"));
}

TEST_F (EditorPresets, ANameBecomesCurrentOnlyOnceItsFileIsWritten)
{
    processor->saveUserPreset ("Loaded");
    // A folder stands where "Blocked.vornel" would go, so the save cannot write the file.
    ASSERT_TRUE (VornelAudioProcessor::getPresetsFolder().getChildFile ("Blocked.vornel").createDirectory());
    auto& e = openEditor();
    auto& box = Access::presetBox (e);

    // Nothing current: a save that writes nothing leaves the box on "Presets".
    pickSaveWithoutDialog (box);
    finishSaveDialog (e, 1, "Blocked");
    EXPECT_EQ (Access::currentUserPresetName (e), "");
    EXPECT_EQ (box.getSelectedId(), 0);

    pick (box, 1000);
    ASSERT_EQ (Access::currentUserPresetName (e), "Loaded");

    // A folder in the file's place, or a name with nothing legal in it: the loaded preset stays current.
    for (auto typed : { "Blocked", "?*" })
    {
        SCOPED_TRACE (typed);
        pickSaveWithoutDialog (box);
        finishSaveDialog (e, 1, typed);
        EXPECT_EQ (Access::currentUserPresetName (e), "Loaded");
        EXPECT_EQ (box.getText(), "Loaded");
    }

    // A name too long for a file name is saved shortened, and the shortened name becomes current.
    const auto guitars = [] (int n)
    { return juce::String::repeatedString (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb8"), n); };
    pickSaveWithoutDialog (box);
    // The guitar is 4 bytes in UTF-8, so 200 of them make 800 bytes. The stored name keeps 62,
    // since 62 × 4 + 7 for ".vornel" = 255 bytes, and a 63rd guitar would make 259.
    finishSaveDialog (e, 1, guitars (200));
    EXPECT_TRUE (presetFile (guitars (62)).existsAsFile());
    EXPECT_EQ (Access::currentUserPresetName (e), guitars (62));
    EXPECT_EQ (box.getText(), guitars (62));
    EXPECT_GE (box.getSelectedId(), 1000);
}

TEST_F (EditorPresets, AFailedSaveTellsWhyAndKeepsWhatWasCurrent)
{
    processor->saveUserPreset ("Loaded");
    const auto folder = VornelAudioProcessor::getPresetsFolder();
    auto& e = openEditor();
    auto& box = Access::presetBox (e);
    pick (box, userEntryId (box, "Loaded"));

    const struct
    {
        const char* typed;
        // The prepare steps run in order and each one changes the folder for good. The third
        // replaces the folder with a file, so it has to come after the second, which needs the
        // folder.
        std::function<void()> prepare;
        juce::String message;
    } cases[] = {
        { "???", [] {}, "\"???\" was not saved. The name has no character that a file name can hold." },
        { " Blocked ", [&]
          { ASSERT_TRUE (folder.getChildFile ("Blocked.vornel").createDirectory()); },
          "\"Blocked\" was not saved. A folder named \"Blocked.vornel\" stands where the preset file would go." },
        { "New", [&]
          {
              ASSERT_TRUE (folder.deleteRecursively());
              ASSERT_TRUE (folder.replaceWithText ("not a folder"));
          },
          "\"New\" was not saved. The preset folder \"" + folder.getFullPathName() + "\" cannot be created: a file stands in its place." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        c.prepare();
        pickSaveWithoutDialog (box);
        finishSaveDialog (e, 1, c.typed);

        EXPECT_EQ (shownDialog(), notSaved (c.message));
        EXPECT_EQ (Access::currentUserPresetName (e), "Loaded");
        EXPECT_EQ (box.getText(), "Loaded");
        answer (0);
        EXPECT_EQ (openDialogs(), 0);
    }
}

TEST_F (EditorPresets, SavingOverAnotherPresetAsksFirst)
{
    const struct
    {
        const char* existing; // already saved
        const char* current; // loaded before the save, if anything
        const char* typed;
        // Cleaning can map another spelling onto an existing name: "Verse, clean" loses its comma
        // and "a:b" loses its colon. Saving over the preset that is already current asks nothing,
        // even when it is typed as "Ver?se".
        const char* replaced; // the file the question is about; nullptr: no question
    } cases[] = {
        { "Verse clean", "", "Verse, clean", "Verse clean" },
        { "ab", "", "a:b", "ab" },
        { "Verse", "Chorus", "Verse", "Verse" },
        { "Verse", "Verse", "Verse", nullptr }, // load, tweak, save: one step
        { "Verse", "Verse", "Ver?se", nullptr },
        { "Verse", "", "Bridge", nullptr }, // a new file
    };

    // Every case runs twice, first answered with cancel (0) and then with replace (1).
    for (const int answerGiven : { 0, 1 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.typed) + (answerGiven == 1 ? ", replace" : ", cancel"));
            VornelAudioProcessor::getPresetsFolder().deleteRecursively();
            setParam ("mass", 1.0f);
            // The existing file stores mass 1, and the save is made at mass 6, so reading mass
            // back tells whether the file was overwritten.
            ASSERT_TRUE (processor->saveUserPreset (c.existing));
            ASSERT_TRUE (processor->saveUserPreset ("Chorus"));
            auto& e = openEditor();
            auto& box = Access::presetBox (e);

            if (juce::String (c.current).isNotEmpty())
                pick (box, userEntryId (box, c.current));

            setParam ("mass", 6.0f);
            pickSaveWithoutDialog (box);
            finishSaveDialog (e, 1, c.typed);

            // The same cleaning the editor applies, so the expected name follows from what was
            // typed.
            const auto stored = VornelAudioProcessor::cleanPresetName (c.typed);
            bool saved = true;

            if (c.replaced != nullptr)
            {
                EXPECT_EQ (shownDialog(), replaceQuestion (c.replaced));
                EXPECT_EQ (box.getText(), "Save current as...") << "nothing decided yet";
                answer (answerGiven);
                saved = answerGiven == 1;
            }

            EXPECT_EQ (openDialogs(), 0);
            // On cancel, the current name and the box return to whatever was loaded before the
            // save, which is "" when nothing was.
            EXPECT_EQ (Access::currentUserPresetName (e), saved ? stored : juce::String (c.current));
            EXPECT_EQ (box.getText(), saved ? stored : juce::String (c.current));

            ASSERT_TRUE (processor->loadUserPreset (stored));
            EXPECT_FLOAT_EQ (paramValue ("mass"), saved ? 6.0f : 1.0f);
        }
    }
}

TEST_F (EditorPresets, TheWholeSaveRoadThroughTheDialogs)
{
    processor->saveUserPreset ("ab");
    setParam ("mass", 6.0f);
    auto& e = openEditor();
    auto& box = Access::presetBox (e);

    // This is the real name dialog. Its text editor is found by the name "name", and answer (1)
    // confirms it.
    pick (box, 9001);
    auto* dialog = frontDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save preset");
    ASSERT_NE (dialog->getTextEditor ("name"), nullptr);
    dialog->getTextEditor ("name")->setText ("a:b");
    answer (1);

    // "a:b" is cleaned to "ab", which already exists, so the replace question follows.
    EXPECT_EQ (shownDialog(), replaceQuestion ("ab"));
    answer (1);

    EXPECT_EQ (openDialogs(), 0);
    EXPECT_EQ (Access::currentUserPresetName (e), "ab");
    EXPECT_EQ (box.getText(), "ab");
    setParam ("mass", 0.0f);
    ASSERT_TRUE (processor->loadUserPreset ("ab"));
    EXPECT_FLOAT_EQ (paramValue ("mass"), 6.0f);
}

TEST_F (EditorPresets, AnAnswerAfterTheWindowClosedIsIgnored)
{
    processor->saveUserPreset ("Taken");
    juce::MemoryBlock before;
    ASSERT_TRUE (presetFile ("Taken").loadFileAsData (before));

    auto& e = openEditor();
    setParam ("mass", 6.0f);
    pickSaveWithoutDialog (Access::presetBox (e));
    finishSaveDialog (e, 1, "Taken");
    ASSERT_EQ (shownDialog(), replaceQuestion ("Taken"));

    // The editor is destroyed while the question is still open. Answering "Replace" afterwards
    // must leave the file byte for byte as it was.
    editor.reset();
    answer (1);

    EXPECT_EQ (openDialogs(), 0);
    juce::MemoryBlock after;
    ASSERT_TRUE (presetFile ("Taken").loadFileAsData (after));
    EXPECT_EQ (after, before);
}

//==============================================================================
TEST_F (EditorPresets, OpeningCopiesTheStateIntoBothSlots)
{
    applyVariation (0.3f);
    auto& e = openEditor();

    const auto live = processor->apvts.copyState();
    ASSERT_TRUE (Access::slotA (e).isValid());
    EXPECT_TRUE (Access::slotA (e).isEquivalentTo (live));
    EXPECT_TRUE (Access::slotB (e).isEquivalentTo (live));
    // ValueTree's != compares object identity, so this checks for two separate trees whose content
    // is the same.
    EXPECT_NE (Access::slotA (e), Access::slotB (e)) << "two separate trees";
    EXPECT_TRUE (Access::isA (e));
    EXPECT_TRUE (Access::buttonA (e).getToggleState());
    EXPECT_FALSE (Access::buttonB (e).getToggleState());

    // A second window takes the state of its own opening.
    applyVariation (0.8f);
    auto& again = openEditor();
    EXPECT_TRUE (Access::slotA (again).isEquivalentTo (processor->apvts.copyState()));
    EXPECT_TRUE (Access::slotB (again).isEquivalentTo (processor->apvts.copyState()));
}

TEST_F (EditorPresets, SwitchingRoundTripsEveryParameterAndTheMode)
{
    applyVariation (0.2f);
    const auto stateA = snapshot();
    auto& e = openEditor();

    // Calls the handler directly, as a click would. The buttons do not toggle on click (see
    // ButtonTogglesFollowTheLiveSlotOnly), so nothing else changes.
    Access::buttonB (e).onClick();
    EXPECT_EQ (snapshot(), stateA) << "B starts as a copy of the opening state";

    applyVariation (0.9f);
    const auto stateB = snapshot();
    ASSERT_NE (stateA.at ("tier"), stateB.at ("tier"));

    Access::buttonA (e).onClick();
    EXPECT_EQ (snapshot(), stateA);

    Access::buttonB (e).onClick();
    EXPECT_EQ (snapshot(), stateB);

    // The slot kept a copy: changing the live settings does not alter it.
    applyVariation (0.5f);
    Access::buttonA (e).onClick();
    Access::buttonB (e).onClick();
    // Switching away from B stored the live 0.5 values into B, so returning to B brings back mass
    // at 0.5.
    EXPECT_EQ (snapshot().at ("mass"), processor->apvts.getParameter ("mass")->convertFrom0to1 (0.5f));
}

TEST_F (EditorPresets, ClickingTheLiveSlotChangesNothing)
{
    auto& e = openEditor();
    applyVariation (0.7f);
    const auto before = snapshot();
    const auto storedA = Access::slotA (e).createCopy();

    Access::buttonA (e).onClick();

    EXPECT_EQ (snapshot(), before);
    EXPECT_TRUE (Access::slotA (e).isEquivalentTo (storedA));
    EXPECT_TRUE (Access::isA (e));

    Access::buttonB (e).onClick();
    const auto storedB = Access::slotB (e).createCopy();
    applyVariation (0.1f);
    Access::buttonB (e).onClick();
    EXPECT_TRUE (Access::slotB (e).isEquivalentTo (storedB));
    // Clicking the button of the live slot leaves the values from applyVariation (0.1f) untouched.
    EXPECT_NEAR (paramValue ("mix"), 0.1f, 1e-6f);
}

TEST_F (EditorPresets, AnInvalidTargetSlotKeepsTheParametersButStillFlips)
{
    auto& e = openEditor();
    // An empty ValueTree is invalid. The switch must still store the live settings into A and flip
    // to B.
    Access::slotB (e) = juce::ValueTree();
    applyVariation (0.6f);
    const auto live = snapshot();

    Access::buttonB (e).onClick();

    EXPECT_EQ (snapshot(), live);
    EXPECT_TRUE (Access::slotA (e).isEquivalentTo (processor->apvts.copyState())) << "A stored the live settings";
    EXPECT_FALSE (Access::isA (e));
    EXPECT_TRUE (Access::buttonB (e).getToggleState());
}

TEST_F (EditorPresets, ButtonTogglesFollowTheLiveSlotOnly)
{
    auto& e = openEditor();
    auto& a = Access::buttonA (e);
    auto& b = Access::buttonB (e);

    EXPECT_FALSE (a.getClickingTogglesState());
    EXPECT_FALSE (b.getClickingTogglesState());

    const struct
    {
        juce::TextButton* clicked;
        bool expectA;
    } steps[] = { { &b, false }, { &b, false }, { &a, true }, { &a, true }, { &b, false } };

    for (const auto& step : steps)
    {
        step.clicked->onClick();
        EXPECT_EQ (Access::isA (e), step.expectA);
        EXPECT_EQ (a.getToggleState(), step.expectA);
        EXPECT_EQ (b.getToggleState(), ! step.expectA);
    }

    // Loading a preset does not touch the slots or the buttons.
    pick (Access::presetBox (e), 2);
    EXPECT_FALSE (a.getToggleState());
    EXPECT_TRUE (b.getToggleState());
}
