#include "processor/VornelAudioProcessor.h"

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace
{
const char* const presetExtension = ".vornel";

// What file systems take for one name, in bytes of UTF-8 (Windows counts UTF-16 units, never more).
constexpr int maxFileNameBytes = 255;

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

/** True for a regular file or a link to one: reading a FIFO blocks, reading a device may never end. */
bool isRegularFile (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    struct stat info;
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#endif
}

/** The file's text as File::loadFileAsString reads it, or nothing for anything other than a
    regular file of at most maxStoredBytes; the file type is checked before it is opened. */
juce::String loadPresetText (const juce::File& file)
{
    constexpr auto maxBytes = VornelAudioProcessor::maxStoredBytes;

    if (! isRegularFile (file) || file.getSize() > maxBytes)
        return {};

    juce::FileInputStream in (file);
    juce::MemoryBlock bytes;

    // Bounded as well, should the file have grown since.
    if (! in.openedOk() || in.readIntoMemoryBlock (bytes, maxBytes + 1) > (size_t) maxBytes)
        return {};

    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
}

/** Writes through a temporary file in the same folder, renamed over the old file at the end, so that
    a failed or interrupted save never leaves a half-written preset. The temporary file has a short
    name of its own: one made from the preset's name could be too long or start with '~', which
    JUCE resolves outside the folder. */
bool writeReplacing (const juce::XmlElement& xml, const juce::File& file)
{
    const auto temporary = file.getParentDirectory().getNonexistentChildFile (
        ".saving-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()),
        ".tmp",
        false);
    bool written = false;

    {
        juce::FileOutputStream out (temporary);

        if (out.openedOk())
        {
            xml.writeTo (out);
            out.flush(); // also syncs the file to disk on POSIX
            written = out.getStatus().wasOk();
        }
    }

    if (written && temporary.replaceFileIn (file))
        return true;

    temporary.deleteFile();
    return false;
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
        if (isRegularFile (file))
            names.add (file.getFileNameWithoutExtension());

    names.sort (true);
    return names;
}

juce::String VornelAudioProcessor::cleanPresetName (const juce::String& name)
{
    // Tab, line breaks, DEL and the C1 controls pass createLegalFileName but break the menu's
    // lines and the dialogs: removed like the characters it removes, before its length limit.
    static const auto controlCharacters = []
    {
        juce::String characters;

        for (juce::juce_wchar c = 1; c < 0xa0; ++c)
            if (c < 0x20 || c >= 0x7f)
                characters += juce::String::charToString (c);

        return characters;
    }();

    auto cleanName = juce::File::createLegalFileName (name.removeCharacters (controlCharacters)).trim();

    // Shortened by whole characters (code points) until the file name fits.
    const auto maxNameBytes = maxFileNameBytes - std::strlen (presetExtension);

    while (cleanName.getNumBytesAsUTF8() > maxNameBytes)
        cleanName = cleanName.dropLastCharacters (1).trimEnd();

    return cleanName;
}

bool VornelAudioProcessor::saveUserPreset (const juce::String& name)
{
    const auto cleanName = cleanPresetName (name);

    if (cleanName.isEmpty())
        return false;

    const auto xml = apvts.copyState().createXml();

    if (xml == nullptr)
        return false;

    // A restored state may have brought another root name; presets always carry ours.
    xml->setTagName (stateType);

    // Not getChildFile: on Linux it would send a name starting with '~' outside the folder.
    const auto file = getPresetFileInFolder (getPresetsFolder(), cleanName);

    // A folder that happens to carry the extension is not a preset to replace.
    return file != juce::File() && ! file.isDirectory() && writeReplacing (*xml, file);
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

    // Ours, or the root name of a restored state, which presets saved after it used to carry. Same
    // test as XmlElement::hasTagName, without its debug assertion on a case-only match.
    const auto& root = xml->getTagName();

    if (! root.equalsIgnoreCase (stateType) && ! root.equalsIgnoreCase (apvts.state.getType().toString()))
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
