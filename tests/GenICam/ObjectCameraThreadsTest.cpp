// The object C interface's camera table under threads: discoveries of fake USB3 Vision cameras over a
// fixture USB tree while other threads fetch the system structure, look cameras up, ask the cameras
// they find and make and release cameras with createDevice. ThreadSanitizer runs this program too.
#include <GenICam/ObjectApi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/ObjectTestBed.h"

namespace {

using Dadad::Test::CObjectUsbBed;
using Clock = std::chrono::steady_clock;

constexpr int kCameras = 6;
constexpr auto kRunFor = std::chrono::seconds(3);
constexpr int kMaxPasses = 1000000;

TEST(CObjectCameraThreadsTest, DiscoveriesLookupsAndCreatedCamerasRunTogether)
{
    CObjectUsbBed bed;
    ASSERT_TRUE(bed.ok());
    for (int i = 0; i < kCameras; ++i)
        bed.add("T" + std::to_string(i));
    GENICAM_System* const system = bed.system();
    DeviceInfo* records = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(system->enumDevicesInfo(system, &records, &count, GENICAM_PROTOCOL_TYPE_USB3), 0);
    ASSERT_EQ(count, static_cast<uint32_t>(kCameras));
    // the lookups ask for the others: a lookup of its key would answer the structure that createDevice
    // returned, which its owner frees at any time
    const std::string createdKey = CObjectUsbBed::key("T" + std::to_string(kCameras - 1));
    const DeviceInfo* recorded = nullptr;
    for (uint32_t i = 0; i < count; ++i)
        recorded = createdKey == records[i].cameraKey ? &records[i] : recorded;
    ASSERT_NE(recorded, nullptr);
    const DeviceInfo record = *recorded;
    uint32_t entered = 0;
    GENICAM_Camera* const table = bed.discover(entered);
    ASSERT_NE(table, nullptr);

    const auto until = Clock::now() + kRunFor;
    std::atomic<int> discoveries{0};
    std::atomic<int> lookups{0};
    std::atomic<int> created{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < kMaxPasses && Clock::now() < until; ++i) {
            uint32_t found = 0;
            if (bed.discover(found) != table || found != static_cast<uint32_t>(kCameras))
                ++wrong;
            ++discoveries;
        }
    });
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            const std::string key = CObjectUsbBed::key("T" + std::to_string(t));
            for (int i = 0; i < kMaxPasses && Clock::now() < until; ++i) {
                GENICAM_System* fetched = nullptr;
                if (GENICAM_getSystemInstance(&fetched) != 0 || fetched != system)
                    ++wrong;
                // a structure of the table: its type comes from whichever body the slot holds now
                GENICAM_Camera* const camera = system->getCamera(system, key.c_str());
                if (camera != nullptr && camera->getType(camera) != GENICAM_PROTOCOL_TYPE_USB3)
                    ++wrong;
                system->getCameraByDeviceUserID(system, "fake device");
                system->getCameraByIP(system, "10.77.0.1");
                ++lookups;
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < kMaxPasses && Clock::now() < until; ++i) {
            GENICAM_Camera* camera = nullptr;
            // a discovery between its lookup and its check may answer for another public camera object
            if (system->createDevice(system, &record, &camera) != 0)
                continue;
            if (camera->addRef(camera) != 0 || camera->release(camera) != 0 || camera->release(camera) != 0)
                ++wrong;
            ++created;
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(discoveries.load(), 1);
    EXPECT_GT(lookups.load(), 3);
    EXPECT_GT(created.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
