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

// Marks text that JUCE's parser would loop on forever.
constexpr int neverParse = std::numeric_limits<int>::max();

/** An upper bound on the element nesting that JUCE's parser would build from the text, following
    the same rules for comments, processing instructions, CDATA, closing tags and quoted values;
    neverParse for a processing instruction inside an element, on which JUCE's parser hangs when
    text follows it. */
int estimateNestingDepth (const char* text, const char* end)
{
    end = std::find (text, end, '\0');

    // Entities declared in a DTD can expand to elements: count every place that could open one.
    if (std::search (text, end, "<!DOCTYPE", "<!DOCTYPE" + 9) != end)
        return (int) std::count_if (text, end, [] (char c)
                                    { return c == '<' || c == '&'; });

    int depth = 0, deepest = 0;

    for (auto* c = text; c < end;)
    {
        if (*c != '<')
            ++c;
        else if (startsWith (c, end, "<!--"))
            c = skipPast (c + 4, end, "-->");
        else if (startsWith (c, end, "<![CDATA["))
            c = skipPast (c + 9, end, "]]>");
        else if (startsWith (c, end, "<?"))
        {
            if (depth > 0)
                return neverParse;

            c = skipPast (c + 2, end, "?>");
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
                    while (q < end && juce::CharacterFunctions::isWhitespace (*q))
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

namespace vornel
{
/** False for text that must not reach JUCE's parser: cut off (JUCE would accept a root element
    whose start tag was cut short), nested so deeply that it could exhaust the stack, or shaped so
    that the parser would never return. */
bool isSafeToParse (const char* text, size_t numBytes)
{
    auto* end = std::find (text, text + numBytes, '\0');

    while (end > text && juce::CharacterFunctions::isWhitespace (end[-1]))
        --end;

    if (end == text || end[-1] != '>')
        return false;

    return estimateNestingDepth (text, end) <= maxNestingDepth;
}

/** Makes a restored tree the live parameter state (also used by the user presets).
    JUCE 7's replaceState resets every parameter that the tree does not name to its default; a child
    holding the current value, appended in identifier order, keeps such a parameter as it was and
    tells the host nothing. */
void installParameterTree (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree tree)
{
    static const juce::Identifier idKey ("id"), valueKey ("value"), paramType ("PARAM");
    juce::StringArray missing;

    // A value that reads as NaN would pass the range limits and reach the audio path: treat it
    // as no value, which gives the default.
    for (auto child : tree)
        if (apvts.getParameter (child.getProperty (idKey).toString()) != nullptr && child.hasProperty (valueKey)
            && std::isnan ((float) child.getProperty (valueKey)))
            child.removeProperty (valueKey, nullptr);

    for (auto* parameter : apvts.processor.getParameters())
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
} // namespace vornel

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

    if (sizeInBytes > xmlBlobHeaderSize && juce::ByteOrder::littleEndianInt (bytes) == xmlBlobMagic)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (length > 0
            && ! vornel::isSafeToParse (bytes + xmlBlobHeaderSize,
                                        (size_t) std::min (sizeInBytes - xmlBlobHeaderSize, length)))
            return;
    }

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (tree.isValid())
        vornel::installParameterTree (apvts, std::move (tree));
}
