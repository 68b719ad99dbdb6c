/*
 * Checks how VornelAudioProcessor writes its state into a host blob and reads it back. The blob is
 * an 8-byte header (magic, then a little-endian text length), UTF-8 XML text, and a trailing zero
 * byte. The tests cover the byte layout of a fresh save, that saving leaves the live processor
 * alone, and round trips between processors. They also cover broken, foreign, partial, repeated,
 * huge or out-of-range input, which must be refused or limited. Most tests first move a processor
 * off its defaults so a silent reset cannot pass. They then save or restore through the
 * parameter_access helpers and compare values, the tree's XML, saved bytes and the spy's record of
 * host changes.
 */
#include "ParameterAccess.h"
#include "processor/VornelAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace
{
using namespace parameter_access;

// One expected child of a fresh save: the parameter identifier and its value as the XML value
// attribute holds it, in plain units rather than normalised.
struct Default
{
    const char* id;
    float value;
};

// Code-point order, as a fresh parameter tree lists its children.
const Default freshDefaults[] = {
    { "density", 1.0f },
    { "drive", 0.0f },
    { "gate", 0.0f },
    { "grit", 0.0f },
    { "mass", 2.0f },
    { "mix", 1.0f },
    { "output", 0.0f },
    { "pluck", 0.5f },
    { "sub", 0.0f },
    { "sustain", 0.0f },
    { "tier", 2.0f },
    { "tight", 0.0f },
    { "tone", 0.35f },
    { "voice", 0.0f },
};

/** A processor moved away from its defaults, so a wrong restore to defaults also shows. */
void makeNonDefault (VornelAudioProcessor& p)
{
    // Each of these differs from the freshDefaults entry with the same id (tier 2 to 1, mass 2 to
    // 5.5, tone 0.35 to 0.8, voice 0 to 2, output 0 to -7), so a restore that fell back to
    // defaults changes allValues.
    setValue (p, "tier", 1.0f);
    setValue (p, "mass", 5.5f);
    setValue (p, "tone", 0.8f);
    setValue (p, "voice", 2.0f);
    setValue (p, "output", -7.0f);
}
} // namespace

TEST (SavedState, FreshBlobLayout)
{
    VornelAudioProcessor p;
    const auto blob = saveState (p);
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    const auto size = blob.getSize();

    ASSERT_GT (size, 9u);
    // The magic 0x21324356 is written by writeInt in little-endian order, so its low byte 0x56
    // comes first.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);

    // The length counts only the text, so it equals size - 9: eight header bytes plus the trailing
    // zero. A 700-byte blob, for example, holds 691 bytes of text.
    const uint32_t length = (uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8) | ((uint32_t) bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    EXPECT_EQ (length, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length);
    EXPECT_EQ (text.length(), (int) length); // plain ASCII, no embedded zero
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // The declaration and the root share one line, separated by a single space, and the root
    // carries the version stamp 17.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Vornel stateVersion=\"17\">")) << text;
    EXPECT_TRUE (text.endsWith ("</Vornel>"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Vornel");
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "17");
    // Children are compared by position, so a fresh tree must list them in exactly the order of
    // freshDefaults.
    ASSERT_EQ (xml->getNumChildElements(), (int) std::size (freshDefaults));

    for (int i = 0; i < xml->getNumChildElements(); ++i)
    {
        const auto* child = xml->getChildElement (i);
        SCOPED_TRACE (freshDefaults[i].id);
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getStringAttribute ("id"), freshDefaults[i].id);
        ASSERT_TRUE (child->hasAttribute ("value"));
        // The attribute is read as double and narrowed to float, so a written 0.35 compares equal
        // to 0.35f.
        EXPECT_EQ ((float) child->getDoubleAttribute ("value"), freshDefaults[i].value);
    }
}

TEST (SavedState, SavingChangesNothingAndStampsOnlyTheCopy)
{
    VornelAudioProcessor p;
    makeNonDefault (p);
    const auto before = allValues (p);
    // The spy is created after makeNonDefault, so only changes caused by saveState itself would
    // enter its record.
    HostSpy spy (p);

    saveState (p);

    EXPECT_EQ (allValues (p), before);
    EXPECT_TRUE (spy.changed.empty());
    // The stamp goes only on the saved copy; the live tree never gains a stateVersion property
    // from saving.
    EXPECT_FALSE (p.apvts.state.hasProperty ("stateVersion"));
}

TEST (SavedState, RoundTripRestoresEveryParameter)
{
    VornelAudioProcessor p;
    auto params = p.getParameters();
    ASSERT_EQ (params.size(), 14);

    // A distinct in-range position for each parameter; choices land on their middle index.
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost (0.05f + 0.06f * (float) i);

    const auto saved = allValues (p);
    VornelAudioProcessor fresh;
    // This guards the test: a value that equals a fresh processor's default would pass the round
    // trip even if that parameter were never restored.
    for (const auto& [id, value] : saved)
        EXPECT_NE (value, valueOf (fresh, id)) << id;

    const auto blob = saveState (p);

    // Resetting to defaults before the restore means the restore, not leftover values, must supply
    // every expected value.
    for (auto* param : params)
        param->setValueNotifyingHost (param->getDefaultValue());

    restore (p, blob);
    EXPECT_EQ (allValues (p), saved);

    // A second processor, as a host reloading a project.
    VornelAudioProcessor q;
    restore (q, blob);
    EXPECT_EQ (allValues (q), saved);
}

TEST (SavedState, InvalidBlobsChangeNothing)
{
    VornelAudioProcessor reference;
    const auto valid = saveState (reference);
    const auto* validBytes = static_cast<const char*> (valid.getData());

    // Overwrites only bytes 4 to 7, the little-endian length field, in a copy of the valid blob.
    auto withLength = [&] (uint32_t length)
    {
        auto b = valid;
        for (int i = 0; i < 4; ++i)
            static_cast<uint8_t*> (b.getData())[4 + i] = (uint8_t) (length >> (8 * i));
        return b;
    };

    auto malformed = valid;
    {
        // A child tag without a name: "<PARAM" becomes "<=ARAM".
        auto* text = static_cast<char*> (malformed.getData());
        auto* found = std::strstr (text + 8, "<PARAM");
        ASSERT_NE (found, nullptr);
        found[1] = '=';
    }

    juce::MemoryBlock notXml;
    {
        juce::MemoryOutputStream out (notXml, false);
        out.writeInt (0x21324356);
        out.writeInt (12);
        out.write ("hello world!", 12);
        out.writeByte (0);
    }

    auto wrongMagic = valid;
    static_cast<uint8_t*> (wrongMagic.getData())[0] ^= 0x01;

    // Every case gets its own non-default processor and must leave values, tree and host record
    // unchanged. With the top bit set, the length reads as negative; 0xffffffff reads as -1. Size
    // - 20 ends the length 11 bytes short of the text, inside its closing markup.
    const struct
    {
        const char* name;
        juce::MemoryBlock blob;
    } cases[] = {
        { "empty", {} },
        { "one byte", juce::MemoryBlock (validBytes, 1) },
        { "header only", juce::MemoryBlock (validBytes, 8) },
        { "wrong magic", wrongMagic },
        { "length zero", withLength (0) },
        { "length top bit", withLength (0x80000000u | (uint32_t) (valid.getSize() - 9)) },
        { "length minus one", withLength (0xffffffffu) },
        { "length cuts the text", withLength ((uint32_t) (valid.getSize() - 20)) },
        { "text cut off", juce::MemoryBlock (validBytes, valid.getSize() - 12) },
        { "text cut after declaration", juce::MemoryBlock (validBytes, 8 + 40) },
        { "malformed", malformed },
        { "not xml", notXml },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VornelAudioProcessor p;
        makeNonDefault (p);
        const auto values = allValues (p);
        const auto tree = p.apvts.copyState().toXmlString();
        HostSpy spy (p);

        p.setStateInformation (c.blob.getData(), (int) c.blob.getSize());

        EXPECT_EQ (allValues (p), values);
        EXPECT_EQ (p.apvts.copyState().toXmlString(), tree);
        EXPECT_TRUE (spy.changed.empty());
    }

    // A null pointer with a claimed size is refused rather than read.
    VornelAudioProcessor p;
    makeNonDefault (p);
    const auto values = allValues (p);
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (allValues (p), values);
}

TEST (SavedState, LengthBeyondTheDataParsesWhatIsThere)
{
    VornelAudioProcessor source;
    setValue (source, "mass", 6.5f);
    auto blob = saveState (source);
    // Writes 0x7fffffff, the largest positive signed length, far beyond the blob's end; the text
    // that is present is still parsed and applied.
    for (int i = 4; i < 8; ++i)
        static_cast<uint8_t*> (blob.getData())[i] = i == 7 ? 0x7f : 0xff;

    VornelAudioProcessor p;
    restore (p, blob);
    EXPECT_EQ (valueOf (p, "mass"), 6.5f);
}

TEST (SavedState, ForeignRootIsAppliedAndWrittenBack)
{
    VornelAudioProcessor p;
    restore (p, stateBlobOfXml ("<OtherPlugin colour=\"red\" stateVersion=\"3\">"
                                "<PARAM id=\"mass\" value=\"4.5\"/>"
                                "<PARAM id=\"unknown\" value=\"9\"/>"
                                "<Thing id=\"grit\" value=\"0.25\"/>"
                                "</OtherPlugin>"));

    EXPECT_EQ (valueOf (p, "mass"), 4.5f);
    EXPECT_EQ (valueOf (p, "grit"), 0.25f); // the child's element name is not looked at
    EXPECT_EQ (p.apvts.state.getType().toString(), "OtherPlugin");

    const auto blob = saveState (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OtherPlugin");
    // Exactly two attributes: the stamp replaced the foreign stateVersion value 3 rather than
    // adding a second one.
    ASSERT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (0), "colour");
    EXPECT_EQ (xml->getAttributeName (1), "stateVersion"); // keeps its place
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "17");

    // Restored order first, unknown identifiers kept, then the parameters the state lacked.
    ASSERT_EQ (xml->getNumChildElements(), 15);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "mass");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("id"), "unknown");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("value"), "9");
    EXPECT_EQ (xml->getChildElement (2)->getStringAttribute ("id"), "grit");
}

TEST (SavedState, StateWithoutVersionIsApplied)
{
    VornelAudioProcessor p;
    restore (p, stateBlobOfXml ("<Vornel><PARAM id=\"tone\" value=\"0.9\"/></Vornel>"));
    EXPECT_EQ (valueOf (p, "tone"), 0.9f);

    const auto blob = saveState (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    // Saving adds the version stamp even when the restored root had none.
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "17");
}

TEST (SavedState, MissingValueSetsTheDefault)
{
    VornelAudioProcessor p;
    setValue (p, "mass", 7.0f);
    setValue (p, "tone", 0.9f);

    restore (p, stateBlobOfXml ("<Vornel stateVersion=\"17\"><PARAM id=\"mass\"/><PARAM id=\"tone\" value=\"0.1\"/></Vornel>"));

    // mass has no value attribute, so it returns to its default 2 instead of keeping 7.
    EXPECT_EQ (valueOf (p, "mass"), 2.0f);
    EXPECT_EQ (valueOf (p, "tone"), 0.1f);
}

TEST (SavedState, MissingParameterKeepsItsValueAndGainsAChild)
{
    VornelAudioProcessor p;
    setValue (p, "tier", 1.0f);
    HostSpy spy (p);

    restore (p, stateBlobOfXml ("<Vornel><PARAM id=\"mass\" value=\"3\"/></Vornel>"));

    ASSERT_EQ (spy.changed.size(), 1u); // mass only
    EXPECT_EQ (p.getParameters()[spy.changed[0]], p.apvts.getParameter ("mass"));
    EXPECT_EQ (valueOf (p, "tier"), 1.0f);
    EXPECT_EQ (valueOf (p, "mass"), 3.0f);
    // tier was absent from the state and keeps 1, yet it still gets a child, so the tree again
    // holds all 14.
    EXPECT_TRUE (p.apvts.state.getChildWithProperty ("id", "tier").isValid());
    EXPECT_EQ (p.apvts.state.getNumChildren(), 14);
}

TEST (SavedState, OutOfRangeValuesAreLimited)
{
    VornelAudioProcessor p;
    restore (p, stateBlobOfXml ("<Vornel><PARAM id=\"mass\" value=\"100\"/><PARAM id=\"output\" value=\"-1000\"/>"
                                "<PARAM id=\"tier\" value=\"7\"/></Vornel>"));

    // Each value is held at its range end: mass at its upper end 8, output at its lower end -24,
    // and tier at its last choice 2.
    EXPECT_EQ (valueOf (p, "mass"), 8.0f);
    EXPECT_EQ (valueOf (p, "output"), -24.0f);
    EXPECT_EQ (valueOf (p, "tier"), 2.0f);
}

TEST (SavedState, RestoringTheSameBlobTwiceNotifiesNothingTheSecondTime)
{
    VornelAudioProcessor source;
    auto params = source.getParameters();
    // A distinct value for each parameter, so that the first restore moves every one of them on a
    // fresh processor.
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost (0.97f - 0.07f * (float) i);
    const auto blob = saveState (source);

    VornelAudioProcessor p;
    HostSpy spy (p);

    restore (p, blob);
    EXPECT_FALSE (spy.changed.empty());

    spy.changed.clear();
    // Values equal to the live ones produce neither a change notice nor a gesture, so a host sees
    // no edit at all.
    restore (p, blob);
    EXPECT_TRUE (spy.changed.empty());
    EXPECT_EQ (spy.gestures, 0);
    EXPECT_EQ (allValues (p), allValues (source));
}

namespace
{
/** Names each attribute of every element once, counting a "base64:" one as its plain name. */
::testing::AssertionResult eachAttributeOnce (const juce::XmlElement& element)
{
    juce::StringArray names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        // fromFirstOccurrenceOf returns empty when the name lacks "base64:", hence the fallback to
        // the full name. This way "base64:value" and "value" count as the same name.
        const auto name = element.getAttributeName (i).fromFirstOccurrenceOf ("base64:", false, false);
        const auto plain = name.isEmpty() ? element.getAttributeName (i) : name;

        if (names.contains (plain))
            return ::testing::AssertionFailure() << element.getTagName() << " repeats " << plain;

        names.add (plain);
    }

    // Recurses so that repeats nested below a parameter, as in the "below a parameter" case, are
    // caught too.
    for (const auto* child : element.getChildIterator())
        if (auto result = eachAttributeOnce (*child); ! result)
            return result;

    return ::testing::AssertionSuccess();
}
} // namespace

TEST (SavedState, RepeatedAttributesKeepTheFirstAndSaveAsTheyLive)
{
    // Two raw bytes in base64 form, giving an attribute value that is not a number.
    const auto binary = juce::MemoryBlock ("\x01\x02", 2).toBase64Encoding();

    // live is the value expected after the restore. The first occurrence wins, so a base64 value
    // given first leaves tone at 0 rather than the later 0.5.
    const struct
    {
        const char* name;
        juce::String xml;
        const char* id;
        float live;
    } cases[] = {
        { "value twice", "<Vornel><PARAM id=\"mass\" value=\"7.5\" value=\"5.737\"/></Vornel>", "mass", 7.5f },
        { "value three times", "<Vornel><PARAM value=\"0.25\" id=\"tone\" value=\"0.75\" value=\"0.5\"/></Vornel>", "tone", 0.25f },
        { "id twice", "<Vornel><PARAM id=\"output\" id=\"mass\" value=\"-6\"/></Vornel>", "output", -6.0f },
        { "plain before base64", "<Vornel><PARAM id=\"mass\" value=\"5\" base64:value=\"" + binary + "\"/></Vornel>", "mass", 5.0f },
        { "base64 before plain", "<Vornel><PARAM id=\"tone\" base64:value=\"" + binary + "\" value=\"0.5\"/></Vornel>", "tone", 0.0f },
        { "on the root", "<Vornel stateVersion=\"3\" colour=\"red\" stateVersion=\"5\" colour=\"blue\"><PARAM id=\"mass\" value=\"4\"/></Vornel>", "mass", 4.0f },
        { "below a parameter", "<Vornel><PARAM id=\"mass\" value=\"6\"><a b=\"1\" b=\"2\"><c d=\"x\" d=\"y\"/></a></PARAM></Vornel>", "mass", 6.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VornelAudioProcessor p;
        restore (p, stateBlobOfText (c.xml));
        EXPECT_EQ (valueOf (p, c.id), c.live);
        // Only mass has the default 2. This checks that mass moved exactly when the case targets
        // it; for example, the second id="mass" in "id twice" must not apply.
        EXPECT_EQ (valueOf (p, "mass") == 2.0f, juce::String (c.id) != "mass") << "no other parameter moved";

        // Save, restore, save: the same bytes, each attribute once, and the live values back.
        const auto saved = saveState (p);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (eachAttributeOnce (*xml));

        VornelAudioProcessor reopened;
        restore (reopened, saved);
        EXPECT_EQ (saveState (reopened), saved);
        EXPECT_EQ (allValues (reopened), allValues (p));

        // A knob moved afterwards is what the next save holds.
        setValue (p, c.id, 0.875f);
        VornelAudioProcessor later;
        restore (later, saveState (p));
        EXPECT_EQ (valueOf (later, c.id), 0.875f);
    }

    // The root keeps its first values; saving still stamps the version.
    VornelAudioProcessor p;
    restore (p, stateBlobOfText (cases[5].xml));
    const auto blob = saveState (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "17");
    EXPECT_EQ (xml->getStringAttribute ("colour"), "red");
    // The root keeps stateVersion in first place with its value replaced by the stamp, and colour
    // keeps its first value, red.
    EXPECT_EQ (xml->getAttributeName (0), "stateVersion");
}

TEST (SavedState, HugeExponentsAreLimitedAndSaveAsTheLimitedValues)
{
    // Each text is written into the value of all 14 parameters. Exponents beyond 32 bits must
    // reach a range end or zero rather than wrap around. For example, 1e2147483648 gives the top
    // end, while 1e-2147483648 gives plain 0, which convertTo0to1 then maps to each parameter's
    // own position.
    const struct
    {
        const char* text;
        float normalised; // negative: the range-limited 0
    } cases[] = {
        { "1e2147483648", 1.0f },
        { "-1e2147483648", 0.0f },
        { "  +0.5E+00000000000000000000099999999999", 1.0f },
        { "123456789012345678901e2147483647", 1.0f },
        { "1e-2147483648", -1.0f },
        { "-4e-99999999999", -1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        VornelAudioProcessor p, expected;
        makeNonDefault (p);
        juce::String xml ("<Vornel>");

        for (const auto& d : freshDefaults)
        {
            xml << "<PARAM id=\"" << d.id << "\" value=\"" << c.text << "\"/>";
            auto* param = expected.apvts.getParameter (d.id);
            // The expected processor is set directly: normalised 1 or 0 for overflow, or the
            // normalised position of plain 0 for underflow.
            param->setValueNotifyingHost (c.normalised < 0.0f ? param->convertTo0to1 (0.0f) : c.normalised);
        }

        restore (p, stateBlobOfText (xml + "</Vornel>"));
        EXPECT_EQ (allValues (p), allValues (expected));

        // Nothing of the text is left: the state is the one those values save as anyway.
        EXPECT_EQ (saveState (p), saveState (expected));
    }
}
