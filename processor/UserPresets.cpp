#include "processor/VornelAudioProcessor.h"

namespace
{
const char* const presetExtension = ".vornel";

/** The preset file for a name, or an empty File when the name would reach anything other than a
    file directly inside the folder (separators, "..", absolute or home-relative paths). */
juce::File getPresetFileInFolder (const juce::File& folder, const juce::String& name)
{
    const auto fileName = name + presetExtension;

    if (fileName.containsChar ('/') || fileName.containsChar (juce::File::getSeparatorChar()))
        return {};

    // Joined by hand rather than with getChildFile, which would treat a leading '~' as the home folder.
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);

    if (file.getParentDirectory() != folder || file.getFileName() != fileName)
        return {};

    return file;
}

/** The file's text as File::loadFileAsString reads it, or nothing for a file of more than
    maxStoredBytes. */
juce::String loadPresetText (const juce::File& file)
{
    constexpr auto maxBytes = VornelAudioProcessor::maxStoredBytes;

    if (file.getSize() > maxBytes)
        return {};

    juce::FileInputStream in (file);
    juce::MemoryBlock bytes;

    // Bounded as well, should the file have grown since.
    if (! in.openedOk() || in.readIntoMemoryBlock (bytes, maxBytes + 1) > (size_t) maxBytes)
        return {};

    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
}
} // namespace

juce::File VornelAudioProcessor::getPresetsFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                      .getChildFile ("Quenmark Audio")
                      .getChildFile ("Vornel")
                      .getChildFile ("Presets");

    if (! folder.exists())
        folder.createDirectory();

    return folder;
}

juce::StringArray VornelAudioProcessor::getUserPresetNames()
{
    juce::StringArray names;
    const auto folder = getPresetsFolder();

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetExtension))
        names.add (file.getFileNameWithoutExtension());

    names.sort (true);
    return names;
}

void VornelAudioProcessor::saveUserPreset (const juce::String& name)
{
    const auto cleanName = juce::File::createLegalFileName (name).trim();

    if (cleanName.isEmpty())
        return;

    const auto xml = apvts.copyState().createXml();

    if (xml == nullptr)
        return;

    // Not getChildFile: on Linux it would send a name starting with '~' outside the folder.
    const auto file = getPresetFileInFolder (getPresetsFolder(), cleanName);

    if (file != juce::File())
        xml->writeTo (file);
}

bool VornelAudioProcessor::loadUserPreset (const juce::String& name)
{
    const auto file = getPresetFileInFolder (getPresetsFolder(), name);

    if (file == juce::File())
        return false;

    // Parsed from text, so that a document type in the file cannot pull in other files.
    const auto xml = parseCheckedXml (loadPresetText (file));

    if (xml == nullptr)
        return false;

    // Same test as XmlElement::hasTagName, without its debug assertion on a case-only match.
    if (! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return false;

    auto tree = juce::ValueTree::fromXml (*xml);

    return tree.isValid() && installParameterTree (std::move (tree));
}

void VornelAudioProcessor::deleteUserPreset (const juce::String& name)
{
    const auto file = getPresetFileInFolder (getPresetsFolder(), name);

    // A folder that happens to carry the extension is not a preset.
    if (file != juce::File() && ! file.isDirectory())
        file.deleteFile();
}
