// The internal camera's device services over the fake transport: the serial bridge against the fake
// device's UART model (chunking, short, empty and excessive device counts, port failures, two threads),
// the pass-throughs with the device present and gone, the device log and DebugProc, and the XML file.
// Cameras are filed in the process-wide system; no scan runs in this program.
#include "GenICam/Src/InternalCamera.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureCameras.h"
#include "Support/FixtureXml.h"
#include "Support/LogCapture.h"

namespace {

namespace Fixture = Dadad::Test::Fixture;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CFixtureCameras;
using Dadad::Test::CLogCapture;
using Dadad::Test::deviceRecord;
using Dadad::Test::EFakeAccess;
using Dadad::Test::hostValue32;
using Dadad::Test::SFakeAccess;
using Dadad::Test::SFakeDeviceState;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;
using Vorna::QXGenTL::CTLInfo;

// A serial transfer, as the tests below expect it, writes 2 to the command register and the total
// length to the count register, once each. Then, for each chunk, it moves bytes through the window
// and reads the available register to learn how many of them the device really took or gave.
constexpr uint64_t kSerialCommand = 0xEFFFFC7C;
constexpr uint64_t kSerialCount = 0xEFFFFC74;
constexpr uint64_t kSerialAvailable = 0xEFFFFC80;
constexpr uint64_t kSerialWindow = 0xEFF00000;
constexpr auto kPermission = CInternalCamera::accessPermissionControl;

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// n bytes counting up from `first`, so that a shifted copy shows.
std::vector<uint8_t> pattern(size_t n, uint8_t first = 1)
{
    std::vector<uint8_t> bytes(n);
    // Values wrap after 256 bytes, so a long pattern repeats. A 532-byte chunk is two full turns
    // plus 20, so the second chunk starts at a different value from the first and a chunk sent
    // twice is noticed.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// The order of the accesses is kept, so a comparison checks the sequence of chunks as well as
// their sizes.
std::vector<uint32_t> lengthsOf(const std::vector<SFakeAccess>& accesses)
{
    std::vector<uint32_t> out;
    for (const SFakeAccess& access : accesses)
        out.push_back(access.length);
    return out;
}

std::vector<uint32_t> valuesOf(const std::vector<SFakeAccess>& accesses)
{
    std::vector<uint32_t> out;
    for (const SFakeAccess& access : accesses)
        out.push_back(hostValue32(access.value));
    return out;
}

// A file that does not exist gives an empty vector, just as an empty file does. The XML test
// relies on this to show that nothing was written.
std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Connected cameras serving the fixture description over the fake transports, registered after the
// system exists: GigE Vision ones through CFixtureCameras, USB3 Vision ones filed on a card of their own.
class CInternalCameraServicesTest : public ::testing::Test
{
protected:
    // The body runs before the members are destroyed, so the fake transports still exist while the
    // cameras disconnect. Only the USB cameras are removed by key here, because file() put them
    // into the system directly; the GigE ones were added through m_gige.
    ~CInternalCameraServicesTest() override
    {
        for (const TSharedPtr<CInternalCamera>& camera : m_cameras)
            camera->disConnect();
        for (const std::string& serial : m_usbSerials)
            m_system.removeCamera(CString((std::string(CFixtureCameras::kVendor) + ":" + serial).c_str()));
        for (const std::string& path : m_files)
            std::remove(path.c_str());
    }

    // Files a camera without connecting it, and points m_state at the fake device of that serial.
    // A second call moves m_state to the new device, so a test that files several cameras must
    // finish with one before it files the next.
    TSharedPtr<CInternalCamera> file(CInternalSystem::EInterfaceType type, const std::string& serial)
    {
        TSharedPtr<CInternalCamera> camera;
        if (type == CInternalSystem::typeGige) {
            camera = m_gige.add(serial);
        } else {
            // The USB device gets its description and register values before the camera is filed,
            // so that they are in place by the time anything opens it.
            const std::shared_ptr<SFakeDeviceState> state = CFixtureCameras::state(serial);
            const std::string xml = Fixture::xml();
            state->xml.assign(xml.begin(), xml.end());
            state->xmlName = "Fixture.xml";
            state->registers = Fixture::registerValues();
            CTLInfo card;
            card.addMeta("DriverKey", "usb0");
            camera = m_system.fileCamera(type, card, deviceRecord(CFixtureCameras::kVendor, serial));
            // Only a camera that was really filed is noted for removal. Its key is the vendor and
            // the serial joined by a colon, which the destructor builds again from this serial.
            if (camera)
                m_usbSerials.push_back(serial);
        }
        m_state = CFixtureCameras::state(serial);
        if (camera)
            m_cameras.push_back(camera);
        return camera;
    }
    // Returns a null pointer when filing or connecting fails, so callers assert on it first. The
    // accesses that connect itself caused are cleared, which lets a test compare the recorded ones
    // with exact lists.
    TSharedPtr<CInternalCamera> connected(const std::string& serial,
                                          CInternalSystem::EInterfaceType type = CInternalSystem::typeGige)
    {
        const TSharedPtr<CInternalCamera> camera = file(type, serial);
        if (!camera || !camera->connect(kPermission))
            return TSharedPtr<CInternalCamera>();
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->accesses.clear();
        return camera;
    }
    std::string tempPath(const std::string& name)
    {
        const std::string path = "/tmp/dadad-services-" + std::to_string(::getpid()) + "-" + name;
        // Noted before the file exists, so it is removed even when the test fails halfway.
        // Removing a path that was never created does no harm.
        m_files.push_back(path);
        return path;
    }

    // Members are built in the order of declaration, so this line creates the system before the
    // two fake transports below it. Moving it under them would reverse that.
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFixtureCameras m_gige;
    CFakeTransport m_usb{"USB3Vision"};
    std::shared_ptr<SFakeDeviceState> m_state;
    std::vector<TSharedPtr<CInternalCamera>> m_cameras;
    std::vector<std::string> m_usbSerials;
    std::vector<std::string> m_files;
};

// The chunk lengths follow one rule: what is still open, rounded up to a multiple of 4, at least
// 12 and at most 532. So 5 asks for 12, 20 for 20, and 1000 for 532 and then 468. A chunk that
// brings less than was still wanted of it ends the read.
TEST_F(CInternalCameraServicesTest, SerialReadsMoveWholeChunksAndStopOnceTheDeviceDeliversLess)
{
    // With 300 bytes waiting the first chunk comes up short and no second one is asked for. With
    // 532 waiting the first is full, so the read must try 468 more to learn that nothing is left.
    // Counts of 5000 are cut to the chunk, giving 532 + 468 = 1000.
    const struct
    {
        const char* name;
        unsigned long length;
        size_t waiting;                   // bytes the device holds
        std::vector<uint32_t> available;  // scripted counts; none: what the window moved
        std::vector<uint32_t> chunks;
        unsigned long result;
    } rows[] = {
        {"5 of 12 delivered", 5, 12, {}, {12}, 5},
        {"1000 in two chunks", 1000, 1000, {}, {532, 468}, 1000},
        {"fewer than the first chunk", 1000, 300, {}, {532}, 300},
        {"nothing after a whole chunk", 1000, 532, {}, {532, 468}, 532},
        {"nothing at all", 40, 0, {}, {40}, 0},
        {"device claims more than asked", 1000, 1000, {5000, 5000}, {532, 468}, 1000},
        {"device claims more than it holds", 20, 8, {4000}, {20}, 20},
    };
    int serial = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a serial of its own and so a fresh device: bytes, scripted counts and
        // recorded accesses of one row cannot reach the next.
        const TSharedPtr<CInternalCamera> camera = connected("R" + std::to_string(serial++));
        ASSERT_TRUE(camera);
        const std::vector<uint8_t> waiting = pattern(row.waiting);
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->serial.loopback.assign(waiting.begin(), waiting.end());
            m_state->serial.available.assign(row.available.begin(), row.available.end());
        }
        // exactly as long as asked, so that a copy past its end shows under the sanitizers
        std::vector<uint8_t> buffer(row.length, 0xCC);
        // Cleared first, because a code left by earlier work would look like an error of this
        // read.
        Vorna::Infra::setLastError(0);
        EXPECT_EQ(camera->readUARTData(buffer.data(), row.length), row.result);
        EXPECT_EQ(Vorna::Infra::getLastError(), 0) << "a short read is no failure";
        EXPECT_EQ(valuesOf(m_state->accessesAt(EFakeAccess::kWriteRegister, kSerialCommand)), std::vector<uint32_t>{2});
        // The register gets the length the caller asked for, not the padded one: 5 for the first
        // row, although 12 bytes pass through the window.
        EXPECT_EQ(valuesOf(m_state->accessesAt(EFakeAccess::kWriteRegister, kSerialCount)),
                  std::vector<uint32_t>{static_cast<uint32_t>(row.length)});
        EXPECT_EQ(lengthsOf(m_state->accessesAt(EFakeAccess::kReadMemory, kSerialWindow)), row.chunks);
        EXPECT_EQ(m_state->accessesAt(EFakeAccess::kReadRegister, kSerialAvailable).size(), row.chunks.size());
        // In the last row the device holds 8 bytes but claims 4000, so the result is 20 while only
        // 8 bytes have a known value. Only the part that was both returned and really waiting is
        // compared.
        const size_t delivered = std::min<size_t>(row.result, waiting.size());
        EXPECT_TRUE(std::equal(waiting.begin(), waiting.begin() + static_cast<long>(delivered), buffer.begin()));
    }
}

// A write goes on from the device's count, not from the chunk it sent. At 100 bytes a chunk, 537
// leaves 437, 337, 237, 137 and 37 open, which are padded to 440, 340, 240, 140 and 40. A count of
// zero ends the write, and the result is the sum accepted so far.
TEST_F(CInternalCameraServicesTest, SerialWritesPadTheLastChunkAndEndAtWhatTheDeviceAccepts)
{
    // Counts above what was sent are cut down: 5000 for a 5-byte write counts as 5, and 600 for
    // the first chunk of 537 counts as 532, so the second chunk still carries the last 5 bytes.
    const struct
    {
        const char* name;
        unsigned long length;
        uint32_t acceptPerChunk;          // 0: all that the count leaves open
        std::vector<uint32_t> available;  // scripted counts first
        std::vector<uint32_t> chunks;
        unsigned long result;
    } rows[] = {
        {"537 bytes", 537, 0, {}, {532, 12}, 537},   {"100 a chunk", 537, 100, {}, {532, 440, 340, 240, 140, 40}, 537},
        {"nothing accepted", 537, 0, {0}, {532}, 0}, {"nothing after the first", 537, 0, {532, 0}, {532, 12}, 532},
        {"more than sent", 5, 0, {5000}, {12}, 5},   {"more than a chunk", 537, 0, {600}, {532, 12}, 537},
    };
    int serial = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TSharedPtr<CInternalCamera> camera = connected("W" + std::to_string(serial++));
        ASSERT_TRUE(camera);
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->serial.acceptPerChunk = row.acceptPerChunk;
            m_state->serial.available.assign(row.available.begin(), row.available.end());
        }
        const std::vector<uint8_t> data = pattern(row.length);
        Vorna::Infra::setLastError(0);
        EXPECT_EQ(camera->writeUARTData(data.data(), row.length), row.result);
        EXPECT_EQ(Vorna::Infra::getLastError(), 0);
        EXPECT_EQ(valuesOf(m_state->accessesAt(EFakeAccess::kWriteRegister, kSerialCommand)), std::vector<uint32_t>{2});
        EXPECT_EQ(valuesOf(m_state->accessesAt(EFakeAccess::kWriteRegister, kSerialCount)),
                  std::vector<uint32_t>{static_cast<uint32_t>(row.length)});
        EXPECT_EQ(lengthsOf(m_state->accessesAt(EFakeAccess::kWriteMemory, kSerialWindow)), row.chunks);
        // each chunk starts where the device's count left off, and ends in zeros past the data
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // The position in the data at which the next chunk has to begin. It grows by no more than
        // the data bytes of a chunk, so it never passes the end and the subtraction below cannot
        // wrap.
        size_t at = 0;
        for (const std::vector<uint8_t>& chunk : m_state->serial.windowWrites) {
            // The data part of a chunk is shorter than the chunk only when padding was added: a
            // 12-byte chunk at position 532 of 537 holds 5 data bytes, and the other 7 must be
            // zeros.
            const size_t dataBytes = std::min(chunk.size(), data.size() - at);
            EXPECT_TRUE(std::equal(chunk.begin(), chunk.begin() + static_cast<long>(dataBytes),
                                   data.begin() + static_cast<long>(at)));
            EXPECT_EQ(std::count(chunk.begin() + static_cast<long>(dataBytes), chunk.end(), 0),
                      static_cast<long>(chunk.size() - dataBytes));
            // Repeats the device's acceptance: 100 for the row that limits it, otherwise the whole
            // data part. The last 40-byte chunk of that row adds just its 37 data bytes. Scripted
            // zero counts are not followed here, which is harmless because no chunk comes after
            // them.
            at += std::min<size_t>(row.acceptPerChunk != 0 ? row.acceptPerChunk : chunk.size(), dataBytes);
        }
    }
}

TEST_F(CInternalCameraServicesTest, The537ByteWriteEndsInFiveDataAndSevenZeroBytes)
{
    const TSharedPtr<CInternalCamera> camera = connected("W537");
    ASSERT_TRUE(camera);
    // Starting at 0x80 makes the last five bytes 0x94 to 0x98. None of them is zero, so data and
    // padding cannot be confused in the second chunk.
    const std::vector<uint8_t> data = pattern(537, 0x80);
    ASSERT_EQ(camera->writeUARTData(data.data(), data.size()), 537u);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    ASSERT_EQ(m_state->serial.windowWrites.size(), 2u);
    const std::vector<uint8_t> expected = {data[532], data[533], data[534], data[535], data[536], 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(m_state->serial.windowWrites[1], expected);
    // The device was told a length of 537, so the seven padding bytes must not turn up in what it
    // received.
    EXPECT_EQ(m_state->serial.received, data);
}

// The two directions report a failure differently: a write returns the bytes accepted before it,
// 532 when the second chunk fails, while a read returns 0 even though its first chunk had arrived.
TEST_F(CInternalCameraServicesTest, APortFailureRecordsAnExceptionAndAWriteKeepsWhatWasAccepted)
{
    const struct
    {
        const char* name;
        bool write;
        EFakeAccess kind;
        uint64_t address;
        // How many matching accesses succeed before the fault sets in: 1 spares the first chunk or
        // the first count read, 0 fails at once. When the second count cannot be read, the second
        // chunk has already been sent but is not included in the result.
        int skip;
        unsigned long result;
    } rows[] = {
        {"write, second chunk refused", true, EFakeAccess::kWriteMemory, kSerialWindow, 1, 532},
        {"write, command refused", true, EFakeAccess::kWriteRegister, kSerialCommand, 0, 0},
        {"write, count unreadable", true, EFakeAccess::kReadRegister, kSerialAvailable, 1, 532},
        {"read, second chunk refused", false, EFakeAccess::kReadMemory, kSerialWindow, 1, 0},
        {"read, count register refused", false, EFakeAccess::kWriteRegister, kSerialCount, 0, 0},
    };
    int serial = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TSharedPtr<CInternalCamera> camera = connected("F" + std::to_string(serial++));
        ASSERT_TRUE(camera);
        // The same bytes serve as the data to write, as what the device holds for a read, and as
        // the buffer a read fills.
        std::vector<uint8_t> bytes = pattern(1000);
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->faults.push_back({row.kind, row.address, row.skip, -1});
            m_state->serial.loopback.assign(bytes.begin(), bytes.end());
        }
        CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
        const unsigned long moved = row.write ? camera->writeUARTData(bytes.data(), bytes.size())
                                              : camera->readUARTData(bytes.data(), bytes.size());
        EXPECT_EQ(moved, row.result);
        EXPECT_EQ(Vorna::Infra::getLastError(), 8);
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the message begins with the given text.
        EXPECT_EQ(std::string(Vorna::Infra::getErrMsg(8)).rfind("exception:[", 0), 0u) << Vorna::Infra::getErrMsg(8);
        EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "exception:["), 1u) << log.dump();
        // the bridge's lock was let go: the next transfer runs
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            // The fault would also stop the transfer below, so it is taken away first. The four
            // new bytes are then all that the device has to deliver.
            m_state->faults.clear();
            m_state->serial.loopback.assign(4, 0x55);
        }
        EXPECT_EQ(camera->readUARTData(bytes.data(), 4), 4u);
    }
}

TEST_F(CInternalCameraServicesTest, AnotherKindOrANullBufferTouchesNoRegister)
{
    const TSharedPtr<CInternalCamera> camera = connected("K1");
    ASSERT_TRUE(camera);
    uint8_t bytes[16] = {};
    // A kind of data other than the serial one that the UART calls stand for. Such a call returns
    // 0 and leaves the last error as it was, just like a call with a null buffer.
    const auto other = static_cast<CInternalCamera::ERecordDataType>(1);
    Vorna::Infra::setLastError(0);
    EXPECT_EQ(camera->readExtendData(bytes, sizeof(bytes), other), 0u);
    EXPECT_EQ(camera->writeExtendData(bytes, sizeof(bytes), other), 0u);
    EXPECT_EQ(camera->readUARTData(nullptr, 16), 0u);
    EXPECT_EQ(camera->writeUARTData(nullptr, 16), 0u);
    EXPECT_EQ(Vorna::Infra::getLastError(), 0);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // This can ask for an empty list because connected() cleared what connect had recorded.
    EXPECT_TRUE(m_state->accesses.empty());
}

TEST_F(CInternalCameraServicesTest, TwoThreadsTransferringAtOnceNeverInterleave)
{
    const TSharedPtr<CInternalCamera> camera = connected("T1");
    ASSERT_TRUE(camera);
    constexpr int kRounds = 20;
    // The two lengths differ so that the count register alone tells whose transfer is running, and
    // each buffer repeats one letter so that a foreign chunk shows. A write of 537 takes two
    // chunks and leaves a gap in which the other thread could slip in; 300 takes one.
    const std::vector<uint8_t> first(537, 'a');
    const std::vector<uint8_t> second(300, 'b');
    // Each thread adds to a total of its own, so no lock is needed. The second total may be read
    // only after the join.
    unsigned long movedFirst = 0;
    unsigned long movedSecond = 0;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i)
            movedSecond += camera->writeUARTData(second.data(), second.size());
    });
    for (int i = 0; i < kRounds; ++i)
        movedFirst += camera->writeUARTData(first.data(), first.size());
    // The join comes before the assertions that can leave the test, because destroying a thread
    // that is still joinable ends the whole program.
    other.join();
    EXPECT_EQ(movedFirst, kRounds * first.size());
    EXPECT_EQ(movedSecond, kRounds * second.size());

    // every transfer is command, count, then window and count pairs of its own bytes only
    std::lock_guard<std::mutex> lock(m_state->mutex);
    int transfers = 0;
    // The length announced by the latest transfer. Window writes are judged against it until the
    // next command appears.
    uint32_t count = 0;
    for (size_t i = 0; i < m_state->accesses.size(); ++i) {
        const SFakeAccess& access = m_state->accesses[i];
        if (access.kind == EFakeAccess::kWriteRegister && access.address == kSerialCommand) {
            ++transfers;
            // Makes sure that the next entry exists before it is read. It has to be the count
            // register directly after the command; another thread's access in between would fail
            // the address check.
            ASSERT_LT(i + 1, m_state->accesses.size());
            count = hostValue32(m_state->accesses[i + 1].value);
            ASSERT_EQ(m_state->accesses[i + 1].address, kSerialCount);
            // The count entry has been dealt with, so the loop steps over it.
            ++i;
        } else if (access.kind == EFakeAccess::kWriteMemory) {
            ASSERT_EQ(access.address, kSerialWindow);
            // One byte of the recorded value is enough, since a chunk begins with data even when
            // it is padded: the 12-byte chunk of the longer write is five times 'a' and then
            // zeros.
            EXPECT_EQ(static_cast<char>(access.value & 0xFF), count == first.size() ? 'a' : 'b') << "access " << i;
        }
    }
    EXPECT_EQ(transfers, 2 * kRounds);
}

TEST_F(CInternalCameraServicesTest, PassThroughsReachTheDeviceAndUserDataRoundTrips)
{
    // A USB3 Vision camera, because the device log and the bad point list are refused for GigE
    // Vision as not supported.
    const TSharedPtr<CInternalCamera> camera = connected("P1", CInternalSystem::typeUsb3);
    ASSERT_TRUE(camera);
    const std::vector<uint8_t> data = pattern(100, 7);
    EXPECT_EQ(camera->writeUserPrivateData(data.data(), data.size()), 100u);
    std::vector<uint8_t> back(100, 0);
    EXPECT_EQ(camera->readUserPrivateData(back.data(), back.size()), 100u);
    EXPECT_EQ(back, data);

    Vorna::Infra::TVector<CInternalCamera::SBadPointInfo> points;
    points.push_back(CInternalCamera::SBadPointInfo{1, 2, 3, {}});
    EXPECT_TRUE(camera->setBadPointInfo(points));

    EXPECT_TRUE(camera->recordLogSwitch(1));
    CString command("dump");
    EXPECT_TRUE(camera->recordLogCmd(command));
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Placed in the fake device after the command was sent, so the text read back below comes
        // from its log and not from the command.
        m_state->recordLog.log = bytesOf("log text");
    }
    unsigned char* log = nullptr;
    unsigned int length = 0;
    EXPECT_TRUE(camera->getRecordLogInfo(0x10000, &log, length));
    ASSERT_EQ(length, 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(log), length), "log text");

    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Only 100 bytes were written, but the device ends up with its whole area of 32768 bytes
    // stored, with zeros after the data.
    EXPECT_EQ(m_state->userData.committed, [&] {
        std::vector<uint8_t> area(32768, 0);
        std::copy(data.begin(), data.end(), area.begin());
        return area;
    }());
    // The one point arrives as its three numbers in the order of the fields.
    EXPECT_EQ(m_state->badPointValues, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(m_state->recordLog.switchValue, 1u);
    EXPECT_EQ(m_state->recordLog.commands, std::vector<std::string>{"dump"});
}

TEST_F(CInternalCameraServicesTest, DebugProcWithACommandGivesTheDeviceHalfASecondThenReadsItsLog)
{
    const TSharedPtr<CInternalCamera> camera = connected("D1", CInternalSystem::typeUsb3);
    ASSERT_TRUE(camera);
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->recordLog.log = bytesOf("answer");
    }
    unsigned char* log = nullptr;
    unsigned int length = 0;
    // A steady clock does not jump when the system time is changed. Only a lower bound is checked,
    // so a slow machine cannot fail the test.
    const auto start = std::chrono::steady_clock::now();
    camera->DebugProc("status", 0, &log, length);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    ASSERT_EQ(length, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(log), length), "answer");

    // Reset so that the 6 expected below must come from the second call. That call sends no
    // command but still reads the log.
    length = 0;
    camera->DebugProc("", 0, &log, length);
    EXPECT_EQ(length, 6u);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    EXPECT_EQ(m_state->recordLog.commands, std::vector<std::string>{"status"}) << "an empty command is not sent";
}

// The camera object outlives its device here. Each call has to notice this itself, return its
// failure value, set the code and log the message once.
TEST_F(CInternalCameraServicesTest, EveryPassThroughOfACameraWhoseDeviceIsGoneFailsOffline)
{
    const TSharedPtr<CInternalCamera> camera = file(CInternalSystem::typeGige, "G1");
    ASSERT_TRUE(camera);
    ASSERT_TRUE(m_gige.remove("G1"));
    // The destructor disconnects the cameras in this list. Emptying it keeps that from being tried
    // on a camera whose device is gone; the local pointer keeps the object alive for the calls
    // below.
    m_cameras.clear();
    ASSERT_FALSE(camera->getImpl()->getTLDeviceWrapWptr().lock());

    uint8_t bytes[8] = {};
    unsigned short ms = 0;
    unsigned char* log = nullptr;
    unsigned int length = 0;
    CString command("x");
    Vorna::Infra::TVector<CInternalCamera::SBadPointInfo> points;
    const struct
    {
        const char* name;
        // Calls that return a byte count are turned into a bool, so that false means nothing was
        // moved. Reading user data is the one row with a code and text of its own; the other rows
        // report the camera as offline.
        std::function<bool()> call;
        int code;
        const char* message;
    } rows[] = {
        {"readUserPrivateData", [&] { return camera->readUserPrivateData(bytes, 8) != 0; }, 0x1000000B,
         "The camera could not be found..."},
        {"writeUserPrivateData", [&] { return camera->writeUserPrivateData(bytes, 8) != 0; }, 0x10000002,
         "camera offline"},
        {"setBadPointInfo", [&] { return camera->setBadPointInfo(points); }, 0x10000002, "camera offline"},
        {"recordLogCmd", [&] { return camera->recordLogCmd(command); }, 0x10000002, "camera offline"},
        {"getRecordLogInfo", [&] { return camera->getRecordLogInfo(16, &log, length); }, 0x10000002, "camera offline"},
        {"recordLogSwitch", [&] { return camera->recordLogSwitch(1); }, 0x10000002, "camera offline"},
        {"forceIpAddress", [&] { return camera->forceIpAddress("10.9.0.2", "255.255.255.0", "0.0.0.0"); }, 0x10000002,
         "camera offline"},
        {"getAnswerTimeout", [&] { return camera->getAnswerTimeout(ms); }, 0x10000002, "camera offline"},
        {"setAnswerTimeout", [&] { return camera->setAnswerTimeout(200); }, 0x10000002, "camera offline"},
        {"getHeartbeatIntervel", [&] { return camera->getHeartbeatIntervel(ms); }, 0x10000002, "camera offline"},
        {"setHeartbeatIntervel", [&] { return camera->setHeartbeatIntervel(1000); }, 0x10000002, "camera offline"},
        {"DebugProc",
         [&] {
             // DebugProc returns no result to check, so the lambda always gives false, and this
             // row rests on the code, the message and the unchanged length.
             camera->DebugProc("status", 0, &log, length);
             return false;
         },
         0x10000002, "camera offline"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Most rows expect the same code, so without the reset a call that sets nothing would pass
        // on the code of the row before.
        Vorna::Infra::setLastError(0);
        CLogCapture capture(KXlog4cpp::PRIORITY_ERROR);
        EXPECT_FALSE(row.call());
        EXPECT_EQ(Vorna::Infra::getLastError(), row.code);
        EXPECT_STREQ(Vorna::Infra::getErrMsg(row.code), row.message);
        EXPECT_EQ(capture.count(KXlog4cpp::PRIORITY_ERROR, row.message), 1u) << capture.dump();
    }
    EXPECT_EQ(length, 0u) << "DebugProc asked nothing of a device that is gone";
}

TEST_F(CInternalCameraServicesTest, TheXmlFileIsTheConnectionsOwnCopyAndEveryFailureIsNamed)
{
    const TSharedPtr<CInternalCamera> camera = file(CInternalSystem::typeGige, "X1");
    ASSERT_TRUE(camera);
    // Replaced after filing but before connect, since the file is later written from the copy that
    // the connection took of the device's description.
    m_state->xml = bytesOf(Fixture::zippedXml());
    m_state->xmlName = "Fixture.zip";
    const std::string path = tempPath("device.zip");
    // A missing connection and a missing file name share this one code and text, so it is used for
    // both below.
    const char* const notConnected = "should connect first before downloadXML or aFullFilename==NULL.";

    EXPECT_FALSE(camera->downLoadGenICamXML(path.c_str()));
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000004);
    EXPECT_STREQ(Vorna::Infra::getErrMsg(0x10000004), notConnected);
    EXPECT_TRUE(fileBytes(path).empty()) << "nothing written before connect";

    ASSERT_TRUE(camera->connect(kPermission));
    ASSERT_TRUE(camera->downLoadGenICamXML(path.c_str()));
    EXPECT_EQ(fileBytes(path), bytesOf(Fixture::zippedXml())) << "zipped as the device delivered it";
    const std::string existing = tempPath("existing.xml");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // download opens it. A tail of x left behind would break the comparison.
    std::ofstream(existing) << std::string(100000, 'x');
    ASSERT_TRUE(camera->downLoadGenICamXML(existing.c_str()));
    EXPECT_EQ(fileBytes(existing), bytesOf(Fixture::zippedXml())) << "an existing file is emptied first";

    // The rows separate the two ways a file can fail under the same code: a missing folder or a
    // directory as target fails to open, while /dev/full opens normally and then refuses the data,
    // so the error comes from writing.
    const struct
    {
        const char* name;
        const char* path;
        int code;
        // Held as a std::string so that the comparison below is by text and not by pointer.
        std::string message;
    } failures[] = {
        {"no name", nullptr, 0x10000004, notConnected},
        {"no such folder", "/nonexistent-dadad/x.xml", 0x10000003, "open destFile [/nonexistent-dadad/x.xml] fail."},
        {"a folder", "/tmp", 0x10000003, "open destFile [/tmp] fail."},
        {"a full device", "/dev/full", 0x10000003, "write destFile [/dev/full] fail."},
    };
    for (const auto& row : failures) {
        SCOPED_TRACE(row.name);
        CLogCapture log(KXlog4cpp::PRIORITY_WARN);
        EXPECT_FALSE(camera->downLoadGenICamXML(row.path));
        EXPECT_EQ(Vorna::Infra::getLastError(), row.code);
        EXPECT_EQ(Vorna::Infra::getErrMsg(row.code), row.message);
        EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_WARN, row.message), 1u) << log.dump();
    }

    ASSERT_TRUE(camera->disConnect());
    // The file from the successful download is still there, so it is removed first; otherwise the
    // last check would find the old content.
    std::remove(path.c_str());
    EXPECT_FALSE(camera->downLoadGenICamXML(path.c_str()));
    // The same code as before the first connect: a camera that was disconnected is treated like
    // one that was never connected.
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000004);
    EXPECT_TRUE(fileBytes(path).empty()) << "the copy went with the connection";
}

}  // namespace
