#include "processor/PresetFolder.h"
#include "processor/VornelAudioProcessor.h"

#include <cerrno>
#include <cstring>

namespace
{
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

/** Writes every byte to a new file. write(2) may take only part of a buffer (a full disk, a file-size
    limit) without an error, and FileOutputStream only records -1: a short write is retried for the
    rest, whose failure then carries the system's reason, and the closed file's size is checked. */
juce::Result writeWhole (const juce::MemoryBlock& text, const juce::File& file)
{
    const auto size = text.getSize();

    {
        // Unbuffered, so that each write's result says what reached the file.
        juce::FileOutputStream out (file, 0);

        if (! out.openedOk())
            return juce::Result::fail ("The preset folder " + file.getParentDirectory().getFullPathName().quoted() + " cannot be written ("
                                       + out.getStatus().getErrorMessage() + ").");

        for (size_t done = 0; done < size;)
        {
            const auto before = out.getPosition();

            if (out.write (static_cast<const char*> (text.getData()) + done, size - done))
                break;

            const auto taken = out.getPosition() - before;

            if (taken <= 0)
            {
                const auto reason = out.getStatus().failed() ? " (" + out.getStatus().getErrorMessage() + ")." : "; the disk may be full.";
                return juce::Result::fail ("The file could not be written in full" + reason);
            }

            done += (size_t) taken;
        }

        out.flush(); // also syncs the file to disk on POSIX

        if (out.getStatus().failed())
            return juce::Result::fail ("The file could not be written in full (" + out.getStatus().getErrorMessage() + ").");
    }

    if (file.getSize() != (juce::int64) size)
        return juce::Result::fail ("The file could not be written in full; the disk may be full.");

    return juce::Result::ok();
}

/** Writes through a temporary file in the same folder, renamed over the old file at the end, so that
    a failed or interrupted save never leaves a half-written preset. The temporary file has a short
    name of its own: one made from the preset's name could be too long or start with '~', which
    JUCE resolves outside the folder. */
juce::Result writeReplacing (const juce::MemoryBlock& text, const juce::File& file)
{
    const auto temporary = file.getParentDirectory().getNonexistentChildFile (
        ".saving-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()),
        ".tmp",
        false);

    auto result = writeWhole (text, temporary);

    if (result.wasOk() && ! temporary.replaceFileIn (file))
        result = juce::Result::fail ("The file " + file.getFullPathName().quoted() + " could not be replaced.");

    if (result.failed())
        temporary.deleteFile();

    return result;
}

juce::File presetsFolderPath()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Quenmark Audio")
        .getChildFile ("Vornel")
        .getChildFile ("Presets");
}

/** Creates the preset folder when nothing stands in its place. */
juce::Result createFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return juce::Result::ok();

    if (folder.exists())
        return juce::Result::fail ("The preset folder " + folder.getFullPathName().quoted() + " cannot be created: a file stands in its place.");

    const auto created = folder.createDirectory();

    if (created.failed())
        return juce::Result::fail ("The preset folder " + folder.getFullPathName().quoted() + " cannot be created (" + created.getErrorMessage() + ").");

    return created;
}
} // namespace

juce::File VornelAudioProcessor::getPresetsFolder()
{
    const auto folder = presetsFolderPath();
    createFolder (folder);
    return folder;
}

juce::StringArray VornelAudioProcessor::getUserPresetNames()
{
    return listPresetNames (getPresetsFolder());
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

juce::Result VornelAudioProcessor::saveUserPreset (const juce::String& name)
{
    const auto cleanName = cleanPresetName (name);

    if (cleanName.isEmpty())
        return juce::Result::fail ("The name has no character that a file name can hold.");

    const auto xml = apvts.copyState().createXml();

    if (xml == nullptr)
        return juce::Result::fail ("The settings could not be turned into text.");

    // A restored state may have brought another root name; presets always carry ours.
    xml->setTagName (stateType);

    // The whole text first, so that what reaches the file can be checked against it.
    juce::MemoryOutputStream text;
    xml->writeTo (text);

    const auto folder = presetsFolderPath();

    if (const auto usable = createFolder (folder); usable.failed())
        return usable;

    // Not getChildFile: on Linux it would send a name starting with '~' outside the folder.
    const auto file = getPresetFileInFolder (folder, cleanName);

    if (file == juce::File())
        return juce::Result::fail ("The name cannot be used as a file name.");

    // A folder that happens to carry the extension is not a preset to replace.
    if (file.isDirectory())
        return juce::Result::fail ("A folder named \"" + file.getFileName() + "\" stands where the preset file would go.");

    return writeReplacing (text.getMemoryBlock(), file);
}

bool VornelAudioProcessor::hasUserPreset (const juce::String& name)
{
    const auto file = getPresetFileInFolder (getPresetsFolder(), name);
    return file != juce::File() && file.existsAsFile();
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

juce::Result VornelAudioProcessor::deleteUserPreset (const juce::String& name)
{
    const auto file = getPresetFileInFolder (getPresetsFolder(), name);

    // A folder that happens to carry the extension is not a preset.
    if (file == juce::File() || file.isDirectory() || file.deleteFile())
        return juce::Result::ok();

#if JUCE_WINDOWS
    const juce::String reason = ".";
#else
    // Read at once: deleteFile's last call was the failed remove().
    const juce::String reason = " (" + juce::String (std::strerror (errno)) + ").";
#endif

    return juce::Result::fail ("The file " + file.getFullPathName().quoted() + " could not be deleted" + reason);
}
