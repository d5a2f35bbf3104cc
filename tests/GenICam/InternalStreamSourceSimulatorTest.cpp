// The stream source against the in-process simulator in a network namespace of the test's own, found by
// unicast: chunk values of real chunk frames, and a line-scan description with compression on.
#include "GenICam/Src/InternalStreamSource.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenApi/Types.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/TransportLayer.h"
#include "Support/ChunkMapping.h"
#include "Support/Eventually.h"
#include "Support/LogCapture.h"
#include "Support/NamespaceSimulator.h"
#include "Support/SystemCameras.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::CNamespaceScope;
using Dadad::Test::CNamespaceSimulator;
using Dadad::Test::eventually;
using Dadad::Test::findByUnicast;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::GenICam::CInternalStreamSource;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;

// Passed to chunksMapped before the start: the test compares value texts, and a chunk whose id
// leads to no feature would leave nothing to compare.
constexpr uint32_t kFrameIdChunk = 0x00010002;
// An upper bound and no expected wait: at the 200 frames per second the chunk test sets, a frame
// is due about every 5 ms.
constexpr uint32_t kFrameTimeoutMs = 5000;

// The simulator found and connected from inside its namespace, which the test's thread stays in.
class CSimulatorCamera
{
public:
    // Goes on step by step and gives up at the first step that fails, leaving camera() empty.
    // Nothing is thrown here on purpose, so a test has to look at error() and at camera() before
    // it uses the camera.
    explicit CSimulatorCamera(Dadad::Gvsim::SConfig config)
        : m_sim("10.78.0.1", config)
    {
        if (!m_sim.ok())
            return;
        // Entered before the search, because the simulator's address is looked for from inside its
        // namespace.
        m_inside = std::make_unique<CNamespaceScope>(m_sim.namespaceName());
        if (!m_inside->entered())
            return;
        m_camera = findByUnicast(m_sim.address());
        // A camera that is found but refuses control is dropped, so a camera() that is not empty
        // has been connected.
        if (m_camera && !m_camera->connect(CInternalCamera::accessPermissionControl))
            m_camera.reset();
    }
    ~CSimulatorCamera()
    {
        // The destructor body runs before the members are destroyed, so the disconnect still
        // happens inside the namespace and with the simulator alive.
        if (m_camera)
            m_camera->disConnect();
    }
    const TSharedPtr<CInternalCamera>& camera() const { return m_camera; }
    // Empty as soon as the simulator itself is up, even if entering, finding or connecting failed.
    // The tests therefore skip only for a missing simulator and fail on an empty camera().
    std::string error() const { return m_sim.ok() ? "" : m_sim.error(); }

private:
    // The order of these members matters: they are destroyed from the bottom up, so the camera
    // reference goes first, then the thread leaves the namespace, and the simulator ends last.
    CNamespaceSimulator m_sim;
    std::unique_ptr<CNamespaceScope> m_inside;
    TSharedPtr<CInternalCamera> m_camera;
};

TEST(CInternalStreamSourceSimulatorTest, ChunkFramesGiveTheFrameIdOfTheirBlock)
{
    Dadad::Gvsim::SConfig config;
    config.frameRate = 200;
    CSimulatorCamera sim(config);
    if (!sim.error().empty())
        GTEST_SKIP() << "no simulator in a namespace of our own: " << sim.error();
    const TSharedPtr<CInternalCamera>& camera = sim.camera();
    ASSERT_TRUE(camera);
    ASSERT_TRUE(CInternalParameterNode(camera, CString("ChunkModeActive")).setBoolValue(true));
    // The selector comes first, since ChunkEnable acts on the chunk that is selected at that
    // moment.
    ASSERT_TRUE(CInternalParameterNode(camera, CString("ChunkSelector")).setEnumValueBySymbol(CString("FrameID")));
    ASSERT_TRUE(CInternalParameterNode(camera, CString("ChunkEnable")).setBoolValue(true));
    ASSERT_TRUE(Dadad::Test::chunksMapped(*camera, kFrameIdChunk));

    CInternalStreamSource source(camera, 0);
    ASSERT_TRUE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        CFrame frame;
        ASSERT_TRUE(source.getFrame(frame, kFrameTimeoutMs));
        std::vector<std::string> texts;
        // Gathers the texts of all chunks into one list, so the single comparison below also fails
        // if another chunk yields a value. A frame of block 3 has to give exactly "ChunkFrameID
        // Value:3".
        for (uint32_t index = 0; index < frame.getChunkCount(); ++index) {
            uint32_t id = 0;
            Vorna::Infra::TVector<CString> values;
            ASSERT_TRUE(frame.getChunkDataByIndex(index, id, values));
            for (const CString& value : values)
                texts.emplace_back(value.c_str());
        }
        EXPECT_EQ(texts, std::vector<std::string>{"ChunkFrameID Value:" + std::to_string(frame.getBlockId())});
        EXPECT_GT(frame.getImageSize(), 0u);
    }
    EXPECT_TRUE(source.stopGrabbing());
}

// The built-in description with a line-scan type and compression switched on, as constants.
std::string compressedLineScanXml()
{
    std::string xml = Dadad::Gvsim::builtinXml();
    // the built-in area-scan type makes way for a line-scan one
    const std::string ownType = "<Enumeration Name=\"DeviceScanType\"";
    // Marks the end of the part to replace, which covers the enumeration, this integer and
    // whatever lies between them.
    const std::string ownValue = "<Integer Name=\"DeviceScanTypeValue\"><Value>0</Value></Integer>";
    const size_t from = xml.find(ownType);
    const size_t to = xml.find(ownValue);
    // If a marker is missing or they come in the other order, the text stays as it was, and the
    // test's look at DeviceScanType has to notice. The length includes the end marker: from 1000
    // and to 1300 with its 62 characters replace 362.
    if (from != std::string::npos && to != std::string::npos && to > from)
        xml.replace(from, to + ownValue.size() - from,
                    "<Enumeration Name=\"DeviceScanType\" NameSpace=\"Standard\">"
                    "<EnumEntry Name=\"Areascan\" NameSpace=\"Standard\"><Value>0</Value></EnumEntry>"
                    "<EnumEntry Name=\"Linescan\" NameSpace=\"Standard\"><Value>1</Value></EnumEntry>"
                    "<pValue>DeviceScanTypeValue</pValue></Enumeration>"
                    "<Integer Name=\"DeviceScanTypeValue\"><Value>1</Value></Integer>");
    const std::string root = "<Category Name=\"Root\" NameSpace=\"Standard\">";
    const std::string extra = R"(
  <Integer Name="CompressValue"><Value>1</Value></Integer>
  <Enumeration Name="Compress" NameSpace="Custom">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On"><Value>1</Value></EnumEntry>
    <pValue>CompressValue</pValue>
  </Enumeration>
)";
    // The new nodes become siblings just ahead of the root category. Without that category find
    // gives npos and insert throws std::out_of_range, so a changed description cannot slip through
    // here.
    xml.insert(xml.find(root), extra);
    return xml;
}

TEST(CInternalStreamSourceSimulatorTest, CompressionOnALineScanCameraWithoutTheFilterDriverFailsTheStart)
{
    // The process id keeps test processes that run side by side from sharing the file.
    const std::string path = "/tmp/dadad-linescan-" + std::to_string(::getpid()) + ".xml";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the simulator is given its path.
    std::ofstream(path) << compressedLineScanXml();
    Dadad::Gvsim::SConfig config;
    config.xmlFile = path;
    CSimulatorCamera sim(config);
    // Removed ahead of the skip and the assertions so that no outcome leaves it behind. This
    // relies on the description having been read by the time the constructor returns.
    std::remove(path.c_str());
    if (!sim.error().empty())
        GTEST_SKIP() << "no simulator in a namespace of our own: " << sim.error();
    ASSERT_TRUE(sim.camera());
    CString scanType;
    ASSERT_TRUE(CInternalParameterNode(sim.camera(), CString("DeviceScanType")).getValueAsString(scanType));
    EXPECT_STREQ(scanType.c_str(), "Linescan");

    CInternalStreamSource source(sim.camera(), 0);
    // Capturing starts only now, so messages from finding and connecting the camera do not enter
    // the counts.
    CLogCapture log;
    EXPECT_FALSE(source.startGrabbing(0, CInternalStreamSource::grabStrategySequential));
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "image compress is on, but GigE driver is not installed!"), 1u)
        << log.dump();
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "create buffer failed."), 1u);
    EXPECT_FALSE(source.isGrabbing());
}

}  // namespace
