#include "tests/editor/EditorTestSupport.h"

namespace
{
using Access = EditorTestAccess;

struct MenuEntry
{
    bool separator;
    int id;
    juce::String text;

    bool operator== (const MenuEntry& o) const { return separator == o.separator && id == o.id && text == o.text; }
};

std::ostream& operator<< (std::ostream& os, const MenuEntry& m)
{
    return os << (m.separator ? "----" : (juce::String (m.id) + " " + m.text).toStdString());
}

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
    return { { true, 0, {} }, { false, 9001, "Save current as..." }, { false, 9002, "Delete current preset" } };
}

void pick (juce::ComboBox& box, int id)
{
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
    Access::savePresetDialogFinished (e, result, typed);
}

using State = std::map<juce::String, float>;
} // namespace

class EditorPresets : public EditorFixture
{
protected:
    juce::File presetFile (const juce::String& name) const
    {
        return VornelAudioProcessor::getPresetsFolder().getChildFile (name + ".vornel");
    }

    State snapshot() const
    {
        State s;

        for (const auto& id : allParameterIds)
            s[id] = paramValue (id);

        return s;
    }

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

    auto expected = factoryEntries();
    ASSERT_EQ (expected.size(), 7u);
    auto commands = commandEntries();
    expected.insert (expected.end(), commands.begin(), commands.end());

    EXPECT_EQ (menuEntries (box), expected);
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getText(), "");
    EXPECT_EQ (box.getTextWhenNothingSelected(), "Presets");
}

TEST_F (EditorPresets, MenuListsUserPresetsAfterASeparator)
{
    processor->saveUserPreset ("Zulu");
    processor->saveUserPreset ("Alpha");
    const auto names = processor->getUserPresetNames();
    ASSERT_EQ (names.size(), 2);

    auto& e = openEditor();

    auto expected = factoryEntries();
    expected.push_back ({ true, 0, {} });

    for (int i = 0; i < names.size(); ++i)
        expected.push_back ({ false, 1000 + i, names[i] });

    auto commands = commandEntries();
    expected.insert (expected.end(), commands.begin(), commands.end());

    EXPECT_EQ (menuEntries (Access::presetBox (e)), expected);
}

TEST_F (EditorPresets, SurplusUserPresetsStayOutOfTheCommandIds)
{
    const auto folder = VornelAudioProcessor::getPresetsFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());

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

    pick (box, 1000);
    ASSERT_EQ (Access::currentUserPresetName (e), "Mine");

    const auto& preset = VornelAudioProcessor::getFactoryPresets()[2];
    pick (box, 3);

    EXPECT_EQ (Access::currentUserPresetName (e), "");
    EXPECT_EQ (box.getText(), preset.name);
    EXPECT_FLOAT_EQ (paramValue ("tier"), 0.0f);

    for (const auto& [id, value] : preset.values)
        EXPECT_NEAR (paramValue (id), value, 1e-4f) << id;
}

TEST_F (EditorPresets, UserLoadRemembersTheNameOnlyOnSuccess)
{
    setParam ("tier", 1.0f);
    setParam ("mass", 5.0f);
    processor->saveUserPreset ("Heavy");
    processor->saveUserPreset ("Gone");

    setParam ("tier", 2.0f);
    setParam ("mass", -1.0f);
    auto& e = openEditor();
    auto& box = Access::presetBox (e);
    const auto goneId = box.getItemId (box.getNumItems() - 4);
    const auto heavyId = box.getItemId (box.getNumItems() - 3);
    ASSERT_EQ (box.getItemText (box.indexOfItemId (goneId)), "Gone");
    ASSERT_EQ (box.getItemText (box.indexOfItemId (heavyId)), "Heavy");

    ASSERT_TRUE (presetFile ("Gone").deleteFile());
    pick (box, goneId);
    EXPECT_EQ (Access::currentUserPresetName (e), "");
    EXPECT_EQ (box.getText(), "Gone");
    EXPECT_FLOAT_EQ (paramValue ("tier"), 2.0f);
    EXPECT_FLOAT_EQ (paramValue ("mass"), -1.0f);

    pick (box, heavyId);
    EXPECT_EQ (Access::currentUserPresetName (e), "Heavy");
    EXPECT_FLOAT_EQ (paramValue ("tier"), 1.0f) << "a user preset carries the mode";
    EXPECT_FLOAT_EQ (paramValue ("mass"), 5.0f);

    // A failing load afterwards leaves the remembered name alone.
    ASSERT_TRUE (presetFile ("Heavy").deleteFile());
    pick (box, goneId);
    EXPECT_EQ (Access::currentUserPresetName (e), "Heavy");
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
    finishSaveDialog (e, 1, "   ");
    EXPECT_EQ (box.getText(), "Loaded");
    EXPECT_EQ (processor->getUserPresetNames(), juce::StringArray ("Loaded"));
}

TEST_F (EditorPresets, ANameBecomesCurrentOnlyOnceItsFileIsWritten)
{
    processor->saveUserPreset ("Loaded");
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
    finishSaveDialog (e, 1, guitars (200));
    EXPECT_TRUE (presetFile (guitars (62)).existsAsFile());
    EXPECT_EQ (Access::currentUserPresetName (e), guitars (62));
    EXPECT_EQ (box.getText(), guitars (62));
    EXPECT_GE (box.getSelectedId(), 1000);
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
    EXPECT_NEAR (paramValue ("mix"), 0.1f, 1e-6f);
}

TEST_F (EditorPresets, AnInvalidTargetSlotKeepsTheParametersButStillFlips)
{
    auto& e = openEditor();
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
