/*
 * Checks packets while the manager allocates from the system: managed data with an extra area,
 * buffers owned by the caller, windows into another packet and buffers attached late. Copies and
 * windows share one buffer, which must be released exactly once, when the last holder goes. A
 * release delegate records that call, and the packets live in inner scopes or are reset so that
 * the record can be read afterwards.
 */
#include "Infra/Src/Memory/Packet.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Infra/Src/Memory/PacketManager.h"
#include "Support/PrintCapture.h"

namespace {

using Vorna::Memory::CPacket;
using Vorna::Memory::CPacketManager;

// Records the calls of a release delegate.
struct SReleases
{
    // Atomic because the last copy may be dropped on any of several threads. The two plain fields
    // are read only in tests that run on a single thread.
    std::atomic<int> calls{0};
    void* lastPointer = nullptr;
    unsigned long lastSize = 0;
    void onRelease(void* p, unsigned long n)
    {
        lastPointer = p;
        lastSize = n;
        ++calls;
    }
};

// The delegate keeps the address of r, so r has to outlive the packets built with it. The tests
// declare it before them for that reason.
CPacket::ReleaseFunction releaseInto(SReleases& r)
{
    return CPacket::ReleaseFunction(&SReleases::onRelease, &r);
}

// This program never configures the manager: the default is plain system allocation.
TEST(CPacketManagerTest, DefaultsToSystemAllocation)
{
    Dadad::Test::CPrintCapture log;
    CPacketManager& manager = CPacketManager::instance();
    EXPECT_EQ(manager.getFreeSize(), 0u);
    EXPECT_EQ(manager.getBufferSize(), 0u);
    EXPECT_EQ(manager.getPoolBuffer(), nullptr);
    void* p = manager.malloc(100);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, 100);
    manager.free(p);
    manager.dumpNodes();
    EXPECT_EQ(log.count("CPacketManager dump: SYS Policy"), 1u);

    // The manager is already in use, so its policy is settled for the process. The refused call
    // must leave the buffer size at 0, not 4096.
    CPacketManager::PoolParameter pool = {4096, 1024, 4};
    CPacketManager::config(CPacketManager::ePolicyPool, nullptr, &pool);  // too late: changes nothing
    EXPECT_EQ(log.count("PacketManagerInternal::config() failured: Packet Manager has been configured!"), 1u);
    EXPECT_EQ(manager.getBufferSize(), 0u);
}

TEST(CPacketTest, ManagedPacketHoldsDataAndExtraArea)
{
    CPacket packet(100, 12);
    ASSERT_TRUE(packet.valid());
    EXPECT_EQ(packet.size(), 100u);
    EXPECT_GE(packet.capacity(), 100u);
    EXPECT_EQ(packet.getExtraSize(), 12u);
    ASSERT_NE(packet.getExtraData(), nullptr);
    std::memset(packet.getBuffer(), 0xAB, packet.capacity());  // the sanitizers check the bounds
    std::memset(packet.getExtraData(), 0xCD, 12);
    EXPECT_EQ(static_cast<unsigned char*>(packet.getBuffer())[99], 0xAB);

    // A refused resize leaves the size as it was.
    EXPECT_FALSE(packet.resize(packet.capacity() + 1));
    EXPECT_EQ(packet.size(), 100u);
    ASSERT_TRUE(packet.resize(10));
    // putBuffer appends behind the current size and takes only what fits. With the size cut to 10,
    // a block as long as the capacity is accepted up to capacity - 10 bytes, and the return value
    // tells how many.
    const std::vector<unsigned char> more(packet.capacity(), 0x11);
    EXPECT_EQ(packet.putBuffer(const_cast<unsigned char*>(more.data()), more.size()), packet.capacity() - 10);
    EXPECT_EQ(packet.size(), packet.capacity());
    EXPECT_EQ(packet.putBuffer(const_cast<unsigned char*>(more.data()), 1), 0u);  // full

    CPacket noExtra(8, 0);
    ASSERT_TRUE(noExtra.valid());
    EXPECT_EQ(noExtra.getExtraData(), nullptr);
    EXPECT_FALSE(CPacket(8, 256).valid());  // the extra size is kept in 8 bits
    // A packet without data is still valid: valid() does not depend on there being bytes in it.
    EXPECT_TRUE(CPacket(0, 0).valid());
}

TEST(CPacketTest, InvalidPacketAnswersNothing)
{
    // A default-constructed packet holds nothing, and its methods answer null, 0 or false. Even
    // resize(0), which asks for no room at all, fails.
    CPacket invalid;
    EXPECT_FALSE(invalid.valid());
    EXPECT_EQ(invalid.getBuffer(), nullptr);
    EXPECT_EQ(invalid.size(), 0u);
    EXPECT_EQ(invalid.capacity(), 0u);
    EXPECT_EQ(invalid.getExtraData(), nullptr);
    EXPECT_FALSE(invalid.resize(0));
    char byte = 0;
    EXPECT_EQ(invalid.putBuffer(&byte, 1), 0u);
}

TEST(CPacketTest, CallerBufferIsReleasedOnceByTheLastCopy)
{
    SReleases releases;
    std::vector<unsigned char> storage(64, 0);
    {
        CPacket a(storage.data(), storage.size(), releaseInto(releases));
        ASSERT_TRUE(a.valid());
        EXPECT_EQ(a.getBuffer(), storage.data());
        EXPECT_EQ(a.capacity(), 64u);
        EXPECT_EQ(a.getExtraData(), nullptr);
        CPacket b = a;
        // a, b and c now share one buffer. Resetting a and overwriting b leaves c as the only
        // holder, so the release comes when c goes out of scope.
        CPacket c;
        c = b;
        c = c;  // same packet: nothing happens
        a.reset();
        EXPECT_FALSE(a.valid());
        b = CPacket();
        EXPECT_EQ(releases.calls.load(), 0);
    }
    EXPECT_EQ(releases.calls.load(), 1);
    EXPECT_EQ(releases.lastPointer, storage.data());
    EXPECT_EQ(releases.lastSize, 64u);
}

TEST(CPacketTest, WindowKeepsItsParentAlive)
{
    SReleases releases;
    std::vector<unsigned char> storage(32);
    for (size_t i = 0; i < storage.size(); ++i)
        storage[i] = static_cast<unsigned char>(i);
    // Declared outside the block so that it outlives the parent.
    CPacket window;
    {
        CPacket parent(storage.data(), storage.size(), releaseInto(releases));
        // Sixteen bytes from offset 8, so the first byte seen is storage[8], which holds 8. The
        // four extra bytes belong to the window, as a packet on a caller's buffer has no extra
        // area.
        window = CPacket(parent, 8, 16, 4);
    }
    ASSERT_TRUE(window.valid());
    EXPECT_EQ(releases.calls.load(), 0);  // the parent lives on in the window
    EXPECT_EQ(window.size(), 16u);
    EXPECT_EQ(window.capacity(), 16u);
    EXPECT_EQ(static_cast<unsigned char*>(window.getBuffer())[0], 8);
    ASSERT_NE(window.getExtraData(), nullptr);
    std::memset(window.getExtraData(), 0, 4);
    window.reset();
    EXPECT_EQ(releases.calls.load(), 1);
}

TEST(CPacketTest, WindowOutsideItsParentIsInvalid)
{
    Dadad::Test::CPrintCapture log;
    CPacket parent(32, 0);
    // The offset must lie below the parent's size even for an empty window: {8, 0} passes and {32,
    // 0} does not. 16 + 17 = 33 is one byte too many. In the last case 1 + ~0ul wraps to 0, which
    // a plain comparison of the sum would let through.
    const struct
    {
        unsigned long offset, size;
        bool valid;
    } cases[] = {
        {0, 32, true},  {31, 1, true},   {8, 0, true},     {32, 0, false},
        {0, 33, false}, {16, 17, false}, {1, ~0ul, false},  // offset + size would wrap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.size));
        log.clear();
        CPacket window(parent, c.offset, c.size, 0);
        EXPECT_EQ(window.valid(), c.valid);
        EXPECT_EQ(log.count("PacketInternal::create() offset or size is invalid!! huge_size(32)"), c.valid ? 0u : 1u);
    }
    // A window needs a valid parent, even when it asks for nothing.
    EXPECT_FALSE(CPacket(CPacket(), 0, 0, 0).valid());
}

TEST(CPacketTest, LateBufferIsAttachedAndReleasedWithItsArgument)
{
    SReleases releases;
    int argument = 0;
    std::vector<unsigned char> storage(40);
    {
        // This packet starts with a capacity but no buffer. putBuffer then attaches the caller's
        // storage itself and does not copy it, so getBuffer returns the same address.
        CPacket late(100u, releaseInto(releases), &argument, 8);
        ASSERT_TRUE(late.valid());
        EXPECT_EQ(late.getBuffer(), nullptr);
        EXPECT_EQ(late.capacity(), 100u);
        ASSERT_NE(late.getExtraData(), nullptr);
        EXPECT_EQ(late.putBuffer(storage.data(), storage.size()), 40u);
        EXPECT_EQ(late.getBuffer(), storage.data());
        EXPECT_EQ(late.size(), 40u);
    }
    EXPECT_EQ(releases.calls.load(), 1);
    // The delegate receives the argument given at construction and the capacity of 100, not the
    // attached storage and its 40 bytes.
    EXPECT_EQ(releases.lastPointer, &argument);
    EXPECT_EQ(releases.lastSize, 100u);

    {
        // Without an attached buffer there is nothing to release, so the count stays at the 1 from
        // the block above.
        CPacket neverAttached(10u, releaseInto(releases), &argument, 0);
    }
    EXPECT_EQ(releases.calls.load(), 1);
}

TEST(CPacketTest, CopiesOnSeveralThreadsReleaseOnce)
{
    SReleases releases;
    std::vector<unsigned char> storage(8);
    {
        CPacket shared(storage.data(), storage.size(), releaseInto(releases));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Captured by value, so each thread owns a packet of its own and only the shared count
            // is contended.
            threads.emplace_back([shared] {
                for (int i = 0; i < 2000; ++i) {
                    CPacket copy = shared;
                    CPacket window(copy, 0, 4, 0);
                    // The window now holds on without the copy it was made from, so both ways of
                    // keeping the buffer alive are raced.
                    copy.reset();
                }
            });
        }
        for (auto& t : threads)
            t.join();
        // shared still holds a reference here, so no thread can have been the last holder.
        EXPECT_EQ(releases.calls.load(), 0);
    }
    EXPECT_EQ(releases.calls.load(), 1);
}

}  // namespace
