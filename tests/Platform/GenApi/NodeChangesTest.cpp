// How changes travel through a node map: the dependency graph, callbacks that fire once per change,
// invalidation by writes, pInvalidator and selectors, and polling.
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
