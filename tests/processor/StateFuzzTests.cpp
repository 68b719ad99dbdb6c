#include "OversizedContent.h"
#include "ParameterAccess.h"
#include "processor/VornelAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using parameter_access::saveState;
using parameter_access::stateBlobOfText;

constexpr int headerSize = 8;

juce::MemoryBlock makeBlob (juce::uint32 magic, juce::uint32 length, const juce::MemoryBlock& body)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt ((int) magic);
    out.writeInt ((int) length);
    out.write (body.getData(), body.getSize());
    out.writeByte (0);
    return blob;
}

void setLength (juce::MemoryBlock& blob, juce::uint32 length)
{
    for (int i = 0; i < 4; ++i)
        static_cast<juce::uint8*> (blob.getData())[4 + i] = (juce::uint8) (length >> (8 * i));
}

/** Everything a restore could change: the parameter values and the live tree. */
struct Snapshot
{
    explicit Snapshot (VornelAudioProcessor& p)
        : tree (p.apvts.copyState().toXmlString())
    {
        for (auto* param : p.getParameters())
            values.push_back (param->getValue());
    }

    bool operator== (const Snapshot& other) const { return values == other.values && tree == other.tree; }

    std::vector<float> values;
    juce::String tree;
};

/** A processor away from its defaults, so a restore of any kind would show. */
struct FuzzTarget
{
    FuzzTarget()
    {
        auto params = processor.getParameters();
        for (int i = 0; i < params.size(); ++i)
            params[i]->setValueNotifyingHost (0.9f - 0.05f * (float) i);
    }

    /** Restores the blob and returns whether anything changed; whatever it did, every parameter
        must stay inside its range and the live tree must stay usable. */
    bool feed (const juce::MemoryBlock& blob)
    {
        const Snapshot before (processor);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        const Snapshot after (processor);

        for (auto v : after.values)
            EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << v;

        EXPECT_TRUE (processor.apvts.state.isValid());
        EXPECT_GE (processor.apvts.state.getNumChildren(), 14);

        // What is saved is what is live: restored and saved again, the bytes stay the same.
        const auto saved = saveState (processor);
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (Snapshot (processor).values, after.values);
        EXPECT_EQ (saveState (processor), saved);

        return ! (after == before);
    }

    VornelAudioProcessor processor;
};

VornelAudioProcessor& sourceWithValues (VornelAudioProcessor& p)
{
    auto params = p.getParameters();
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost (0.1f + 0.06f * (float) i);
    return p;
}
} // namespace

TEST (SavedStateFuzz, EveryTruncationBeforeTheTextEndsIsRefused)
{
    VornelAudioProcessor source;
    const auto valid = saveState (sourceWithValues (source));
    const auto textEnd = valid.getSize() - 1; // the zero byte is not needed
    const Snapshot expected (source);

    for (size_t n = 0; n <= valid.getSize(); ++n)
    {
        SCOPED_TRACE (n);
        FuzzTarget target;
        const bool changed = target.feed (juce::MemoryBlock (valid.getData(), n));

        EXPECT_EQ (changed, n >= textEnd);
        if (n >= textEnd)
            EXPECT_EQ (Snapshot (target.processor).values, expected.values);
    }
}

TEST (SavedStateFuzz, FlippedBytesNeverCrashOrLeaveTheRange)
{
    VornelAudioProcessor source;
    const auto valid = saveState (sourceWithValues (source));
    juce::Random random (0x5eed);
    int unchanged = 0;

    for (int trial = 0; trial < 3000; ++trial)
    {
        auto blob = valid;
        auto* bytes = static_cast<juce::uint8*> (blob.getData());
        const int flips = 1 + random.nextInt (4);

        for (int f = 0; f < flips; ++f)
            bytes[random.nextInt ((int) blob.getSize())] ^= (juce::uint8) (1 << random.nextInt (8));

        const bool badMagic = std::memcmp (bytes, valid.getData(), 4) != 0;
        const bool negativeLength = (bytes[7] & 0x80) != 0;
        FuzzTarget target;
        const bool changed = target.feed (blob);

        if (badMagic || negativeLength)
            EXPECT_FALSE (changed) << trial;

        if (! changed)
            ++unchanged;
    }

    // Flips in the header or the markup must have been among them.
    EXPECT_GT (unchanged, 100);
}

TEST (SavedStateFuzz, LengthFieldDecidesHowMuchIsRead)
{
    VornelAudioProcessor source;
    const auto valid = saveState (sourceWithValues (source));
    const auto textLength = (juce::int64) valid.getSize() - 9;
    const Snapshot expected (source);
    juce::Random random (77);

    std::vector<juce::uint32> lengths { 0u, 1u, 8u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0xfffffff7u, (juce::uint32) textLength, (juce::uint32) textLength + 1, (juce::uint32) textLength - 1 };
    for (int i = 0; i < 200; ++i)
        lengths.push_back ((juce::uint32) random.nextInt64());

    for (auto length : lengths)
    {
        SCOPED_TRACE (length);
        auto blob = valid;
        setLength (blob, length);
        FuzzTarget target;
        const bool changed = target.feed (blob);

        // Read as signed: zero or negative is refused; short of the text cuts it off.
        const auto signedLength = (juce::int64) (juce::int32) length;
        EXPECT_EQ (changed, signedLength >= textLength);
        if (changed)
            EXPECT_EQ (Snapshot (target.processor).values, expected.values);
    }
}

TEST (SavedStateFuzz, ValidHeadersAroundJunkAreRefused)
{
    juce::Random random (1234);
    FuzzTarget target;

    for (int trial = 0; trial < 2000; ++trial)
    {
        juce::MemoryBlock body ((size_t) random.nextInt (400), false);
        random.fillBitsRandomly (body.getData(), body.getSize());

        const auto length = trial % 3 == 0 ? (juce::uint32) random.nextInt() : (juce::uint32) body.getSize();
        EXPECT_FALSE (target.feed (makeBlob (0x21324356, length, body)));
    }
}

TEST (SavedStateFuzz, MarkupShapedJunkNeverCrashes)
{
    const char* const fragments[] = { "<", ">", "/>", "</", "PARAM", "Vornel", " id=\"", "\"", " value=\"", "mass", "tier", "1.5", "-1e39", "nan", "&amp;", "&#x3c;", "<!--", "-->", "<![CDATA[", "]]>", "<?xml version=\"1.0\"?>", "=", "'", " ", "\xc3\xa9", "\xff", "99999999999999999999" };
    juce::Random random (99);
    FuzzTarget target;

    for (int trial = 0; trial < 3000; ++trial)
    {
        juce::String text;
        const int count = 1 + random.nextInt (40);

        for (int i = 0; i < count; ++i)
            text += juce::String::fromUTF8 (fragments[random.nextInt ((int) std::size (fragments))]);

        target.feed (stateBlobOfText (text));
    }
}

TEST (SavedStateFuzz, ForeignValuesAreLimitedToTheRange)
{
    FuzzTarget target;
    EXPECT_TRUE (target.feed (stateBlobOfText ("<X><PARAM id=\"mass\" value=\"1e39\"/><PARAM id=\"output\" value=\"-inf\"/>"
                                               "<PARAM id=\"tone\" value=\"nonsense\"/><PARAM id=\"voice\" value=\"-5\"/>"
                                               "<PARAM id=\"drive\" value=\"nan\"/><PARAM id=\"grit\" value=\"-nan\"/></X>")));
    EXPECT_EQ (target.processor.apvts.getRawParameterValue ("mass")->load(), 8.0f);
    EXPECT_EQ (target.processor.apvts.getRawParameterValue ("output")->load(), -24.0f);
    EXPECT_EQ (target.processor.apvts.getRawParameterValue ("tone")->load(), 0.0f); // text reads as 0
    EXPECT_EQ (target.processor.apvts.getRawParameterValue ("voice")->load(), 0.0f);
    EXPECT_EQ (target.processor.apvts.getRawParameterValue ("drive")->load(), 0.0f); // NaN gives the default
    EXPECT_EQ (target.processor.apvts.getRawParameterValue ("grit")->load(), 0.0f);
}

TEST (SavedStateFuzz, TextThatWouldBreakTheParserIsRefused)
{
    // Deep enough to overflow a recursive parser on any thread's stack.
    constexpr int depth = 200000;
    juce::MemoryOutputStream deep;
    deep << "<Vornel>";
    for (int i = 0; i < depth; ++i)
        deep << "<a>";
    for (int i = 0; i < depth; ++i)
        deep << "</a>";
    deep << "</Vornel>";

    auto restoreText = [] (VornelAudioProcessor& proc, const juce::String& text)
    {
        const auto blob = stateBlobOfText (text);
        proc.setStateInformation (blob.getData(), (int) blob.getSize());
    };

    VornelAudioProcessor p;
    const Snapshot before (p);
    restoreText (p, deep.toString());
    EXPECT_TRUE (Snapshot (p) == before);

    // The same trick hidden behind stray end markers, quotes and comments in the text.
    juce::MemoryOutputStream hidden;
    hidden << "<Vornel>";
    for (int i = 0; i < depth; ++i)
        hidden << "<a x='</' y=\"/>\">/> -- <!-- <b> -->";
    hidden << "</Vornel>";
    restoreText (p, hidden.toString());
    EXPECT_TRUE (Snapshot (p) == before);

    // JUCE's parser never returns from text after a processing instruction inside an element.
    restoreText (p, "<Vornel><?pi?>x</Vornel>");
    EXPECT_TRUE (Snapshot (p) == before);

    // Over-long UTF-8 forms of '<' decode to markup: the same depth and loop in disguise.
    auto restoreBytes = [] (VornelAudioProcessor& proc, const std::string& bytes)
    {
        const juce::MemoryBlock body (bytes.data(), bytes.size());
        const auto blob = makeBlob (0x21324356, (juce::uint32) body.getSize(), body);
        proc.setStateInformation (blob.getData(), (int) blob.getSize());
    };

    std::string disguised = "<Vornel>";
    for (int i = 0; i < depth; ++i)
        disguised += std::string { '\xc0', '\xbc', 'a', '>' };
    disguised += "</Vornel>";
    restoreBytes (p, disguised);
    EXPECT_TRUE (Snapshot (p) == before);
    restoreBytes (p, "<Vornel>\xc0\xbc?pi?>x</Vornel>");
    EXPECT_TRUE (Snapshot (p) == before);

    // A few bytes of entity declarations that expand into themselves.
    restoreText (p, "<!DOCTYPE Vornel [ a b c d e f g h i j <!ENTITY e \"<a>&e;</a>\"> ]><Vornel>&e;</Vornel>");
    EXPECT_TRUE (Snapshot (p) == before);

    // Text that JUCE's parser reads as markup where a scan of the tags would not: after a
    // character that ends the attributes early, after a comment inside a tag.
    for (const juce::String opening : { "<a % x=\"", "< <!-- --> a x=\"<!--\">" })
    {
        juce::MemoryOutputStream misread;
        misread << "<Vornel>" << opening;
        for (int i = 0; i < depth; ++i)
            misread << "<a>";
        misread << "\"/>--></Vornel>";
        restoreText (p, misread.toString());
        EXPECT_TRUE (Snapshot (p) == before) << opening;
    }

    // Any processing instruction inside the elements is refused, a long run of them at once.
    juce::MemoryOutputStream instructions;
    instructions << "<Vornel>";
    for (int i = 0; i < depth / 2; ++i)
        instructions << "<?pi?>";
    instructions << "<PARAM id=\"mass\" value=\"6\"/></Vornel>";
    restoreText (p, instructions.toString());
    EXPECT_TRUE (Snapshot (p) == before);

    // A document type without entities is read.
    restoreText (p, "<!DOCTYPE Vornel [ <!ELEMENT Vornel ANY> ]><Vornel><PARAM id=\"mass\" value=\"3\"/></Vornel>");
    EXPECT_EQ (p.apvts.getRawParameterValue ("mass")->load(), 3.0f);

    // A large state in the form JUCE writes is read, with comments and references in it.
    juce::MemoryOutputStream large;
    large << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Other note=\"a &amp; b &#60; &#x3e;\">\r\n<!-- many -->";
    for (int i = 0; i < 1000; ++i)
        large << "  <PARAM id=\"p" << i << "\" value=\"" << i << "\"/>\r\n";
    large << "  <PARAM id=\"mass\" value='2.5'><![CDATA[<<]]>x &lt;</PARAM>\r\n</Other>\r\n";
    restoreText (p, large.toString());
    EXPECT_EQ (p.apvts.getRawParameterValue ("mass")->load(), 2.5f);
    EXPECT_EQ (p.apvts.state.getType().toString(), "Other");

    // A state nested a few levels deep is still read.
    restoreText (p, "<Vornel><PARAM id=\"mass\" value=\"5\"><a><b><c/></b></a></PARAM></Vornel>");
    EXPECT_EQ (p.apvts.getRawParameterValue ("mass")->load(), 5.0f);
}

namespace
{
/** A state of count unknown children, in the indented form JUCE writes. */
juce::MemoryBlock floodBlob (const char* child, int count)
{
    juce::MemoryOutputStream text;
    text << "<Vornel>\r\n";
    for (int i = 0; i < count; ++i)
        text << "  " << child << "\r\n";
    text << "</Vornel>";
    return stateBlobOfText (text.toString());
}

double secondsToRestore (VornelAudioProcessor& p, const juce::MemoryBlock& blob)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}
} // namespace

TEST (SavedStateFuzz, StatesBeyondTheSizeBoundAreRefusedWhole)
{
    for (const auto& c : oversizedContents())
    {
        SCOPED_TRACE (c.name);
        FuzzTarget target;
        const auto savedBefore = saveState (target.processor);
        const Snapshot before (target.processor);

        EXPECT_LT (secondsToRestore (target.processor, stateBlobOfText (c.text)), 1.0); // loose: refusing reads little

        if (c.taken)
        {
            EXPECT_EQ (target.processor.apvts.getRawParameterValue ("mass")->load(), 7.0f);
        }
        else
        {
            EXPECT_TRUE (Snapshot (target.processor) == before);
            EXPECT_EQ (saveState (target.processor), savedBefore);
        }
    }
}

TEST (SavedStateFuzz, WhateverIsKeptSavesWithinTheBoundAndReadsBack)
{
    constexpr int bound = VornelAudioProcessor::maxStoredBytes;

    // Long children and the shortest ones: the most elements a kept state can hold.
    for (const auto* child : { "<PARAM id=\"x\" value=\"1\"/>", "<a/>" })
    {
        SCOPED_TRACE (child);
        auto keeps = [child] (int count)
        {
            VornelAudioProcessor p;
            const auto blob = floodBlob (child, count);
            p.setStateInformation (blob.getData(), (int) blob.getSize());
            return p.apvts.state.getNumChildren() > 14;
        };

        // The largest flood that is kept, right at the edge of the bound.
        int kept = 1, refused = bound / 4;
        ASSERT_TRUE (keeps (kept));
        ASSERT_FALSE (keeps (refused));

        while (refused - kept > 1)
        {
            const auto middle = (kept + refused) / 2;
            (keeps (middle) ? kept : refused) = middle;
        }

        VornelAudioProcessor p;
        const auto flood = floodBlob (child, kept);
        p.setStateInformation (flood.getData(), (int) flood.getSize());

        // Every parameter moved to a value with a long text, then saved with the version stamp.
        auto params = p.getParameters();
        for (int i = 0; i < params.size(); ++i)
            params[i]->setValueNotifyingHost (0.0123457f + 0.0654321f * (float) i);

        const auto blob = saveState (p);
        EXPECT_LE (blob.getSize() - 9, (size_t) bound);

        // The indented text a preset file holds, the longer form, fits too.
        EXPECT_LE (p.apvts.copyState().createXml()->toString().getNumBytesAsUTF8(), (size_t) bound);

        // A host reopening the project gets all of it back, and saves it the same again.
        VornelAudioProcessor reopened;
        reopened.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (Snapshot (reopened).values, Snapshot (p).values);
        EXPECT_EQ (saveState (reopened), blob);
    }
}

TEST (SavedStateFuzz, RepeatedAttributesActAsTheirFirstOccurrence)
{
    VornelAudioProcessor source;
    const auto valid = saveState (sourceWithValues (source));
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (valid.getData()) + headerSize, (int) valid.getSize() - headerSize - 1);
    const char* const values[] = { "7.5", "-3", "0.25", "2", "1e39", "inf", "-inf", "nan", "abc", "", "mass", "1e2147483648", "-1e2147483648", "1e-2147483648" };
    juce::Random random (0xa77);

    // Where each attribute starts and ends, root and parameters alike, past the declaration.
    std::vector<std::pair<int, int>> attributes;
    for (int at = text.indexOf (text.indexOf ("?>"), "=\""); at >= 0; at = text.indexOf (at + 1, "=\""))
        attributes.emplace_back (text.substring (0, at).lastIndexOfChar (' ') + 1, text.indexOfChar (at + 2, '"') + 1);

    ASSERT_GT (attributes.size(), 28u);

    for (int trial = 0; trial < 1500; ++trial)
    {
        // One attribute repeated with another value, before or after itself. The same state
        // without the repeat, holding the first of the two, must restore and save alike.
        const auto [start, end] = attributes[(size_t) random.nextInt ((int) attributes.size())];
        const auto original = text.substring (start, end);
        const auto name = original.upToFirstOccurrenceOf ("=", false, false);
        const auto other = name + "=\"" + values[random.nextInt ((int) std::size (values))] + "\"";
        const auto before = random.nextBool();

        const auto repeated = text.substring (0, start) + (before ? other + " " + original : original + " " + other) + text.substring (end);
        const auto single = before ? text.replaceSection (start, end - start, other) : text;
        SCOPED_TRACE (repeated);

        FuzzTarget withRepeat, withoutRepeat;
        withRepeat.feed (stateBlobOfText (repeated));
        withoutRepeat.feed (stateBlobOfText (single));

        EXPECT_EQ (Snapshot (withRepeat.processor).values, Snapshot (withoutRepeat.processor).values);
        EXPECT_EQ (saveState (withRepeat.processor), saveState (withoutRepeat.processor));
    }
}
