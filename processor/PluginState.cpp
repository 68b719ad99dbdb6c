#include "processor/VornelAudioProcessor.h"

#include "processor/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace
{
// Written on every save; restore accepts any version (or none).
constexpr int currentStateVersion = 17;
const char* const stateVersionKey = "stateVersion";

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

// Marks text that is not in the form counted.
constexpr int neverParse = std::numeric_limits<int>::max();

// Only these count as white space here; JUCE's parser may take further characters for it.
bool isSpace (char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/** Skips white space, comments and processing instructions, as JUCE's parser does before the
    root element. */
const char* skipToMarkup (const char* c, const char* end)
{
    for (;;)
    {
        while (c < end && isSpace (*c))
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

/** Where the root element can start: after the declaration, comments and document type. */
const char* endOfProlog (const char* text, const char* end)
{
    auto* c = skipToMarkup (text, end);

    if (startsWith (c, end, "<!DOCTYPE"))
        c = skipToMarkup (endOfDocumentType (c + 9, end), end);

    return c;
}

bool isNameChar (char c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.'
           || (unsigned char) c >= 0x80;
}

/** Past a character or entity reference that JUCE's parser reads to its ';' exactly; nullptr
    for any other use of '&', which the parser may read past markup. */
const char* skipReference (const char* c, const char* end)
{
    ++c;
    int maxLength = 32;
    auto isPart = isNameChar;

    if (startsWith (c, end, "#x"))
    {
        c += 2;
        maxLength = 8;
        isPart = [] (char ch)
        { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) ch) >= 0; };
    }
    else if (startsWith (c, end, "#"))
    {
        c += 1;
        maxLength = 12;
        isPart = [] (char ch)
        { return ch >= '0' && ch <= '9'; };
    }

    const auto* start = c;
    while (c < end && c - start < maxLength && isPart (*c))
        ++c;

    return c > start && c < end && *c == ';' ? c + 1 : nullptr;
}

/** The nesting depth of text in the form that JUCE's writer produces (elements, quoted attribute
    values free of '<', well-formed references, comments and CDATA in content), on which JUCE's
    parser builds exactly this structure (or less, should it read fewer name characters);
    neverParse for text in any other form. */
int writerFormNestingDepth (const char* text, const char* end)
{
    auto* c = endOfProlog (text, end);
    int depth = 0, deepest = 0;

    while (c < end)
    {
        if (*c == '&')
        {
            if (depth == 0 || (c = skipReference (c, end)) == nullptr)
                return neverParse;
        }
        else if (*c != '<')
        {
            if (depth == 0)
                return neverParse;

            ++c;
        }
        else if (depth > 0 && startsWith (c, end, "<!--"))
            c = skipPast (c + 4, end, "-->");
        else if (depth > 0 && startsWith (c, end, "<![CDATA["))
            c = skipPast (c + 9, end, "]]>");
        else if (depth > 0 && startsWith (c, end, "</"))
        {
            c = skipPast (c + 2, end, ">");

            if (--depth == 0)
                return deepest;
        }
        else
        {
            if (++c >= end || ! isNameChar (*c))
                return neverParse;

            while (c < end && isNameChar (*c))
                ++c;

            deepest = std::max (deepest, ++depth);

            for (;;)
            {
                while (c < end && isSpace (*c))
                    ++c;

                if (startsWith (c, end, "/>"))
                {
                    c += 2;

                    if (--depth == 0)
                        return deepest;

                    break;
                }

                if (startsWith (c, end, ">"))
                {
                    ++c;
                    break;
                }

                if (c >= end || ! isNameChar (*c))
                    return neverParse;

                while (c < end && isNameChar (*c))
                    ++c;

                while (c < end && isSpace (*c))
                    ++c;

                if (! startsWith (c, end, "="))
                    return neverParse;

                for (++c; c < end && isSpace (*c);)
                    ++c;

                if (c >= end || (*c != '"' && *c != '\''))
                    return neverParse;

                for (const auto quote = *c++; c < end && *c != quote;)
                {
                    if (*c == '<')
                        return neverParse;

                    if (*c != '&')
                        ++c;
                    else if ((c = skipReference (c, end)) == nullptr)
                        return neverParse;
                }

                if (c++ >= end)
                    return neverParse;
            }
        }
    }

    return deepest;
}

/** False for text that JUCE's parser would never return from, or could recurse through without
    end: a processing instruction after the root element has started (the parser loops forever
    when text follows one inside an element), entity declarations (JUCE 7 can expand an entity
    into itself without end), or elements nested deeper than maxNestingDepth. Without entities
    every element needs a '<' of its own, so few of them bound the depth; many must be in the
    writer's form to be counted exactly. */
bool parserReturns (const char* text, const char* end)
{
    static constexpr char instruction[] = "<?";
    const auto* rootStart = endOfProlog (text, end);

    if (std::search (rootStart, end, instruction, instruction + 2) != end)
        return false;

    if (std::search (text, end, "<!DOCTYPE", "<!DOCTYPE" + 9) != end
        && juce::String::fromUTF8 (text, (int) (end - text)).containsIgnoreCase ("<!entity"))
        return false;

    return std::count (text, end, '<') <= maxNestingDepth || writerFormNestingDepth (text, end) <= maxNestingDepth;
}

/** Keeps only the first of each repeated property, in this element and every one below it. JUCE's
    parser keeps repeated attributes (and a "base64:" one becomes a property of the plain name),
    the tree reads the first and its XML writer writes the last: saved and live values would part.
    Only an element that has repeats is rebuilt, in the order of the first occurrences. */
void keepFirstOfRepeatedProperties (juce::ValueTree tree, std::unordered_set<const void*>& seen)
{
    // Identifiers share one pooled string per name, so its address tells names apart.
    auto isFirst = [&seen] (const juce::Identifier& name)
    { return seen.insert (name.getCharPointer().getAddress()).second; };

    const auto count = tree.getNumProperties();
    auto repeated = false;
    seen.clear();

    for (int i = 0; i < count && ! repeated; ++i)
        repeated = ! isFirst (tree.getPropertyName (i));

    if (repeated)
    {
        std::vector<std::pair<juce::Identifier, juce::var>> firsts;
        seen.clear();

        for (int i = 0; i < count; ++i)
            if (const auto name = tree.getPropertyName (i); isFirst (name))
                firsts.emplace_back (name, tree.getProperty (name));

        tree.removeAllProperties (nullptr);

        for (const auto& [name, value] : firsts)
            tree.setProperty (name, value, nullptr);
    }

    for (auto child : tree)
        keepFirstOfRepeatedProperties (child, seen);
}

/** Counts what is written instead of keeping it. */
class ByteCounter final : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return count; }

    bool write (const void*, size_t numBytes) override
    {
        count += (juce::int64) numBytes;
        return true;
    }

private:
    juce::int64 count = 0;
};
} // namespace

/** The text parsed, or nothing when it must not reach JUCE's parser: cut off (JUCE would accept a
    root element whose start tag was cut short) or shaped so that the parser would not return.
    The text is re-encoded first, so that the checks and the parser see the same characters:
    JUCE decodes malformed and over-long UTF-8 sequences into markup characters. */
std::unique_ptr<juce::XmlElement> VornelAudioProcessor::parseCheckedXml (const juce::String& xmlText)
{
    juce::MemoryOutputStream reencoded;

    for (auto c = xmlText.getCharPointer(); ! c.isEmpty();)
        if (const auto character = c.getAndAdvance(); character != 0)
            reencoded.appendUTF8Char (character);
        else
            break;

    const auto text = reencoded.toUTF8();
    const auto* start = text.toRawUTF8();
    const auto* end = start + std::strlen (start);

    while (end > start && isSpace (end[-1]))
        --end;

    if (end == start || end[-1] != '>' || ! parserReturns (start, end))
        return {};

    return juce::parseXML (text);
}

/** The most bytes the tree can take once saved, as a state or as a preset file: the indented preset
    form (the longer of the two), under the longer of its own root name and the presets' one, with
    every parameter's value at its longest text. Saving and reading back leaves this measure as it
    was or smaller, so whatever is kept within the bound is saved within it and always read back. */
juce::int64 VornelAudioProcessor::largestSavedSize (const juce::ValueTree& tree) const
{
    const auto xml = tree.createXml();

    if (xml == nullptr)
        return std::numeric_limits<juce::int64>::max();

    if (xml->getTagName().getNumBytesAsUTF8() < std::strlen (stateType))
        xml->setTagName (stateType);

    // Longer than any text JUCE writes for a number.
    static const auto longestValueText = juce::String::repeatedString ("0", 32);

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto* child = xml->getChildByAttribute ("id", ranged->paramID))
                child->setAttribute ("value", longestValueText);

    // A preset keeps the live version attribute, saving stamps its own: count the longer.
    ByteCounter asLive, stamped;
    xml->writeTo (asLive);
    xml->setAttribute (stateVersionKey, currentStateVersion);
    xml->writeTo (stamped);
    return std::max (asLive.getPosition(), stamped.getPosition());
}

/** Makes a restored tree the live parameter state (also used by the user presets), unless it would
    save larger than maxStoredBytes: then nothing changes and the result is false.
    JUCE 7's replaceState resets every parameter that the tree does not name to its default; a child
    holding the current value, appended in identifier order, keeps such a parameter as it was and
    tells the host nothing. */
bool VornelAudioProcessor::installParameterTree (juce::ValueTree tree)
{
    static const juce::Identifier idKey ("id"), valueKey ("value"), paramType ("PARAM");
    juce::StringArray missing;

    std::unordered_set<const void*> seen;
    keepFirstOfRepeatedProperties (tree, seen);

    for (auto child : tree)
    {
        auto* parameter = apvts.getParameter (child.getProperty (idKey).toString());
        const auto* value = child.getPropertyPointer (valueKey);

        if (parameter == nullptr || value == nullptr)
            continue;

        // JUCE's reader must never see such an exponent: the value it stands for, limited to the
        // range, takes its place (a zero as +0, which saves as plain 0).
        if (const auto huge = value->isString() ? readHugeExponent (value->toString()) : std::nullopt)
        {
            const auto& range = parameter->getNormalisableRange();
            child.setProperty (valueKey, juce::jlimit (range.start, range.end, *huge == 0.0 ? 0.0f : (float) *huge), nullptr);
        }
        // A value that reads as NaN would pass the range limits and reach the audio path: treat it
        // as no value, which gives the default.
        else if (std::isnan ((double) *value))
        {
            child.removeProperty (valueKey, nullptr);
        }
    }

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

    if (largestSavedSize (tree) > maxStoredBytes)
        return false;

    apvts.replaceState (tree);
    return true;
}

void VornelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (stateVersionKey, currentStateVersion, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VornelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A host may hand over a null pointer with a size; JUCE's reader would dereference it.
    if (data == nullptr || sizeInBytes <= xmlBlobHeaderSize)
        return;

    // The blob as getXmlFromBinary reads it, the text checked before it is parsed.
    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlBlobMagic || length <= 0)
        return;

    // Refused before it is decoded: a host freezes on every save of a state this large.
    const auto textLength = std::min (sizeInBytes - xmlBlobHeaderSize, length);

    if (textLength > maxStoredBytes)
        return;

    const auto xml = parseCheckedXml (juce::String::fromUTF8 (bytes + xmlBlobHeaderSize, textLength));

    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (tree.isValid())
        installParameterTree (std::move (tree));
}
