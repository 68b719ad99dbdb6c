#include "editor/VornelAudioProcessorEditor.h"

void VornelAudioProcessorEditor::rebuildPresetMenu()
{
    presetBox.clear (juce::dontSendNotification);

    const auto& factory = VornelAudioProcessor::getFactoryPresets();

    for (size_t i = 0; i < factory.size(); ++i)
        presetBox.addItem (factory[i].name, firstFactoryPresetId + (int) i);

    const auto names = processorRef.getUserPresetNames();

    if (! names.isEmpty())
    {
        presetBox.addSeparator();

        // Ids past the user range would collide with the commands: the surplus is not listed.
        const auto listed = juce::jmin (names.size(), lastUserPresetId - firstUserPresetId + 1);

        for (int i = 0; i < listed; ++i)
            presetBox.addItem (names[i], firstUserPresetId + i);
    }

    presetBox.addSeparator();
    presetBox.addItem ("Save current as...", savePresetItemId);
    presetBox.addItem ("Delete current preset", deletePresetItemId);
}

void VornelAudioProcessorEditor::presetMenuChanged()
{
    const auto id = presetBox.getSelectedId();
    const auto numFactory = (int) VornelAudioProcessor::getFactoryPresets().size();

    if (id >= firstFactoryPresetId && id < firstFactoryPresetId + numFactory)
    {
        processorRef.loadFactoryPreset (id - firstFactoryPresetId);
        currentUserPresetName = {};
    }
    else if (id >= firstUserPresetId && id <= lastUserPresetId)
    {
        const auto name = presetBox.getText();

        if (processorRef.loadUserPreset (name))
            currentUserPresetName = name;
    }
    else if (id == savePresetItemId)
    {
        showSavePresetDialog();
    }
    else if (id == deletePresetItemId)
    {
        if (currentUserPresetName.isNotEmpty())
        {
            processorRef.deleteUserPreset (currentUserPresetName);
            currentUserPresetName = {};
            rebuildPresetMenu();
        }

        presetBox.setSelectedId (0, juce::dontSendNotification);
    }
}

void VornelAudioProcessorEditor::showSavePresetDialog()
{
    auto* window = new juce::AlertWindow ("Save preset", "Name your preset:", juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", currentUserPresetName.isNotEmpty() ? currentUserPresetName : "My Preset", {}, false);
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<VornelAudioProcessorEditor> safeThis (this);

    window->enterModalState (true,
                             juce::ModalCallbackFunction::create ([safeThis, window] (int result)
                                                                  {
                                 // The plug-in window may have closed while the dialog was open.
                                 if (auto* editor = safeThis.getComponent())
                                     editor->savePresetDialogFinished (result, window->getTextEditorContents ("name")); }),
                             true);
}

void VornelAudioProcessorEditor::savePresetDialogFinished (int result, const juce::String& enteredName)
{
    if (result == 1)
    {
        const auto name = enteredName.trim();

        // A name becomes current only once its file is written.
        if (name.isNotEmpty() && processorRef.saveUserPreset (name))
        {
            currentUserPresetName = VornelAudioProcessor::cleanPresetName (name);
            rebuildPresetMenu();
            selectPresetByName (currentUserPresetName);
            return;
        }
    }

    // Cancelled, or nothing saved: back to what was current.
    selectPresetByName (currentUserPresetName);
}

void VornelAudioProcessorEditor::selectPresetByName (const juce::String& name)
{
    if (name.isNotEmpty())
    {
        for (int i = 0; i < presetBox.getNumItems(); ++i)
        {
            if (presetBox.getItemText (i) == name)
            {
                presetBox.setSelectedId (presetBox.getItemId (i), juce::dontSendNotification);
                return;
            }
        }
    }

    presetBox.setSelectedId (0, juce::dontSendNotification);
}

void VornelAudioProcessorEditor::selectSlot (bool toA)
{
    if (toA == isA)
        return;

    (isA ? slotA : slotB) = processorRef.apvts.copyState();

    const auto& target = toA ? slotA : slotB;

    if (target.isValid())
        processorRef.apvts.replaceState (target.createCopy());

    isA = toA;
    updateSlotButtons();
}

void VornelAudioProcessorEditor::updateSlotButtons()
{
    buttonA.setToggleState (isA, juce::dontSendNotification);
    buttonB.setToggleState (! isA, juce::dontSendNotification);
}
