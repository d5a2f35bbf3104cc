// One node map used by four threads at once for 10 seconds: an application reading, another writing,
// the frame path attaching chunks (and the message thread delivering events), and the poller. Run
// under ThreadSanitizer by scripts/test.sh; in every build it checks what the lock promises.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GenApi/GenApi.h"
#include "Support/GenApiTestMap.h"

namespace {

using namespace GenApi;
using Clock = std::chrono::steady_clock;

// Device memory that is deliberately not thread-safe: the node map's lock must keep its callers apart
// (a plain counter and plain bytes, so that ThreadSanitizer sees any overlap).
class CUnguardedPort final : public IPort
{
public:
    EAccessMode GetAccessMode() const override { return RW; }
    // Bounds are checked before the copy, so an address outside the array ends in an exception and
    // not in a stray read.
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        check(address, length);
        // The plain increment makes even two overlapping reads a data race, which concurrent reads
        // of the bytes alone would not be.
        ++m_accesses;
        std::memcpy(buffer, m_memory + address, static_cast<size_t>(length));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        check(address, length);
        ++m_accesses;
        std::memcpy(m_memory + address, buffer, static_cast<size_t>(length));
    }
    uint64_t accesses() const { return m_accesses; }

private:
    void check(int64_t address, int64_t length) const
    {
        // The end may equal the size of 0x100: 4 bytes at 0xFC end at 256 and pass, 4 bytes at
        // 0xFE end at 258 and throw.
        if (address < 0 || length < 0 || address + length > int64_t(sizeof(m_memory)))
            throw GENERIC_EXCEPTION("outside the memory");
    }
    uint8_t m_memory[0x100] = {};
    uint64_t m_accesses = 0;
};

// Each node serves one of the threads. GainReg moves with the selector by 4 bytes a step, so
// Selector 0 puts Gain at 0x30 and Selector 1 at 0x34. PayloadSize depends on two registers, and
// the chunk and event nodes sit on ports of their own, away from the device memory.
const char* const kBody = R"(
  <Integer Name="Width"><pValue>WidthReg</pValue><Min>1</Min><Max>4096</Max></Integer>
  <IntReg Name="WidthReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <Integer Name="Height"><pValue>HeightReg</pValue><Min>1</Min><Max>4096</Max></Integer>
  <IntReg Name="HeightReg"><Address>0x14</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntSwissKnife Name="PayloadSize"><pVariable Name="W">Width</pVariable><pVariable Name="H">Height</pVariable>
    <Formula>W*H</Formula></IntSwissKnife>
  <Enumeration Name="Selector"><EnumEntry Name="A"><Value>0</Value></EnumEntry>
    <EnumEntry Name="B"><Value>1</Value></EnumEntry><pValue>SelectorReg</pValue><pSelected>Gain</pSelected></Enumeration>
  <IntReg Name="SelectorReg"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <Integer Name="Gain"><pValue>GainReg</pValue></Integer>
  <IntReg Name="GainReg"><Address>0x30</Address><pIndex Offset="4">SelectorReg</pIndex><Length>4</Length>
    <AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="Temperature"><Address>0x40</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess><PollingTime>10</PollingTime></IntReg>
  <Port Name="CounterPort"><ChunkID>2a</ChunkID></Port>
  <IntReg Name="ChunkCounter"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>CounterPort</pPort><Endianess>BigEndian</Endianess></IntReg>
  <Port Name="EventPort"><EventID>9001</EventID></Port>
  <IntReg Name="EventFrameID"><Address>6</Address><Length>2</Length><AccessMode>RO</AccessMode>
    <pPort>EventPort</pPort><Endianess>BigEndian</Endianess></IntReg>)";

// The highest byte goes first whatever the host's order: 0x2A becomes 00 00 00 2A. The caller
// provides four writable bytes.
void putU32Be(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

TEST(CNodeMapThreadsTest, FourThreadsForTenSecondsKeepTheMapConsistent)
{
    GenApi::CNodeMapFactory factory(ContentType_Xml, Dadad::Test::registerDescription(kBody));
    CNodeMapRef ref;
    ref._Attach(factory.CreateNodeMap());
    ASSERT_NE(ref._Ptr, nullptr) << factory.GetLastError();
    CUnguardedPort port;
    ref._Connect(&port);
    CIntegerPtr width(ref._GetNode("Width"));
    CIntegerPtr height(ref._GetNode("Height"));
    CIntegerPtr payload(ref._GetNode("PayloadSize"));
    CIntegerPtr gain(ref._GetNode("Gain"));
    CIntegerPtr counter(ref._GetNode("ChunkCounter"));
    CIntegerPtr frameId(ref._GetNode("EventFrameID"));
    CEnumerationPtr selector(ref._GetNode("Selector"));
    // The start values give a payload of 307200, so the reader never sees the zeros of fresh
    // memory. They are set before the callbacks are registered and are not counted.
    width->SetValue(640);
    height->SetValue(480);

    // inside the lock a callback sees a settled map: PayloadSize is Width times Height
    std::atomic<uint64_t> payloadCalls{0};
    std::atomic<uint64_t> inconsistent{0};
    // The callback reads three nodes while the writer keeps changing Width. The product can only
    // hold each time if the lock covers the whole callback, as a write between two of the reads
    // would break it.
    const CallbackHandleType payloadHandle = Register(ref._GetNode("PayloadSize"), [&](INode*) {
        ++payloadCalls;
        if (payload->GetValue() != width->GetValue() * height->GetValue())
            ++inconsistent;
    });
    std::atomic<uint64_t> chunkCalls{0};
    Register(ref._GetNode("ChunkCounter"), [&chunkCalls](INode*) { ++chunkCalls; });
    std::atomic<uint64_t> temperatureCalls{0};
    Register(ref._GetNode("Temperature"), [&temperatureCalls](INode*) { ++temperatureCalls; });

    // All four loops share this one deadline, so they overlap for the whole time and end together.
    const auto end = Clock::now() + std::chrono::seconds(10);
    std::atomic<uint64_t> failures{0};
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> writes{0};
    std::atomic<uint64_t> attaches{0};
    std::atomic<uint64_t> polls{0};

    std::thread reader([&] {
        while (Clock::now() < end) {
            try {
                const int64_t size = payload->GetValue();
                // The bounds follow from the limits of Width and Height, 1 to 4096 each, so a
                // value outside them means a torn or half-updated read.
                if (size < 1 || size > 4096 * 4096)
                    ++failures;
                gain->GetValue();
                selector->ToString();
                // The chunk may be detached at this moment, which is a normal state; asking first
                // keeps most rounds free of an exception.
                if (IsReadable(counter->GetAccessMode()))
                    counter->GetValue();
                if (IsReadable(frameId->GetAccessMode()))
                    frameId->GetValue();
                ++reads;
            } catch (const GenICam::AccessException&) {
                // a chunk detached between the access test and the read
            } catch (const GenICam::GenericException&) {
                // AccessException is a GenericException, so its handler has to stand first; the
                // other way round, a detached chunk would count as a failure here.
                ++failures;
            }
        }
    });
    std::thread writer([&] {
        for (int64_t k = 0; Clock::now() < end; ++k) {
            try {
                // The values run from 1 to 4096 and start over: k of 4095 gives 4096 and k of 4096
                // gives 1. Neighbouring values always differ, so each write really changes
                // PayloadSize.
                width->SetValue(1 + k % 4096);
                // Switching the selector before every write to Gain makes the address behind Gain
                // alternate, so a stale address in the map would be exercised under load.
                selector->SetIntValue(k % 2);
                gain->SetValue(k);
                // Only a round whose three writes all succeeded is counted.
                ++writes;
            } catch (const GenICam::GenericException&) {
                ++failures;
            }
        }
    });
    std::thread frames([&] {
        CChunkAdapterGEV chunks(ref._Ptr);
        CEventAdapterGEV events(ref._Ptr);
        // The chunk layout is data first and trailer after: 4 bytes of counter, 4 bytes of chunk
        // ID, then 4 bytes of data length.
        uint8_t area[12] = {};
        // Bytes 2 and 3 hold 0x9001, the EventID of EventPort, so the message finds its port.
        uint8_t event[16] = {0x00, 0x00, 0x90, 0x01};
        for (uint32_t k = 0; Clock::now() < end; ++k) {
            try {
                putU32Be(area, k);
                // The ID matches the ChunkID of CounterPort, which the description writes in
                // hexadecimal without a prefix.
                putU32Be(area + 4, 0x2A);
                putU32Be(area + 8, 4);
                // Rounds 7, 15, 23 and so on detach, so ChunkCounter keeps changing between
                // readable and not available under the reader.
                if (k % 8 == 7)
                    chunks.DetachBuffer();
                else
                    chunks.AttachBuffer(area, sizeof(area));
                // The low 16 bits of k go where EventFrameID reads, 2 bytes at address 6: k of
                // 0x12345 is delivered as 0x2345.
                event[6] = uint8_t(k >> 8);
                event[7] = uint8_t(k);
                events.DeliverMessage(event, sizeof(event));
                ++attaches;
            } catch (const GenICam::GenericException&) {
                ++failures;
            }
        }
    });
    std::thread poller([&] {
        while (Clock::now() < end) {
            try {
                // The elapsed time passed equals the PollingTime of Temperature, so the node falls
                // due.
                ref._Poll(10);
                // registrations come and go while the others run
                const CallbackHandleType handle = Register(ref._GetNode("Width"), [](INode*) {});
                if (!Deregister(handle))
                    ++failures;
                ++polls;
            } catch (const GenICam::GenericException&) {
                ++failures;
            }
            // The pause is taken outside the try block, so it follows a failed round as well and
            // leaves the lock to the others.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The threads use the map, the port and the counters by reference, so all of them must have
    // ended before the totals are checked or those locals go away.
    reader.join();
    writer.join();
    frames.join();
    poller.join();

    EXPECT_EQ(failures.load(), 0u);
    EXPECT_EQ(inconsistent.load(), 0u);
    EXPECT_GT(reads.load(), 0u);
    EXPECT_GT(writes.load(), 0u);
    EXPECT_GT(attaches.load(), 0u);
    EXPECT_GT(polls.load(), 0u);
    // The comparison is not an equality: a round whose later writes failed would have called the
    // callback without being counted in writes.
    EXPECT_GE(payloadCalls.load(), writes.load());  // each write of Width changed PayloadSize
    EXPECT_GT(chunkCalls.load(), 0u);
    EXPECT_GE(temperatureCalls.load(), 1u);  // the first poll
    EXPECT_TRUE(Deregister(payloadHandle));
    RecordProperty("reads", std::to_string(reads.load()));
    RecordProperty("writes", std::to_string(writes.load()));
    RecordProperty("attaches", std::to_string(attaches.load()));
    RecordProperty("polls", std::to_string(polls.load()));
    // The port's counter is a plain integer and may be read here only because every thread has
    // been joined.
    std::printf("reads %llu, writes %llu, attaches %llu, polls %llu, port accesses %llu\n",
                static_cast<unsigned long long>(reads.load()), static_cast<unsigned long long>(writes.load()),
                static_cast<unsigned long long>(attaches.load()), static_cast<unsigned long long>(polls.load()),
                static_cast<unsigned long long>(port.accesses()));
}

}  // namespace
