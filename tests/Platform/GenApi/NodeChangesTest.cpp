// How changes travel through a node map: the dependency graph, callbacks that fire once per change,
// invalidation by writes, pInvalidator and selectors (and how far it goes), access modes kept until a
// change they depend on, and polling.
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "GenApi/GenApi.h"
#include "Support/GenApiTestMap.h"

namespace {

using namespace GenApi;
using Dadad::Test::CTestNodeMap;

std::string intReg(const std::string& name, int address, const std::string& extra = "")
{
    return "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(address) +
           "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
           "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>" +
           extra + "</IntReg>\n";
}

// Width and Height over registers; PayloadSize either computed from them or a register of the device
// that names WidthReg as its invalidator; a selector choosing one of two gains by address and a level
// that the device multiplexes behind one address; a polled temperature.
std::string cameraBody(bool computedPayload)
{
    std::string body = R"(
      <Category Name="Root"><pFeature>Width</pFeature><pFeature>PayloadSize</pFeature>
        <pFeature>GainSelector</pFeature><pFeature>Gain</pFeature></Category>
      <Integer Name="Width"><pValue>WidthReg</pValue><Min>1</Min><Max>4096</Max></Integer>
      <Integer Name="Height"><pValue>HeightReg</pValue><Min>1</Min><Max>4096</Max></Integer>
      <Integer Name="OffsetX"><pValue>OffsetXReg</pValue><Min>0</Min><pMax>OffsetXMax</pMax></Integer>
      <IntSwissKnife Name="OffsetXMax"><pVariable Name="W">Width</pVariable><Formula>4096-W</Formula></IntSwissKnife>
      <Enumeration Name="GainSelector"><EnumEntry Name="All"><Value>0</Value></EnumEntry>
        <EnumEntry Name="Red"><Value>1</Value><pIsAvailable>RedAvailable</pIsAvailable></EnumEntry>
        <pValue>GainSelectorReg</pValue><pSelected>Gain</pSelected><pSelected>Level</pSelected></Enumeration>
      <Integer Name="RedAvailable"><Value>1</Value></Integer>
      <Integer Name="Gain"><pValue>GainReg</pValue></Integer>
      <IntReg Name="GainReg"><Address>0x40</Address><pIndex Offset="4">GainSelectorReg</pIndex><Length>4</Length>
        <AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
      <Integer Name="Level"><pValue>LevelReg</pValue></Integer>
      <Integer Name="DeviceTemperature"><pValue>TemperatureReg</pValue></Integer>
    )";
    body += intReg("WidthReg", 0x10) + intReg("HeightReg", 0x14) + intReg("OffsetXReg", 0x18) +
            intReg("GainSelectorReg", 0x30) + intReg("LevelReg", 0x50) +
            intReg("TemperatureReg", 0x60, "<PollingTime>100</PollingTime>");
    if (computedPayload)
        body += R"(<IntSwissKnife Name="PayloadSize"><pVariable Name="W">Width</pVariable>
          <pVariable Name="H">Height</pVariable><Formula>W*H</Formula></IntSwissKnife>)";
    else
        body += R"(<Integer Name="PayloadSize"><pValue>PayloadSizeReg</pValue></Integer>)" +
                intReg("PayloadSizeReg", 0x20, "<pInvalidator>WidthReg</pInvalidator>");
    return body;
}

// Counts the calls per node name.
struct SCounter
{
    std::map<std::string, int> calls;
    void onChange(INode* node) { ++calls[node->GetName().str()]; }
};

TEST(CNodeChangesTest, DependencyGraphFollowsEveryReference)
{
    CTestNodeMap map(cameraBody(true));
    ASSERT_TRUE(map.loaded()) << map.error();
    auto names = [](const node_vector& nodes) {
        std::set<std::string> out;
        for (INode* node : nodes)
            out.insert(node->GetName().str());
        return out;
    };
    node_vector parents;
    map.node("WidthReg")->GetParents(parents);
    EXPECT_EQ(names(parents), std::set<std::string>{"Width"});
    parents.clear();
    map.node("Width")->GetParents(parents);
    EXPECT_EQ(names(parents), (std::set<std::string>{"OffsetXMax", "PayloadSize", "Root"}));
    parents.clear();
    map.node("RedAvailable")->GetParents(parents);
    EXPECT_EQ(names(parents), std::set<std::string>{"EnumEntry_GainSelector_Red"});
    parents.clear();
    map.node("EnumEntry_GainSelector_Red")->GetParents(parents);
    EXPECT_EQ(names(parents), std::set<std::string>{"GainSelector"});

    EXPECT_TRUE(map.node("Width")->IsFeature());
    EXPECT_FALSE(map.node("WidthReg")->IsFeature());
    EXPECT_FALSE(map.node("Height")->IsFeature());  // no category lists it

    CSelectorPtr selector(map.node("GainSelector"));
    ASSERT_TRUE(selector.IsValid());
    EXPECT_TRUE(selector->IsSelector());
    FeatureList_t selected;
    selector->GetSelectedFeatures(selected);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0]->GetNode()->GetName(), "Gain");
    CSelectorPtr gain(map.node("Gain"));
    EXPECT_FALSE(gain->IsSelector());
    FeatureList_t selecting;
    gain->GetSelectingFeatures(selecting);
    ASSERT_EQ(selecting.size(), 1u);
    EXPECT_EQ(selecting[0]->GetNode()->GetName(), "GainSelector");
}

TEST(CNodeChangesTest, WriteFiresOnceForTheNodeAndEachDependent)
{
    for (const bool computed : {true, false}) {
        SCOPED_TRACE(computed ? "computed PayloadSize" : "PayloadSize register with pInvalidator");
        CTestNodeMap map(cameraBody(computed));
        ASSERT_TRUE(map.loaded()) << map.error();
        map.port().setU32Be(0x10, 640);
        map.port().setU32Be(0x14, 480);
        SCounter counter;
        CallbackHandleType handles[4] = {};
        const char* watched[] = {"Width", "PayloadSize", "OffsetX", "Height"};
        for (int k = 0; k < 4; ++k)
            handles[k] = Register(map.node(watched[k]), counter, &SCounter::onChange);
        map.port().setU32Be(0x20, 640 * 480);
        EXPECT_EQ(CIntegerPtr(map.node("PayloadSize"))->GetValue(), 640 * 480);

        CIntegerPtr(map.node("Width"))->SetValue(320);
        // Width through its register and through itself, PayloadSize through Width or its invalidator:
        // one call each; OffsetX's range reads Width, so it changed too; Height did not
        EXPECT_EQ(counter.calls, (std::map<std::string, int>{{"OffsetX", 1}, {"PayloadSize", 1}, {"Width", 1}}));
        map.port().setU32Be(0x20, 320 * 480);  // what the device computes
        EXPECT_EQ(CIntegerPtr(map.node("PayloadSize"))->GetValue(), 320 * 480);

        // a refused write changes nothing and fires nothing
        counter.calls.clear();
        EXPECT_THROW(CIntegerPtr(map.node("Width"))->SetValue(0), GenICam::OutOfRangeException);
        EXPECT_TRUE(counter.calls.empty());

        for (CallbackHandleType handle : handles)
            EXPECT_TRUE(Deregister(handle));
        CIntegerPtr(map.node("Width"))->SetValue(640);
        EXPECT_TRUE(counter.calls.empty());
    }
}

TEST(CNodeChangesTest, SelectorChangeInvalidatesAndRereadsTheSelected)
{
    CTestNodeMap map(cameraBody(true));
    ASSERT_TRUE(map.loaded()) << map.error();
    auto& port = map.port();
    port.setU32Be(0x40, 10);  // gain of All
    port.setU32Be(0x44, 11);  // gain of Red
    port.setU32Be(0x50, 100);
    CIntegerPtr gain(map.node("Gain"));
    CIntegerPtr level(map.node("Level"));
    EXPECT_EQ(gain->GetValue(), 10);
    EXPECT_EQ(level->GetValue(), 100);
    SCounter counter;
    Register(map.node("Gain"), counter, &SCounter::onChange);
    Register(map.node("Level"), counter, &SCounter::onChange);

    port.setU32Be(0x50, 200);  // the device shows Red's level behind the same address
    CEnumerationPtr(map.node("GainSelector"))->FromString("Red");
    EXPECT_EQ(counter.calls, (std::map<std::string, int>{{"Gain", 1}, {"Level", 1}}));
    port.forgetAccesses();
    EXPECT_EQ(gain->GetValue(), 11);
    EXPECT_EQ(level->GetValue(), 200);
    EXPECT_EQ(port.reads(), 2u);
}

// Only a node whose value is known to change invalidates the nodes naming it as pInvalidator; the
// features a selector selects are invalidated, and so are the nodes that name a written node, but
// neither passes it on.
TEST(CNodeChangesTest, InvalidationReachesOneStepFromWhatChanged)
{
    CTestNodeMap map(std::string(R"(
      <Enumeration Name="Selector"><EnumEntry Name="A"><Value>0</Value></EnumEntry>
        <EnumEntry Name="B"><Value>1</Value></EnumEntry><pValue>SelectorReg</pValue><pSelected>Gain</pSelected>
      </Enumeration>
      <Integer Name="Gain"><pValue>GainReg</pValue></Integer>
      <Integer Name="GainRawView"><pValue>GainRaw</pValue></Integer>
      <Integer Name="DerivedView"><pValue>Derived</pValue></Integer>)") +
                     intReg("SelectorReg", 0x10) + intReg("GainReg", 0x14) +
                     intReg("GainRaw", 0x18, "<pInvalidator>Gain</pInvalidator>") +
                     intReg("Derived", 0x1C, "<pInvalidator>GainRawView</pInvalidator>"));
    ASSERT_TRUE(map.loaded()) << map.error();
    SCounter counter;
    for (const char* name :
         {"Selector", "SelectorReg", "Gain", "GainReg", "GainRaw", "GainRawView", "Derived", "DerivedView"})
        Register(map.node(name), counter, &SCounter::onChange);
    struct SCase
    {
        const char* what;
        std::function<void()> change;
        std::set<std::string> fired;
    };
    const SCase cases[] = {
        {"a selector write: the selected feature is invalidated, what names it is not",
         [&map] { CEnumerationPtr(map.node("Selector"))->FromString("B"); },
         {"Selector", "SelectorReg", "Gain"}},
        {"a write of the feature: what names it is invalidated, and what reads that, but no further",
         [&map] { CIntegerPtr(map.node("Gain"))->SetValue(7); },
         {"Gain", "GainReg", "GainRaw", "GainRawView"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"Gain", "GainRawView", "DerivedView"})
            CIntegerPtr(map.node(name))->GetValue();
        counter.calls.clear();
        c.change();
        std::set<std::string> fired;
        for (const auto& [name, calls] : counter.calls) {
            fired.insert(name);
            EXPECT_EQ(calls, 1) << name;
        }
        EXPECT_EQ(fired, c.fired);
    }
}

// Access modes are kept between operations; every change they may depend on drops them: a write
// through an overlapping register, a register its invalidator made the device change, a selected
// feature (or a register it reads) the device shows otherwise, an index that moved, a register read
// afresh with other bytes.
// One that cannot be kept (a NoCache condition) follows the device at once.
TEST(CNodeChangesTest, KeptAccessModesFollowEveryChangeTheyDependOn)
{
    const std::string body = std::string(R"(
      <MaskedIntReg Name="ReadyBit"><Address>0x20</Address><Length>4</Length><AccessMode>RO</AccessMode>
        <pPort>Device</pPort><Bit>31</Bit><Endianess>BigEndian</Endianess></MaskedIntReg>
      <Integer Name="ByOverlap"><pIsAvailable>ReadyBit</pIsAvailable><pValue>FeatureReg</pValue></Integer>
      <Integer Name="ByInvalidator"><pIsAvailable>StatusReg</pIsAvailable><pValue>FeatureReg</pValue></Integer>
      <Integer Name="ByNoCache"><pIsAvailable>LiveReg</pIsAvailable><pValue>FeatureReg</pValue></Integer>
      <Integer Name="ByReread"><pIsAvailable>ReadyReg</pIsAvailable><pValue>FeatureReg</pValue></Integer>
      <Enumeration Name="Selector"><EnumEntry Name="A"><Value>0</Value></EnumEntry>
        <EnumEntry Name="B"><Value>1</Value></EnumEntry><pValue>SelectorReg</pValue><pSelected>Mode</pSelected>
      </Enumeration>
      <Enumeration Name="Mode"><EnumEntry Name="Off"><Value>0</Value></EnumEntry>
        <EnumEntry Name="On"><Value>1</Value></EnumEntry><pValue>ModeReg</pValue></Enumeration>
      <IntSwissKnife Name="ModeIsOn"><pVariable Name="M">Mode</pVariable><Formula>M = 1</Formula></IntSwissKnife>
      <Integer Name="BySelected"><pIsAvailable>ModeIsOn</pIsAvailable><pValue>FeatureReg</pValue></Integer>
      <Integer Name="BySelectedRegister"><pIsAvailable>ModeReg</pIsAvailable><pValue>FeatureReg</pValue></Integer>
      <Integer Name="ByIndex"><pIndex>Index</pIndex><pValueIndexed Index="0">FeatureReg</pValueIndexed></Integer>
      <Integer Name="Index"><pValue>IndexReg</pValue></Integer>)") +
                             intReg("FeatureReg", 0x10) + intReg("FlagsReg", 0x20) +
                             intReg("StatusReg", 0x30, "<pInvalidator>TriggerModeReg</pInvalidator>") +
                             intReg("TriggerModeReg", 0x34) + intReg("LiveReg", 0x38, "<Cachable>NoCache</Cachable>") +
                             intReg("ReadyReg", 0x3C) + intReg("SelectorReg", 0x40) + intReg("ModeReg", 0x44) +
                             intReg("IndexReg", 0x48);
    struct SCase
    {
        const char* node;
        uint32_t before;  // the device's word at address, read first
        int64_t address;
        std::function<void(CTestNodeMap&)> change;
        EAccessMode from;
        EAccessMode to;
    };
    const SCase cases[] = {
        {"ByOverlap", 1, 0x20, [](CTestNodeMap& map) { CIntegerPtr(map.node("FlagsReg"))->SetValue(0); }, RW, NA},
        {"ByInvalidator", 1, 0x30,
         [](CTestNodeMap& map) {
             map.port().setU32Be(0x30, 0);  // what the device does when the mode is written
             CIntegerPtr(map.node("TriggerModeReg"))->SetValue(3);
         },
         RW, NA},
        {"ByNoCache", 1, 0x38, [](CTestNodeMap& map) { map.port().setU32Be(0x38, 0); }, RW, NA},
        {"ByReread", 1, 0x3C,
         [](CTestNodeMap& map) {
             map.port().setU32Be(0x3C, 0);
             CIntegerPtr(map.node("ReadyReg"))->GetValue(false, true);
         },
         RW, NA},
        {"BySelected", 0, 0x44,
         [](CTestNodeMap& map) {
             map.port().setU32Be(0x44, 1);  // the device shows selector B's mode behind the same address
             CEnumerationPtr(map.node("Selector"))->FromString("B");
         },
         NA, RW},
        {"BySelectedRegister", 0, 0x44,
         [](CTestNodeMap& map) {
             map.port().setU32Be(0x44, 1);
             CEnumerationPtr(map.node("Selector"))->FromString("B");
         },
         NA, RW},
        {"ByIndex", 0, 0x48, [](CTestNodeMap& map) { CIntegerPtr(map.node("Index"))->SetValue(1); }, RW, NA},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.node);
        CTestNodeMap map(body);
        ASSERT_TRUE(map.loaded()) << map.error();
        map.port().setU32Be(c.address, c.before);
        EXPECT_EQ(map.node(c.node)->GetAccessMode(), c.from);
        CEnumerationPtr(map.node("Mode"))->GetIntValue();
        c.change(map);
        EXPECT_EQ(map.node(c.node)->GetAccessMode(), c.to);
        map.ref()._InvalidateNodes();
        EXPECT_EQ(map.node(c.node)->GetAccessMode(), c.to);
    }
}

// Formulas that share variables are common (a lock over several conditions, each over the same
// registers): each node's access mode is computed once, not once per path to it.
TEST(CNodeChangesTest, SharedVariablesHaveTheirAccessModeComputedOnce)
{
    constexpr int kLevels = 16;
    std::string body;
    for (int level = 0; level < kLevels; ++level) {
        const std::string below = level + 1 < kLevels ? "Level" + std::to_string(level + 1) : "BottomReg";
        body += "<IntSwissKnife Name=\"Level" + std::to_string(level) + "\"><pVariable Name=\"A\">" + below +
                "</pVariable><pVariable Name=\"B\">" + below + "</pVariable><Formula>A + B</Formula></IntSwissKnife>\n";
    }
    body += intReg("BottomReg", 0x10);
    GenApi::CNodeMapFactory factory(ContentType_Xml, Dadad::Test::registerDescription(body));
    CNodeMapRef ref(factory.CreateNodeMap());
    ASSERT_NE(ref._Ptr, nullptr) << factory.GetLastError();
    // counts how often the modes below reach the device's port
    class CCountingPort final : public IPort
    {
    public:
        EAccessMode GetAccessMode() const override
        {
            ++asked;
            return RW;
        }
        void Read(void* buffer, int64_t, int64_t length) override { std::memset(buffer, 0, size_t(length)); }
        void Write(const void*, int64_t, int64_t) override {}
        mutable int asked = 0;
    } port;
    ref._Connect(&port);
    port.asked = 0;
    EXPECT_EQ(ref._GetNode("Level0")->GetAccessMode(), RO);
    EXPECT_LE(port.asked, 4);  // one path per level would ask 2^16 times
    port.asked = 0;
    EXPECT_EQ(ref._GetNode("Level0")->GetAccessMode(), RO);
    EXPECT_LE(port.asked, 1);  // kept: only the port's own mode is asked again
}

TEST(CNodeChangesTest, PollFiresOnTheFirstPollAndThenOnChangesOnly)
{
    CTestNodeMap map(cameraBody(true));
    ASSERT_TRUE(map.loaded()) << map.error();
    map.port().setU32Be(0x60, 40);
    SCounter counter;
    Register(map.node("DeviceTemperature"), counter, &SCounter::onChange);
    Register(map.node("TemperatureReg"), counter, &SCounter::onChange);
    struct SStep
    {
        int64_t elapsedMs;
        uint32_t deviceValue;
        int expectedCalls;  // per node
    };
    const SStep steps[] = {
        {100, 40, 1},  // first poll: no earlier value known
        {100, 40, 0},  // unchanged
        {50, 41, 0},   // changed, but not yet due
        {50, 41, 1},   // due: the change is seen
        {250, 41, 0},  // one poll however long the wait
        {100, 42, 1},
    };
    int step = 0;
    for (const SStep& s : steps) {
        SCOPED_TRACE(step++);
        counter.calls.clear();
        map.port().setU32Be(0x60, s.deviceValue);
        map.ref()._Poll(s.elapsedMs);
        EXPECT_EQ(counter.calls["DeviceTemperature"], s.expectedCalls);
        EXPECT_EQ(counter.calls["TemperatureReg"], s.expectedCalls);
    }
    EXPECT_EQ(CIntegerPtr(map.node("DeviceTemperature"))->GetValue(), 42);

    // a node that stops being readable is a change, and one that stays so is not
    map.port().setAccessMode(NA);
    counter.calls.clear();
    map.ref()._Poll(100);
    EXPECT_EQ(counter.calls["DeviceTemperature"], 1);
    map.ref()._Poll(100);
    EXPECT_EQ(counter.calls["DeviceTemperature"], 1);
}

TEST(CNodeChangesTest, CallbacksThatThrowOrWriteDoNotBreakTheMap)
{
    CTestNodeMap map(cameraBody(true));
    ASSERT_TRUE(map.loaded()) << map.error();
    CIntegerPtr width(map.node("Width"));
    int calls = 0;
    // throws: the write still succeeds and the next callback still runs
    Register(map.node("Width"), [](INode*) { throw GENERIC_EXCEPTION("a client fails"); });
    // writes the node it watches, which changes it again: bounded, not endless
    Register(map.node("Width"), [&calls, width](INode*) {
        ++calls;
        width->SetValue(width->GetValue() % 4000 + 1);
    });
    // runs after the lock is released
    int outside = 0;
    Register(
        map.node("Width"), [&outside](INode*) { ++outside; }, cbPostOutsideLock);
    EXPECT_NO_THROW(width->SetValue(100));
    EXPECT_GE(calls, 2);
    EXPECT_LE(calls, 16);
    EXPECT_EQ(outside, calls);
}

}  // namespace
