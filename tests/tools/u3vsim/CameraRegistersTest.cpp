// The emulated camera's register map through GenCP: the bootstrap registers, the features its
// description maps, user data, the device log, the software triggers; and its endpoint 0.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GencpHost.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/Wire.h"

namespace {

using namespace Dadad::U3vsim;
using Dadad::Test::CGencpHost;
using Bytes = std::vector<uint8_t>;

// Cuts at the first zero byte. Without one, find gives npos and the whole block is kept, which the
// log test relies on when it expects full blocks of 256 and 512 characters.
std::string text(const Bytes& bytes)
{
    const std::string all(bytes.begin(), bytes.end());
    return all.substr(0, all.find('\0'));
}

TEST(CCameraRegistersTest, TheAbrmTellsTheIdentityAndWhereTheSbrmAndManifestAre)
{
    // Serial, user name and response time differ from the defaults, so the registers must be
    // filled from the configuration; the other texts are the built-in ones.
    SConfig config;
    config.identity.serial = "SN77";
    config.identity.userName = "left";
    config.maxResponseTimeMs = 250;
    CCamera camera(config);
    CGencpHost host(camera);
    const struct
    {
        uint64_t address;
        const char* text;
    } texts[] = {
        {Abrm::ManufacturerName, "Dadad"}, {Abrm::ModelName, "U3VSimulator"},           {Abrm::FamilyName, "U3VSim"},
        {Abrm::DeviceVersion, "1.0.0"},    {Abrm::ManufacturerInfo, "emulated camera"}, {Abrm::SerialNumber, "SN77"},
        {Abrm::UserDefinedName, "left"}};
    // Each text register is read as a full 64-byte field and then cut at its terminating zero.
    for (const auto& row : texts)
        EXPECT_EQ(text(host.read(row.address, 64)), row.text) << std::hex << row.address;
    EXPECT_EQ(host.read32(Abrm::GencpVersion), 0x00010000u);
    const uint64_t capability = host.read64(Abrm::DeviceCapability);
    EXPECT_TRUE(capability & Abrm::CapSbrm);
    EXPECT_TRUE(capability & Abrm::CapFamilyName);
    EXPECT_TRUE(capability & Abrm::CapUserDefinedName);
    EXPECT_EQ(host.read32(Abrm::MaxDeviceResponseTime), 250u);
    EXPECT_EQ(host.read64(Abrm::ManifestTableAddress), Map::Manifest);
    EXPECT_EQ(host.read64(Abrm::SbrmAddress), Map::Sbrm);

    // The zero is written along with the letters, because the write replaces just the bytes it is
    // given and the text has to end somewhere.
    EXPECT_TRUE(host.write(Abrm::UserDefinedName, Bytes{'r', 'i', 'g', 'h', 't', 0}));
    EXPECT_EQ(text(host.read(Abrm::UserDefinedName, 64)), "right");
    // A refusal must leave the register as it was, so the name is read again after the status is
    // checked.
    EXPECT_FALSE(host.write(Abrm::ModelName, Bytes{'x', 0}));
    EXPECT_EQ(host.status(), Gencp::WriteProtect);
    EXPECT_EQ(text(host.read(Abrm::ModelName, 64)), "U3VSimulator");
}

TEST(CCameraRegistersTest, TheSbrmListsOneSirmPerChannelAndTheEirmAsTheCapabilitySays)
{
    // The speed is given as text and reported as a register value: 480 is high speed, and both
    // 5000 and 10000 read as super speed here.
    const struct
    {
        const char* what;
        uint64_t capability;
        uint16_t channels;
        const char* speed;
        uint32_t currentSpeed;
    } rows[] = {
        {"both, three channels, super", Sbrm::CapSirm | Sbrm::CapEirm, 3, "5000", Sbrm::SpeedSuper},
        {"no EIRM, high", Sbrm::CapSirm, 1, "480", Sbrm::SpeedHigh},
        {"neither", 0, 1, "10000", Sbrm::SpeedSuper},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SConfig config;
        config.sbrmCapability = row.capability;
        config.streamChannels = row.channels;
        config.identity.speed = row.speed;
        // 100 x 10 at one byte a pixel gives the 1000 bytes each stream channel must ask for
        // below.
        config.width = 100;
        config.height = 10;
        CCamera camera(config);
        CGencpHost host(camera);
        const uint64_t sbrm = host.read64(Abrm::SbrmAddress);
        EXPECT_EQ(host.read32(sbrm + Sbrm::U3vVersion), 0x00010000u);
        EXPECT_EQ(host.read64(sbrm + Sbrm::U3vcpCapability), row.capability);
        EXPECT_EQ(host.read32(sbrm + Sbrm::MaxCommandTransfer), 1044u);
        EXPECT_EQ(host.read32(sbrm + Sbrm::MaxAckTransfer), 1036u);
        EXPECT_EQ(host.read32(sbrm + Sbrm::StreamChannels), row.channels);
        EXPECT_EQ(host.read32(sbrm + Sbrm::CurrentSpeed), row.currentSpeed);
        const bool sirm = row.capability & Sbrm::CapSirm;
        const bool eirm = row.capability & Sbrm::CapEirm;
        // Both the address and the length are 0 when the capability lacks the SIRM bit, so a host
        // has to check the bit before it uses them.
        const uint64_t first = host.read64(sbrm + Sbrm::SirmAddress);
        const uint32_t length = host.read32(sbrm + Sbrm::SirmLength);
        EXPECT_EQ(first, sirm ? Map::Sirm : 0);
        EXPECT_EQ(length, sirm ? Sirm::kBytes : 0);
        // The sirm test in the condition keeps the loop from running with first and length at 0,
        // when the reads would land in the bootstrap registers instead of a stream block.
        for (uint16_t channel = 0; sirm && channel < row.channels; ++channel) {
            SCOPED_TRACE(channel);
            // The blocks lie one after another, length bytes apart, so with three channels the
            // last starts at first + 2 * length.
            const uint64_t block = first + channel * length;
            // The top byte of Info is an exponent of two: 9 stands for 2^9 = 512 bytes.
            EXPECT_EQ(host.read32(block + Sirm::Info) >> 24, 9u) << "alignment 512";
            EXPECT_EQ(host.read64(block + Sirm::RequiredPayloadSize), 1000u);
            EXPECT_EQ(host.read32(block + Sirm::RequiredLeaderSize), 52u);
            EXPECT_EQ(host.read32(block + Sirm::RequiredTrailerSize), 32u);
            EXPECT_EQ(host.read32(block + Sirm::Control), 0u);
        }
        EXPECT_EQ(host.read64(sbrm + Sbrm::EirmAddress), eirm ? Map::Eirm : 0);
        if (eirm) {
            EXPECT_TRUE(host.write32(Map::Eirm + Eirm::Control, 1));
            EXPECT_EQ(host.read32(Map::Eirm + Eirm::Control), 1u);
            EXPECT_FALSE(host.write32(Map::Eirm + Eirm::MaxEventTransfer, 1)) << "read-only";
        } else {
            // Without the capability the block is not mapped at all, so the status is
            // InvalidAddress and not the WriteProtect of a register that exists but is read-only.
            EXPECT_FALSE(host.write32(Map::Eirm, 1));
            EXPECT_EQ(host.status(), Gencp::InvalidAddress);
        }
        EXPECT_FALSE(host.write32(Map::Sirm + Sirm::Info, 0)) << "read-only";
    }
}

TEST(CCameraRegistersTest, TheImageFormatAndChunksMakeThePayloadSize)
{
    // 640 * 480 is 307200. Two bytes a pixel make 614400 and three make 921600. Chunk mode adds 8
    // bytes even with no chunk enabled, and each enabled chunk adds 8 + 8, so both together give
    // 307200 + 8 + 32 = 307240.
    const struct
    {
        const char* what;
        std::vector<std::pair<uint64_t, uint32_t>> writes;
        uint32_t payload;
    } rows[] = {
        {"as built", {}, 640 * 480},
        {"1000 x 10", {{Map::Width, 1000}, {Map::Height, 10}}, 10000},
        {"Mono16", {{Map::PixelFormat, Pixel::Mono16}}, 640 * 480 * 2},
        {"RGB8", {{Map::PixelFormat, Pixel::RGB8}}, 640 * 480 * 3},
        {"chunks on, none enabled", {{Map::ChunkModeActive, 1}}, 640 * 480 + 8},
        {"chunks on, both enabled",
         {{Map::ChunkModeActive, 1}, {Map::ChunkEnableBase, 1}, {Map::ChunkEnableBase + 4, 1}},
         640 * 480 + 8 + 2 * (8 + 8)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from a camera as built, so its writes do not add to those of the row
        // before.
        CCamera camera;
        CGencpHost host(camera);
        for (const auto& [address, value] : row.writes)
            EXPECT_TRUE(host.write32(address, value)) << std::hex << address;
        EXPECT_EQ(host.read32(Map::PayloadSize), row.payload);
        // The same number is held in two places, a 32-bit feature register and a 64-bit SIRM
        // register, and both must follow the format without being written.
        EXPECT_EQ(host.read64(Map::Sirm + Sirm::RequiredPayloadSize), row.payload) << "the SIRM follows";
    }
}

TEST(CCameraRegistersTest, LockedTransportParametersRefuseTheImageFormatOnly)
{
    CCamera camera;
    CGencpHost host(camera);
    ASSERT_TRUE(host.write32(Map::TLParamsLocked, 1));
    // The refused registers are those that change the payload size. The trigger mode and the chunk
    // selector leave it alone, so they stay writable under the lock.
    const struct
    {
        uint64_t address;
        uint32_t value;
        bool taken;
    } rows[] = {
        {Map::Width, 320, false},         {Map::Height, 200, false},        {Map::PixelFormat, Pixel::RGB8, false},
        {Map::ChunkModeActive, 1, false}, {Map::ChunkEnableBase, 1, false}, {Map::TriggerMode, 1, true},
        {Map::ChunkSelector, 1, true}};
    for (const auto& row : rows) {
        EXPECT_EQ(host.write32(row.address, row.value), row.taken) << std::hex << row.address;
        // The status is looked at just for refused writes, where it tells the lock apart from a
        // bad value.
        if (!row.taken) {
            EXPECT_EQ(host.status(), Gencp::WriteProtect);
        }
    }
    // Proves that the refused 320 was not stored; the same value is accepted once the lock is
    // lifted.
    EXPECT_EQ(host.read32(Map::Width), 640u);
    ASSERT_TRUE(host.write32(Map::TLParamsLocked, 0));
    EXPECT_TRUE(host.write32(Map::Width, 320));
    // With the lock off, the reason changes from WriteProtect to InvalidParameter: the register
    // can be written but does not take this value.
    EXPECT_FALSE(host.write32(Map::PixelFormat, 0x12345678));
    EXPECT_EQ(host.status(), Gencp::InvalidParameter);
}

TEST(CCameraRegistersTest, UserDataIsCommittedByItsRegisterAndSurvivesAPowerCycleOnlyThen)
{
    CCamera camera;
    CGencpHost host(camera);
    Bytes data(Map::kUserDataBytes);
    // Multiples of 7 cut to a byte run through all 256 values before they repeat, so data shifted
    // by a few bytes would not compare equal.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(host.write(Map::UserData, data));
    // Starts two bytes before the end of the area and is four long. It must be refused as a whole:
    // the read that follows expects the last two bytes inside the area unchanged.
    EXPECT_FALSE(host.write(Map::UserData + Map::kUserDataBytes - 2, Bytes(4, 1))) << "past the area";
    EXPECT_EQ(host.read(Map::UserData, data.size()), data);
    // Writing the area does not commit it; the count goes up with the write to the commit
    // register.
    EXPECT_EQ(camera.userDataCommits(), 0u);
    ASSERT_TRUE(host.write32(Map::UserDataCommit, 1));
    EXPECT_EQ(camera.userDataCommits(), 1u);
    EXPECT_EQ(camera.committedUserData(), data);

    // This write is left uncommitted, so after the power cycle its 16 bytes of 0xFF must have
    // given way to the committed ones.
    ASSERT_TRUE(host.write(Map::UserData, Bytes(16, 0xFF)));
    camera.unplug();
    camera.replug();
    CGencpHost after(camera);
    EXPECT_EQ(after.read(Map::UserData, data.size()), data) << "the committed data, not the later write";
}

TEST(CCameraRegistersTest, TheDeviceLogTakesCommandsAndGivesItsTextBlockByBlock)
{
    CCamera camera;
    CGencpHost host(camera);
    // The answer repeats the part before the line break, so this command is answered with "abc:
    // ok". The camera's record keeps the command whole.
    const std::string command = "abc\n00000000";
    ASSERT_TRUE(host.write(Map::LogText, Bytes(command.begin(), command.end())));
    EXPECT_EQ(camera.logTextCommands(), std::vector<std::string>{command});
    EXPECT_EQ(text(host.read(Map::LogText, 256)), "abc: ok\n");
    // Reading takes the text out of the log, so the same address gives zeros the second time.
    EXPECT_EQ(host.read(Map::LogText, 256), Bytes(256, 0)) << "drained";

    // 300 characters need two reads, 256 and then 44. The first block is full and has no
    // terminating zero, so a reader must go on until a block starts with a zero, as the third one
    // does.
    const std::string longText(300, 'x');
    camera.appendLogText(longText);
    EXPECT_EQ(text(host.read(Map::LogText, 256)), longText.substr(0, 256));
    EXPECT_EQ(text(host.read(Map::LogText, 256)), longText.substr(256));
    EXPECT_EQ(host.read(Map::LogText, 256)[0], 0);

    EXPECT_TRUE(host.write32(Map::LogControl, 1));
    EXPECT_TRUE(host.write32(Map::LogControl, 0));
    // The writes are kept in order, the 0 included, so switching on and off again can be told from
    // never having switched.
    EXPECT_EQ(camera.logControlWrites(), (std::vector<uint32_t>{1, 0}));
    EXPECT_TRUE(host.write32(Map::LogSwitch, 3));
    EXPECT_EQ(host.read32(Map::LogSwitch), 3u);
    // The command register is written at its full size, with zeros after the five letters. The
    // camera records the text up to the first zero.
    Bytes logCommand(Map::kLogCommandBytes, 0);
    std::fill_n(logCommand.begin(), 5, 'q');
    EXPECT_TRUE(host.write(Map::LogCommand, logCommand));
    EXPECT_EQ(camera.logCommands(), std::vector<std::string>{"qqqqq"});

    // Unlike the log text, this memory is read by address, so the next part comes from the next
    // address.
    const Bytes first = host.read(Map::LogMemory, 512);
    EXPECT_EQ(text(first).substr(0, 22), "device log line 000000");
    // A size of 512 means the second block has no zero byte in it, so the log fills it to the end.
    EXPECT_EQ(text(host.read(Map::LogMemory + 512, 512)).size(), 512u) << "the log runs on";
    // Replaces the old contents: the text ends right after the three new bytes, with nothing of
    // the former log line behind them.
    camera.setLogMemory(Bytes{'n', 'e', 'w'});
    EXPECT_EQ(text(host.read(Map::LogMemory, 512)), "new");
}

TEST(CCameraRegistersTest, BothSoftwareTriggerRegistersCountWritesWithoutAnAcknowledge)
{
    CCamera camera;
    // Two different registers with one of them written twice. A total of 3 shows that they share
    // one counter and that a repeated value of 1 counts again.
    for (const uint64_t address : {Map::SoftwareTrigger, Map::SoftwareTrigger2, Map::SoftwareTrigger}) {
        const Bytes command = makeWriteMem(1, address, {1, 0, 0, 0}, 0);
        camera.controlOut(command.data(), command.size());
    }
    EXPECT_EQ(camera.softwareTriggers(), 3u);
    uint8_t buffer[64];
    // The timeout is the expected result: the three writes had flags 0, so no acknowledge may be
    // waiting.
    EXPECT_EQ(camera.controlIn(buffer, sizeof(buffer), std::chrono::milliseconds(20)).status, ETransferStatus::Timeout);
}

TEST(CCameraRegistersTest, EndpointZeroAnswersTheStandardDescriptorRequests)
{
    SConfig config;
    // Two configurations make index 1 valid and index 2 the first one to be refused.
    config.identity.configurations = 2;
    CCamera camera(config);
    // The buffer is made as long as the request allows, then cut to what the camera returned. A
    // longer request therefore yields just the descriptor, and a stalled one compares equal to an
    // empty list.
    auto get = [&camera](uint16_t value, uint16_t length, ETransferStatus& status) {
        SSetup setup{Usb::RequestTypeIn, Usb::RequestGetDescriptor, value, Usb::LanguageEnglishUs, length};
        Bytes out(length);
        const STransfer got = camera.controlRequest(setup, out.data());
        status = got.status;
        out.resize(got.bytes);
        return out;
    };
    const Bytes first = camera.configurationDescriptor(0);
    const struct
    {
        const char* what;
        uint16_t value;
        uint16_t length;
        ETransferStatus status;
        Bytes expected;
    } rows[] = {
        {"device", 0x0100, 255, ETransferStatus::Ok, camera.deviceDescriptor()},
        {"configuration 0", 0x0200, 0xFFFF, ETransferStatus::Ok, camera.configurationDescriptor(0)},
        {"configuration 1", 0x0201, 0xFFFF, ETransferStatus::Ok, camera.configurationDescriptor(1)},
        {"configuration 0, its header", 0x0200, 9, ETransferStatus::Ok, Bytes(first.begin(), first.begin() + 9)},
        {"no configuration 2", 0x0202, 255, ETransferStatus::Stall, {}},
        {"languages", 0x0300, 255, ETransferStatus::Ok, Bytes{4, 3, 0x09, 0x04}},
        {"the model", 0x0302, 255, ETransferStatus::Ok, camera.stringDescriptor(2)},
        {"no user name string", 0x0308, 255, ETransferStatus::Stall, {}},
        {"no string 40", 0x0328, 255, ETransferStatus::Stall, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Starts at a status that no row expects, so a value left unset would be noticed.
        ETransferStatus status = ETransferStatus::Timeout;
        EXPECT_EQ(get(row.value, row.length, status), row.expected);
        EXPECT_EQ(status, row.status);
    }
    // Filled with 9 beforehand, so the zeros checked afterwards must have been written by the
    // camera.
    uint8_t two[2] = {9, 9};
    EXPECT_EQ(camera.controlRequest({Usb::RequestTypeIn, Usb::RequestGetStatus, 0, 0, 2}, two).bytes, 2u);
    EXPECT_EQ(two[0] | two[1], 0);
    // Neither request has a data stage, its length being 0, so no buffer is passed.
    EXPECT_EQ(camera.controlRequest({0, Usb::RequestSetConfiguration, 1, 0, 0}, nullptr).status, ETransferStatus::Ok);
    EXPECT_EQ(camera.controlRequest({0x21, 0x22, 0, 0, 0}, nullptr).status, ETransferStatus::Stall)
        << "a class request";
}

}  // namespace
