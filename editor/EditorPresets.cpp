#include "editor/VornelAudioProcessorEditor.h"

namespace
{
/** Tells the user what went wrong. No associated component: like the save dialog, it is a window
    of its own and may outlive the editor. */
void showProblem (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}
} // namespace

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
        else
            userPresetLoadFailed (name);
    }
    else if (id == savePresetItemId)
    {
        showSavePresetDialog();
    }
    else if (id == deletePresetItemId)
    {
        if (currentUserPresetName.isNotEmpty())
        {
            const auto deleted = processorRef.deleteUserPreset (currentUserPresetName);

            if (deleted.failed())
            {
                // The file is still there: it stays listed, current and shown.
                selectPresetByName (currentUserPresetName);
                showProblem ("Preset not deleted", currentUserPresetName.quoted() + " was not deleted. " + deleted.getErrorMessage());
                return;
            }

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

void VornelAudioProcessorEditor::userPresetLoadFailed (const juce::String& name)
{
    // The box must show what "Delete current preset" would remove, and a vanished file leaves the list.
    rebuildPresetMenu();

    // Gone as well: forgotten, so that a delete cannot reach a file of that name made later.
    if (! isListedUserPreset (currentUserPresetName))
        currentUserPresetName = {};

    selectPresetByName (currentUserPresetName);
    showProblem ("Preset not loaded",
                 name.quoted() + (isListedUserPreset (name) ? " could not be read as a preset." : " is no longer in the preset folder."));
}

bool VornelAudioProcessorEditor::isListedUserPreset (const juce::String& name) const
{
    for (int i = 0; i < presetBox.getNumItems(); ++i)
    {
        const auto id = presetBox.getItemId (i);

        if (id >= firstUserPresetId && id <= lastUserPresetId && presetBox.getItemText (i) == name)
            return true;
    }

    return false;
}

void VornelAudioProcessorEditor::savePresetDialogFinished (int result, const juce::String& enteredName)
{
    const auto name = enteredName.trim();

    if (result != 1 || name.isEmpty())
    {
        // Cancelled: back to what was current.
        selectPresetByName (currentUserPresetName);
        return;
    }

    // Cleaning can turn the name into another preset's ("a:b" is "ab"): that one is not replaced
    // unasked. Saving over the current preset stays one step.
    const auto cleanName = VornelAudioProcessor::cleanPresetName (name);

    if (cleanName != currentUserPresetName && processorRef.hasUserPreset (cleanName))
        askToReplacePreset (name, cleanName);
    else
        saveUserPreset (name);
}

void VornelAudioProcessorEditor::askToReplacePreset (const juce::String& name, const juce::String& cleanName)
{
    juce::Component::SafePointer<VornelAudioProcessorEditor> safeThis (this);

    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                      .withTitle ("Replace preset?")
                                      .withMessage ("A preset named " + cleanName.quoted() + " already exists. Replace it with the current settings?")
                                      .withButton ("Replace")
                                      .withButton ("Cancel"),
                                  [safeThis, name] (int result)
                                  {
                                      // The plug-in window may have closed while the question was open.
                                      if (auto* editor = safeThis.getComponent())
                                      {
                                          // With two buttons, the first answers 1.
                                          if (result == 1)
                                              editor->saveUserPreset (name);
                                          else
                                              editor->selectPresetByName (editor->currentUserPresetName);
                                      }
                                  });
}

void VornelAudioProcessorEditor::saveUserPreset (const juce::String& name)
{
    const auto saved = processorRef.saveUserPreset (name);

    if (saved.failed())
    {
        // Nothing was kept: back to what was current, and say why.
        selectPresetByName (currentUserPresetName);
        showProblem ("Preset not saved", name.quoted() + " was not saved. " + saved.getErrorMessage());
        return;
    }

    currentUserPresetName = VornelAudioProcessor::cleanPresetName (name);
    rebuildPresetMenu();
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
