#include "processor/VornelAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Written on every save; restore accepts any version (or none).
constexpr int currentStateVersion = 17;

// Far beyond any real state (ours is two levels deep), far below what the recursive parser survives.
constexpr int maxNestingDepth = 256;

constexpr juce::uint32 xmlBlobMagic = 0x21324356;
constexpr int xmlBlobHeaderSize = 8;

bool startsWith (const char* text, const char* end, const char* prefix)
{
    for (; *prefix != 0; ++text, ++prefix)
        if (text >= end || *text != *prefix)
            return false;

    return true;
}

const char* skipPast (const char* text, const char* end, const char* terminator)
{
    for (; text < end; ++text)
        if (startsWith (text, end, terminator))
            return text + std::strlen (terminator);

    return end;
}

// Marks text that JUCE's parser would loop on forever or recurse through without end.
constexpr int neverParse = std::numeric_limits<int>::max();

bool isWhitespace (char c)
{
    return juce::CharacterFunctions::isWhitespace (c);
}

/** Skips white space, comments and processing instructions, as JUCE's parser does between
    pieces of markup. */
const char* skipToMarkup (const char* c, const char* end)
{
    for (;;)
    {
        while (c < end && isWhitespace (*c))
            ++c;

        if (startsWith (c, end, "<!--"))
            c = skipPast (c + 4, end, "-->");
        else if (startsWith (c, end, "<?"))
            c = skipPast (c + 2, end, "?>");
        else
            return c;
    }
}

/** Where JUCE's parser ends a document type: at the '>' that balances every '<' since its start. */
const char* endOfDocumentType (const char* c, const char* end)
{
    for (int open = 1; c < end; ++c)
    {
        if (*c == '<')
            ++open;
        else if (*c == '>' && --open == 0)
            return c + 1;
    }

    return end;
}

// The same case-insensitive comparison that JUCE applies to the declarations' words.
bool declaresEntity (const char* c, const char* end)
{
    return juce::String::fromUTF8 (c, (int) (end - c)).containsIgnoreCase ("<!entity");
}

/** An upper bound on the element nesting that JUCE's parser would build from the text, following
    the same rules for comments, processing instructions, CDATA, closing tags and quoted values;
    neverParse for the two shapes it never returns from: text after a processing instruction
    inside an element (an endless loop), and a document type that declares entities (JUCE 7's
    entity expansion can recurse into itself without end). */
int estimateNestingDepth (const char* text, const char* end)
{
    end = std::find (text, end, '\0');

    auto* c = skipToMarkup (text, end);

    if (startsWith (c, end, "<!DOCTYPE"))
    {
        const auto* declarations = c + 9;
        c = endOfDocumentType (declarations, end);

        if (declaresEntity (declarations, c))
            return neverParse;
    }

    int depth = 0, deepest = 0;

    while (c < end)
    {
        if (*c != '<')
            ++c;
        else if (startsWith (c, end, "<!--"))
            c = skipPast (c + 4, end, "-->");
        else if (startsWith (c, end, "<![CDATA["))
            c = skipPast (c + 9, end, "]]>");
        else if (startsWith (c, end, "<?"))
        {
            c = skipPast (c + 2, end, "?>");

            if (depth > 0)
            {
                c = skipToMarkup (c, end);

                if (c < end && *c != '<')
                    return neverParse;
            }
        }
        else if (startsWith (c, end, "</"))
        {
            --depth;
            c = skipPast (c + 2, end, ">");
        }
        else
        {
            deepest = std::max (deepest, ++depth);

            // Inside the tag: quotes only open after '='; any other stray '<' or quote ends the tag.
            for (++c; c < end; ++c)
            {
                if (*c == '>')
                {
                    if (c[-1] == '/')
                        --depth;

                    ++c;
                    break;
                }

                if (*c == '<' || *c == '"' || *c == '\'')
                    break;

                if (*c == '=')
                {
                    auto* q = c + 1;
                    while (q < end && isWhitespace (*q))
                        ++q;

                    if (q < end && (*q == '"' || *q == '\''))
                        c = std::find (q + 1, end, *q);
                }
            }
        }
    }

    return deepest;
}
} // namespace

/** False for text that must not reach JUCE's parser: cut off (JUCE would accept a root element
    whose start tag was cut short), nested so deeply that it could exhaust the stack, or shaped so
    that the parser would never return. Checked on the decoded text, as the parser sees it. */
bool VornelAudioProcessor::isSafeToParse (const juce::String& xmlText)
{
    const auto* text = xmlText.toRawUTF8();
    const auto* end = text + xmlText.getNumBytesAsUTF8();

    while (end > text && isWhitespace (end[-1]))
        --end;

    if (end == text || end[-1] != '>')
        return false;

    return estimateNestingDepth (text, end) <= maxNestingDepth;
}

/** Makes a restored tree the live parameter state (also used by the user presets).
    JUCE 7's replaceState resets every parameter that the tree does not name to its default; a child
    holding the current value, appended in identifier order, keeps such a parameter as it was and
    tells the host nothing. */
void VornelAudioProcessor::installParameterTree (juce::ValueTree tree)
{
    static const juce::Identifier idKey ("id"), valueKey ("value"), paramType ("PARAM");
    juce::StringArray missing;

    // A value that reads as NaN would pass the range limits and reach the audio path: treat it
    // as no value, which gives the default.
    for (auto child : tree)
        if (apvts.getParameter (child.getProperty (idKey).toString()) != nullptr && child.hasProperty (valueKey)
            && std::isnan ((float) child.getProperty (valueKey)))
            child.removeProperty (valueKey, nullptr);

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! tree.getChildWithProperty (idKey, ranged->paramID).isValid())
                missing.add (ranged->paramID);

    missing.sort (false);

    for (const auto& id : missing)
    {
        juce::ValueTree child (paramType);
        child.setProperty (idKey, id, nullptr);
        child.setProperty (valueKey, apvts.getRawParameterValue (id)->load(), nullptr);
        tree.appendChild (child, nullptr);
    }

    apvts.replaceState (tree);
}

void VornelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty ("stateVersion", currentStateVersion, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VornelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A host may hand over a null pointer with a size; JUCE's reader would dereference it.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto* bytes = static_cast<const char*> (data);

    // The text that getXmlFromBinary will parse, decoded the same way: over-long UTF-8 sequences
    // decode to markup characters, so the raw bytes cannot be checked instead.
    if (sizeInBytes > xmlBlobHeaderSize && juce::ByteOrder::littleEndianInt (bytes) == xmlBlobMagic)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (length > 0
            && ! isSafeToParse (juce::String::fromUTF8 (bytes + xmlBlobHeaderSize,
                                                        std::min (sizeInBytes - xmlBlobHeaderSize, length))))
            return;
    }

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (tree.isValid())
        installParameterTree (std::move (tree));
}
