// Several emulated cameras in one process, each driven from several threads at once: GenCP
// transactions, a stream, queries, and one camera unplugged and replugged throughout.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GencpHost.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/StreamBlocks.h"
#include "u3vsim/Wire.h"

namespace {

using namespace Dadad::U3vsim;
using Dadad::Test::CGencpHost;
using std::chrono::milliseconds;

constexpr int kCameras = 3;
constexpr int kTransactions = 3000;
constexpr int kFrames = 500;
constexpr auto kTimeLimit = std::chrono::seconds(60);

struct SCounts
{
    std::atomic<int> wrongAnswers{0};
    std::atomic<int> badFrames{0};
    std::atomic<int> frames{0};
};

// Writes and reads back a register. Of a camera that comes and goes (`strict` false) only the
// transfers are asked to work: a power-up between the two resets the register.
void control(CCamera& camera, SCounts& counts, std::chrono::steady_clock::time_point end, bool strict)
{
    // an acknowledge lost to an unplug costs a short wait only
    CGencpHost host(camera, strict ? milliseconds(5000) : milliseconds(100));
    for (int i = 0; i < kTransactions && std::chrono::steady_clock::now() < end; ++i) {
        const uint32_t value = 1 + static_cast<uint32_t>(i % 4000);
        const bool ok = host.write32(Map::Height, value) && host.read32(Map::Height) == value;
        if (strict && !ok)
            ++counts.wrongAnswers;
    }
}

// Sets the stream up again after a power-up with writes that ask for no acknowledge, so that none
// crosses those of the control thread.
void restartStream(CCamera& camera)
{
    const std::pair<uint64_t, uint32_t> writes[] = {{Map::Sirm + Sirm::PayloadTransferSize, 1024},
                                                    {Map::Sirm + Sirm::PayloadTransferCount, 64},
                                                    {Map::Sirm + Sirm::Control, 1},
                                                    {Map::AcquisitionStart, 1}};
    for (const auto& [address, value] : writes) {
        const std::vector<uint8_t> command = makeWriteMem(1, address, {uint8_t(value), uint8_t(value >> 8), 0, 0}, 0);
        camera.controlOut(command.data(), command.size());
    }
}

void stream(CCamera& camera, SCounts& counts, std::chrono::steady_clock::time_point end)
{
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t blockId = 0;
    for (int frames = 0; frames < kFrames && std::chrono::steady_clock::now() < end;) {
        const STransfer got = camera.streamIn(buffer.data(), buffer.size(), milliseconds(100));
        if (got.status != ETransferStatus::Ok || got.bytes < 4)
            continue;
        const uint32_t magic = getLe32(buffer.data());
        if (magic == Stream::kLeaderMagic && got.bytes >= 16) {
            blockId = getLe64(buffer.data() + 8);
        } else if (magic == Stream::kTrailerMagic) {
            ++frames;
            ++counts.frames;
        } else if (patternMismatch(blockId, 0, buffer.data(), std::min<size_t>(got.bytes, 512)) !=
                   std::min<size_t>(got.bytes, 512)) {
            ++counts.badFrames;
        }
    }
}

TEST(CCameraThreadsTest, CamerasServeTheirThreadsWhileOneComesAndGoes)
{
    std::vector<std::unique_ptr<CCamera>> cameras;
    for (int i = 0; i < kCameras; ++i) {
        SConfig config;
        config.identity.address = static_cast<uint8_t>(5 + i);
        config.width = 100;
        config.height = 10;
        cameras.push_back(std::make_unique<CCamera>(config));
        restartStream(*cameras.back());
    }
    SCounts counts;
    const auto end = std::chrono::steady_clock::now() + kTimeLimit;
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kCameras; ++i) {
        threads.emplace_back(control, std::ref(*cameras[i]), std::ref(counts), end, i != 0);
        threads.emplace_back(stream, std::ref(*cameras[i]), std::ref(counts), end);
    }
    std::thread plugging([&] {
        for (int i = 0; !done && i < 200; ++i) {
            cameras[0]->unplug();
            cameras[0]->replug(static_cast<uint8_t>(20 + i % 50));
            restartStream(*cameras[0]);  // a power-up leaves the stream disabled
            std::this_thread::yield();
        }
    });
    std::thread queries([&] {
        while (!done) {
            for (const auto& camera : cameras) {
                camera->transactions();
                camera->streamStats();
                camera->identity();
                camera->descriptorsFile();
            }
            std::this_thread::yield();
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    done = true;
    plugging.join();
    queries.join();
    EXPECT_EQ(counts.badFrames, 0);
    EXPECT_EQ(counts.wrongAnswers, 0);
    EXPECT_GE(counts.frames, 2 * kFrames) << "the cameras that stayed streamed on";
}

}  // namespace
