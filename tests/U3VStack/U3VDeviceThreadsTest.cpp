// The USB3 Vision device against threads, on both backends: register reads from four threads while
// another connects, downloads and disconnects over and over. A read gets the register or fails cleanly;
// no transfer reaches a closed handle, and one handle is left at the end.
#include "U3VStack/Src/U3VDevice.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Eventually.h"
#include "Support/LogCapture.h"
#include "Support/U3VDeviceBed.h"
#include "u3vsim/Protocol.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::CU3VDeviceBed;
using Dadad::Test::EBackend;
using Dadad::Test::eventually;
namespace Map = Dadad::U3vsim::Map;
using Clock = std::chrono::steady_clock;

class CU3VDeviceThreadsTest : public ::testing::TestWithParam<EBackend>
{
protected:
    CU3VDeviceBed m_bed{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Backends, CU3VDeviceThreadsTest, ::testing::Values(EBackend::kModule, EBackend::kLibusb),
                         [](const ::testing::TestParamInfo<EBackend>& info) {
                             return info.param == EBackend::kModule ? std::string("Module") : std::string("Libusb");
                         });

TEST_P(CU3VDeviceThreadsTest, RegisterReadsFromFourThreadsDuringConnectAndDisconnect)
{
    ASSERT_TRUE(m_bed.m_tree.ok());
    const auto camera = m_bed.plug();
    auto device = m_bed.device(m_bed.scan());
    CLogCapture quiet(KXlog4cpp::PRIORITY_ERROR);  // reads of a closed device fail with their lines
    std::atomic<bool> stop{false};
    std::atomic<int> good{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&device, &stop, &good, &wrong] {
            const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
            for (int i = 0; i < 100000 && !stop && Clock::now() < end; ++i) {
                unsigned long value = 0;
                unsigned length = 4;
                if (device->getRegister(Map::Width, &value, length, true))
                    (value == 640 ? good : wrong)++;
                else
                    std::this_thread::yield();
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(CU3VDeviceBed::connect(*device));
        uint8_t* xml = nullptr;
        unsigned xmlBytes = 0;
        EXPECT_TRUE(CU3VDeviceBed::download(*device, xml, xmlBytes));
        EXPECT_TRUE(CU3VDeviceBed::disConnect(*device));
    }
    ASSERT_TRUE(CU3VDeviceBed::connect(*device));
    ASSERT_TRUE(eventually([&good] { return good > 0; }));
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(eventually([this] { return m_bed.openHandles() == 1; }));
    device.reset();
    EXPECT_EQ(m_bed.openHandles(), 0);
}

}  // namespace
