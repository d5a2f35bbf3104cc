// Conformance on the makers' description files in ../shared/genicam-xml: every file loads, every
// node has the principal interface of its element, nothing is left unusable by a definition this
// layer fails to understand, and every feature under Root reads through a zero-filled port (and a
// patterned one) to a value or to a GenericException.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "GenApi/GenApi.h"
#include "GenApi/Src/Node.h"
#include "Support/MemoryPort.h"

namespace GenApi_3_0 {
namespace {

namespace fs = std::filesystem;

// The folder lies beside the source directory and may be absent, in which case the tests below
// skip.
const fs::path kDescriptions = fs::path(DADAD_SOURCE_DIR) / ".." / "shared" / "genicam-xml";

// Missing files are not an error here: the list is simply empty, and each test turns that into a
// skip.
std::vector<fs::path> descriptionFiles()
{
    std::vector<fs::path> files;
    std::error_code error;
    // With the error_code argument an absent folder gives an empty iteration in place of an
    // exception.
    for (const auto& entry : fs::directory_iterator(kDescriptions, error)) {
        if (entry.path().extension() == ".xml")
            files.push_back(entry.path());
    }
    // The order in which a directory is listed is not specified; sorting makes output and failures
    // come in the same order on each machine.
    std::sort(files.begin(), files.end());
    return files;
}

std::string readFile(const fs::path& path)
{
    // Binary mode keeps the bytes as they are, line ends included, so the size given to the
    // factory matches the file. A file that cannot be opened gives an empty string, which then
    // fails to load.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A namespace prefix is dropped, so "x:Integer" gives "Integer". The result points into the
// document's own memory and is valid only as long as the document is.
const char* localName(const pugi::xml_node& element)
{
    const char* name = element.name();
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

// Node name to the interface its element must give, read from the file independently of the layer.
void expectedInterfaces(const pugi::xml_node& parent, std::map<std::string, EInterfaceType>& out)
{
    // Group and StructReg are left out on purpose, as neither gives a node of its own here; the
    // loop below handles them by their children.
    static const std::map<std::string, EInterfaceType> kByElement = {{"Integer", intfIInteger},
                                                                     {"IntReg", intfIInteger},
                                                                     {"MaskedIntReg", intfIInteger},
                                                                     {"IntSwissKnife", intfIInteger},
                                                                     {"IntConverter", intfIInteger},
                                                                     {"Float", intfIFloat},
                                                                     {"FloatReg", intfIFloat},
                                                                     {"SwissKnife", intfIFloat},
                                                                     {"Converter", intfIFloat},
                                                                     {"Boolean", intfIBoolean},
                                                                     {"Command", intfICommand},
                                                                     {"String", intfIString},
                                                                     {"StringReg", intfIString},
                                                                     {"Register", intfIRegister},
                                                                     {"Category", intfICategory},
                                                                     {"Enumeration", intfIEnumeration},
                                                                     {"Port", intfIPort}};
    for (pugi::xml_node element : parent.children()) {
        const std::string tag = localName(element);
        // A missing attribute reads as empty text, and elements without a name are passed over
        // below.
        const std::string name = element.attribute("Name").value();
        if (tag == "Group") {
            // A group only wraps other definitions, so its children join the same flat map,
            // however deep they lie.
            expectedInterfaces(element, out);
        } else if (tag == "StructReg") {
            // A StructReg yields one integer node for each StructEntry, under the entry's own
            // name.
            for (pugi::xml_node entry : element.children())
                if (std::string(localName(entry)) == "StructEntry")
                    out[entry.attribute("Name").value()] = intfIInteger;
        } else if (kByElement.count(tag) != 0 && !name.empty()) {
            out[name] = kByElement.at(tag);
            if (tag == "Enumeration") {
                // Entries are known in the map by a composed name: the entry Mono8 of PixelFormat
                // is expected as EnumEntry_PixelFormat_Mono8.
                for (pugi::xml_node entry : element.children())
                    if (std::string(localName(entry)) == "EnumEntry")
                        out["EnumEntry_" + name + "_" + entry.attribute("Name").value()] = intfIEnumEntry;
            }
        }
    }
}

// Every feature ends in exactly one of the other two counts, so values and refused add up to
// features when a pass is complete.
struct SReadCount
{
    size_t features = 0;
    size_t values = 0;
    size_t refused = 0;
};

// Reads the node's value through its principal interface; throws what the read throws.
void readValue(INode* node)
{
    switch (node->GetPrincipalInterfaceType()) {
    case intfIInteger:
        CIntegerPtr(node)->GetValue();
        break;
    case intfIFloat:
        CFloatPtr(node)->GetValue();
        break;
    case intfIBoolean:
        CBooleanPtr(node)->GetValue();
        break;
    case intfIString:
        CStringPtr(node)->GetValue();
        break;
    case intfICommand:
        // The command is only asked whether it is done. Executing it would write to the memory
        // that the other nodes are being read from.
        CCommandPtr(node)->IsDone();
        break;
    case intfIEnumeration: {
        // Both forms are read, since the number may be readable while no entry matches it, and
        // then the text form is what refuses.
        CEnumerationPtr enumeration(node);
        enumeration->GetIntValue();
        enumeration->ToString();
        break;
    }
    case intfIRegister: {
        CRegisterPtr reg(node);
        // The buffer is sized from the node's own length, which may itself be read through the
        // port and may throw.
        std::vector<uint8_t> bytes(static_cast<size_t>(reg->GetLength()));
        reg->Get(bytes.data(), static_cast<int64_t>(bytes.size()));
        break;
    }
    default:
        CValuePtr(node)->ToString();
        break;
    }
}

// Reads a feature through its principal interface; only GenericException may come out.
void readFeature(INode* node, SReadCount& count)
{
    // The feature is counted before the read, so a refusal is still part of the total.
    ++count.features;
    try {
        readValue(node);
        // The access mode is computed from conditions and formulas of its own, so a refusal there
        // counts too. Exceptions of other types pass through and fail the test.
        node->GetAccessMode();
        ++count.values;
    } catch (const GenICam::GenericException&) {
        ++count.refused;
    }
}

TEST(CNodeMapTest, EveryRealDescriptionLoadsAndReadsFeatureByFeature)
{
    const std::vector<fs::path> files = descriptionFiles();
    if (files.empty())
        GTEST_SKIP() << "no description files in " << kDescriptions << " (the shared folder is absent here)";
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string xml = readFile(file);
        CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
        // A fatal assertion ends the whole test at the first file that does not load, as the steps
        // after it need a map.
        ASSERT_TRUE(factory.IsLoaded()) << factory.GetLastError();
        CNodeMapRef ref(factory.CreateNodeMap());
        ASSERT_NE(ref._Ptr, nullptr);
        Dadad::Test::CZeroPort port;
        EXPECT_TRUE(ref._Connect(&port));

        // The file is parsed a second time without the layer, so the expected interfaces do not
        // rest on the code under test.
        pugi::xml_document document;
        ASSERT_TRUE(document.load_buffer(xml.data(), xml.size()));
        std::map<std::string, EInterfaceType> expected;
        expectedInterfaces(document.document_element(), expected);
        node_vector nodes;
        ref._GetNodes(nodes);
        size_t matched = 0;
        std::vector<std::string> defective;
        for (INode* node : nodes) {
            const std::string name = node->GetName().c_str();
            // A node that the expected list does not name is let through; the check runs the other
            // way, at the count below.
            const auto it = expected.find(name);
            if (it != expected.end()) {
                EXPECT_EQ(node->GetPrincipalInterfaceType(), it->second) << name;
                ++matched;
            }
            // The defect is kept by the implementation class and is not part of INode, hence the
            // cast and the include of an internal header.
            auto* impl = dynamic_cast<Detail::CNodeImpl*>(node);
            ASSERT_NE(impl, nullptr);
            if (impl->defective())
                defective.push_back(name + ": " + impl->defect());
        }
        // This catches a definition that the layer dropped without a word: its name would stand in
        // expected with no node to match it.
        EXPECT_EQ(matched, expected.size());
        // The message is built only when the check fails, so front() is never called on an empty
        // list.
        EXPECT_TRUE(defective.empty()) << defective.size() << " unusable, first " << defective.front();

        // every feature reachable from Root, each once; zeros first, then a pattern that turns on
        // more of the conditions and formulas
        Dadad::Test::CPatternPort patternPort;
        // The same map is read twice and only its port changes, so connecting the second port must
        // also do away with what was read through the first.
        for (IPort* memory : {static_cast<IPort*>(&port), static_cast<IPort*>(&patternPort)}) {
            ref._Connect(memory);
            SReadCount count;
            // A feature may stand in several categories, and categories could refer to each other;
            // the set keeps the counts right and the walk finite.
            std::set<INode*> seen;
            std::vector<INode*> pending{ref._GetNode("Root")};
            ASSERT_NE(pending.front(), nullptr);
            // The walk uses its own stack instead of recursion. Categories are opened and their
            // features pushed, and everything else is read as a feature.
            while (!pending.empty()) {
                INode* node = pending.back();
                pending.pop_back();
                if (!seen.insert(node).second)
                    continue;
                if (CCategoryPtr category = node) {
                    FeatureList_t features;
                    category->GetFeatures(features);
                    for (IValue* feature : features)
                        pending.push_back(feature->GetNode());
                    continue;
                }
                readFeature(node, count);
            }
            // Refusals alone would satisfy the rest of the test, so at least one feature must give
            // a value.
            EXPECT_GT(count.values, 0U);
            std::cout << file.filename().string() << (memory == &port ? " zeros" : " pattern") << ": " << nodes.size()
                      << " nodes, " << count.features << " features under Root, " << count.values
                      << " read to a value, " << count.refused << " refused with GenericException\n";
        }
    }
}

// What a node's access mode promises: a node that says it is readable reads without an access
// error, whatever the memory holds. Every value node of the map is tried, not only the features, as
// a feature reads through the others.
TEST(CNodeMapTest, EveryNodeOfARealDescriptionThatSaysReadableReadsWithoutAnAccessError)
{
    const std::vector<fs::path> files = descriptionFiles();
    if (files.empty())
        GTEST_SKIP() << "no description files in " << kDescriptions << " (the shared folder is absent here)";
    // Both ports are declared outside the loop, so they outlive every map that is connected to
    // them.
    Dadad::Test::CZeroPort zeros;
    Dadad::Test::CPatternPort pattern;
    size_t readable = 0;
    size_t refused = 0;
    std::vector<std::string> accessErrors;
    for (const fs::path& file : files) {
        const std::string xml = readFile(file);
        CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
        CNodeMapRef ref(factory.CreateNodeMap());
        ASSERT_NE(ref._Ptr, nullptr) << file.filename().string();
        node_vector nodes;
        ref._GetNodes(nodes);
        for (IPort* memory : {static_cast<IPort*>(&zeros), static_cast<IPort*>(&pattern)}) {
            ref._Connect(memory);
            for (INode* node : nodes) {
                const EInterfaceType kind = node->GetPrincipalInterfaceType();
                // These kinds have no value to read in the sense of this test. Readability is
                // asked last and again for each memory, since conditions may depend on the
                // registers.
                if (kind == intfICommand || kind == intfICategory || kind == intfIPort || kind == intfIEnumEntry ||
                    kind == intfIBase || !IsReadable(node))
                    continue;
                ++readable;
                try {
                    readValue(node);
                } catch (const GenICam::AccessException& e) {
                    // The access error is a kind of GenericException and must be caught before it.
                    // Both handlers count a refusal, but only this one records an error.
                    ++refused;
                    accessErrors.push_back(file.filename().string() + " " + node->GetName().c_str() + ": " +
                                           e.GetDescription());
                } catch (const GenICam::GenericException&) {
                    ++refused;  // a value the node cannot give (a zero divisor, no entry): not an access error
                }
            }
        }
    }
    std::cout << readable << " readable nodes over both memories, " << refused << " reads refused, "
              << accessErrors.size() << " of them as not readable\n";
    // All files are worked through before this check, so the number shown covers the whole set and
    // not just the first offender.
    EXPECT_TRUE(accessErrors.empty()) << accessErrors.size() << ", first " << accessErrors.front();
}

// The nodes a node reads, those of its conditions included, as the layer links them; itself first.
std::set<INode*> nodesRead(INode* node)
{
    std::set<INode*> seen;
    // A null argument, or a node of another class, casts to null and is dropped in the loop, so
    // the result is then empty.
    std::vector<Detail::CNodeImpl*> pending{dynamic_cast<Detail::CNodeImpl*>(node)};
    while (!pending.empty()) {
        Detail::CNodeImpl* next = pending.back();
        pending.pop_back();
        // Nodes already seen are not opened again, which ends the walk even where nodes refer to
        // each other in a circle.
        if (next == nullptr || !seen.insert(next).second)
            continue;
        std::vector<Detail::CNodeImpl*> written;
        // New links are appended straight to the work list, so the walk follows them to the end;
        // the nodes that would be written are collected apart and ignored.
        next->collectLinks(pending, written);
    }
    return seen;
}

// The value as text, or why it was refused.
std::string valueText(INode* node, bool ignoreCache)
{
    // A refusal becomes text as well, so two reads can be compared even where both are refused:
    // they agree only when the reason is the same.
    try {
        return CValuePtr(node)->ToString(false, ignoreCache).c_str();
    } catch (const GenICam::GenericException& e) {
        return std::string("refused: ") + e.GetDescription();
    }
}

// The values a selector is set to: its available entries, both ends of an integer, both Booleans.
std::vector<int64_t> selectorValues(INode* node)
{
    // On an exception the values gathered so far are returned, so a selector that cannot be read
    // in full is tried with fewer values or none.
    std::vector<int64_t> values;
    try {
        if (CEnumerationPtr enumeration = node) {
            node_vector entries;
            enumeration->GetEntries(entries);
            for (INode* entry : entries) {
                if (IsAvailable(entry))
                    values.push_back(CEnumEntryPtr(entry)->GetValue());
            }
        } else if (CIntegerPtr integer = node) {
            // Only the two ends are taken, as an integer range may be far too long to walk.
            values = {integer->GetMin(), integer->GetMax()};
        } else if (CBooleanPtr(node).IsValid()) {
            values = {1, 0};
        }
    } catch (const GenICam::GenericException&) {
    }
    return values;
}

// False means that the node refused the value, which the caller treats as a value to skip and not
// as a failure.
bool writeSelector(INode* node, int64_t value)
{
    try {
        if (CEnumerationPtr enumeration = node)
            enumeration->SetIntValue(value);
        else if (CIntegerPtr integer = node)
            integer->SetValue(value);
        else
            CBooleanPtr(node)->SetValue(value != 0);
        return true;
    } catch (const GenICam::GenericException&) {
        return false;
    }
}

// After every value of every selector, the features it selects read through the cache as they read
// from the device, and their kept access modes are those computed afresh. The device shows other
// values behind the same registers for the new selector value wherever a selected feature does not
// read the selector itself (one that does finds its registers through it).
TEST(CNodeMapTest, EverySelectorWriteLeavesTheSelectedFeaturesAsTheDeviceShowsThem)
{
    const std::vector<fs::path> files = descriptionFiles();
    if (files.empty())
        GTEST_SKIP() << "no description files in " << kDescriptions << " (the shared folder is absent here)";
    size_t compared = 0;
    // The counter is 8 bits wide and wraps after 255, which does no harm: it only has to make the
    // bytes differ from one step to the next.
    uint8_t step = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string xml = readFile(file);
        CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
        CNodeMapRef ref(factory.CreateNodeMap());
        ASSERT_NE(ref._Ptr, nullptr);
        // Each file starts on new memory, so what was poked for one description cannot reach the
        // next.
        Dadad::Test::CSparseMemoryPort port(0xFF);
        ref._Connect(&port);
        node_vector nodes;
        ref._GetNodes(nodes);
        for (INode* selector : nodes) {
            CSelectorPtr selecting(selector);
            if (!selecting->IsSelector() || !IsWritable(selector))
                continue;
            FeatureList_t selected;
            selecting->GetSelectedFeatures(selected);
            // These are the nodes behind the selector itself. A selected feature that shares any
            // of them is left out of the poking below, which would otherwise overwrite the
            // selector's own register.
            const std::set<INode*> own = nodesRead(selector);
            for (const int64_t value : selectorValues(selector)) {
                SCOPED_TRACE(std::string(selector->GetName().c_str()) + " = " + std::to_string(value));
                // The read before the write fills the cache for the old selector value; without it
                // there would be nothing stale to detect. The text itself is not needed.
                for (IValue* feature : selected)
                    valueText(feature->GetNode(), false);
                if (!writeSelector(selector, value))
                    continue;
                ++step;
                for (IValue* feature : selected) {
                    const std::set<INode*> read = nodesRead(feature->GetNode());
                    // Such a feature finds another register through the new selector value, so its
                    // memory is left alone; it is still compared below.
                    if (std::any_of(read.begin(), read.end(), [&own](INode* node) { return own.count(node) != 0; }))
                        continue;
                    for (INode* node : read) {
                        CRegisterPtr reg(node);
                        if (!reg.IsValid())
                            continue;
                        try {
                            const int64_t address = reg->GetAddress();
                            // At most 64 bytes are changed, which is enough to make a value differ
                            // without walking through large registers.
                            const int64_t length = std::min<int64_t>(reg->GetLength(), 64);
                            // The byte depends on the step and the position and is cut to 8 bits:
                            // step 2 at offset 3 gives 77, and step 3 at the same offset gives
                            // 114.
                            for (int64_t k = 0; k < length; ++k)
                                port.poke(address + k, static_cast<uint8_t>(step * 37 + k));
                        } catch (const GenICam::GenericException&) {
                        }
                    }
                }
                // The modes are stored before the invalidation and compared after it, so a mode
                // that was kept too long shows up as a difference.
                std::vector<EAccessMode> kept;
                for (IValue* feature : selected) {
                    INode* node = feature->GetNode();
                    SCOPED_TRACE(node->GetName().c_str());
                    kept.push_back(node->GetAccessMode());
                    // The cached read must come first, since the read past the cache could refresh
                    // the stored value and hide a stale one.
                    const std::string cached = valueText(node, false);
                    EXPECT_EQ(cached, valueText(node, true));
                    ++compared;
                }
                // Dropping all kept state forces each access mode to be computed again from the
                // memory.
                ref._InvalidateNodes();
                for (size_t k = 0; k < selected.size(); ++k)
                    EXPECT_EQ(selected[k]->GetNode()->GetAccessMode(), kept[k]) << selected[k]->GetNode()->GetName();
            }
        }
    }
    std::cout << compared << " selected features compared after their selector's writes\n";
    // Files without any writable selector would compare nothing and pass, so some comparison must
    // have taken place.
    EXPECT_GT(compared, 0U);
}

// Features of the makers' files written through converters whose formulas are lookup tables, bit
// fields or constants: every value the feature offers, written with Verify, reads back as written
// (a command executes). Memory reads 0xFF, so that the presence bits are set; a selector is set first
// where the feature depends on it.
TEST(CNodeMapTest, RealFeaturesOverConvertersTakeEveryValueTheyOffer)
{
    if (descriptionFiles().empty())
        GTEST_SKIP() << "no description files in " << kDescriptions << " (the shared folder is absent here)";
    // File and feature are required. The selector and its entry are either both given or both
    // null, as only the selector is tested before use.
    struct SCase
    {
        const char* file;
        const char* feature;
        // a selector and the entry it is set to first, or null
        const char* selector;
        const char* entry;
    };
    const SCase cases[] = {
        {"PGR_GS3_U3_51S5M.xml", "PixelFormat", nullptr, nullptr},
        {"PGR_GS3_U3_51S5M.xml", "SensorShutterMode", nullptr, nullptr},
        {"PGR_GS3_U3_51S5M.xml", "TriggerSelector", nullptr, nullptr},
        {"PGR_GS3_U3_51S5M.xml", "LineMode", nullptr, nullptr},
        {"PGR_GS3_U3_51S5M.xml", "TriggerOverlap", "TriggerSelector", "FrameStart"},
        {"PGR_GS3_U3_51S5M.xml", "RemoveLimits", "ParameterSelector", "Gain"},
        {"AVT_GT1930.xml", "PvDummyFrameStartTriggerMode", nullptr, nullptr},
        {"AVT_Mako_G125B.xml", "PvDummyFrameStartTriggerMode", nullptr, nullptr},
        {"AVT_Manta_G507C.xml", "PvDummyFrameStartTriggerMode", nullptr, nullptr},
        {"Teledyne_ShadoBox.xml", "DeviceRegistersStreamingStart", nullptr, nullptr},
        {"Teledyne_ShadoBox.xml", "DeviceRegistersStreamingEnd", nullptr, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.feature);
        const std::string xml = readFile(kDescriptions / c.file);
        CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
        CNodeMapRef ref(factory.CreateNodeMap());
        ASSERT_NE(ref._Ptr, nullptr);
        // Each case has its own map and memory, so values written for one feature do not carry
        // over to another.
        Dadad::Test::CSparseMemoryPort port(0xFF);
        ref._Connect(&port);
        if (c.selector != nullptr) {
            // The selector is set before the feature is looked at, because its writability,
            // checked below, may depend on it. A refused entry ends the test, as the case would
            // then prove nothing.
            ASSERT_NO_THROW(CEnumerationPtr(ref._GetNode(c.selector))->FromString(c.entry));
        }
        INode* node = ref._GetNode(c.feature);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(IsWritable(node));
        size_t written = 0;
        try {
            if (CEnumerationPtr enumeration = node) {
                node_vector entries;
                enumeration->GetEntries(entries);
                for (INode* entry : entries) {
                    // Entries that are not available may rightly be refused, so only those on
                    // offer are written.
                    if (!IsAvailable(entry))
                        continue;
                    const int64_t value = CEnumEntryPtr(entry)->GetValue();
                    SCOPED_TRACE(CEnumEntryPtr(entry)->GetSymbolic().c_str());
                    enumeration->SetIntValue(value);
                    // The read goes back through the converter, so both of its formulas have to
                    // agree on the value.
                    EXPECT_EQ(enumeration->GetIntValue(), value);
                    ++written;
                }
            } else if (CBooleanPtr boolean = node) {
                // The sequence contains both changes, true to false and false to true, whatever
                // the memory held at first.
                for (const bool value : {true, false, true}) {
                    boolean->SetValue(value);
                    EXPECT_EQ(boolean->GetValue(), value);
                    ++written;
                }
            } else {
                // What is neither an enumeration nor a Boolean is taken as a command. It has no
                // value to compare, so executing without an exception is the whole check.
                CCommandPtr(node)->Execute();
                ++written;
            }
        } catch (const GenICam::GenericException& e) {
            // The exception is recorded as a failure of this case, and the loop goes on to the
            // next one.
            ADD_FAILURE() << e.GetDescription();
        }
        // An enumeration with no available entry would write nothing and raise no error, so at
        // least one write is demanded.
        EXPECT_GT(written, 0U);
    }
}

}  // namespace
}  // namespace GenApi_3_0
