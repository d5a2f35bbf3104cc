// The emulated camera's USB descriptors against the byte layouts a USB3 Vision host reads: the
// device, the configurations with their interfaces, endpoints and device-information descriptor, the
// strings, and each broken variant.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "u3vsim/Camera.h"
#include "u3vsim/Descriptors.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/Wire.h"

namespace {

using namespace Dadad::U3vsim;
using Bytes = std::vector<uint8_t>;

// One descriptor of a configuration as its bLength and bDescriptorType cut it.
struct SDesc
{
    uint8_t type = 0;
    // The whole descriptor with its length and type bytes, so offsets from the USB descriptor
    // tables can be used as they are.
    Bytes bytes;
};

// Walks a configuration by the descriptors' own lengths; stops at a length below 2 or past the end.
std::vector<SDesc> walk(const Bytes& configuration)
{
    std::vector<SDesc> out;
    // Both header bytes must lie within the data before they are read.
    for (size_t at = 0; at + 2 <= configuration.size();) {
        const uint8_t length = configuration[at];
        // A length of 0 would keep the walk on the same spot for ever. What was found up to here
        // is still returned, and the ShortDescriptor check compares just that.
        if (length < 2 || at + length > configuration.size())
            break;
        out.push_back({configuration[at + 1], Bytes(configuration.begin() + static_cast<std::ptrdiff_t>(at),
                                                    configuration.begin() + static_cast<std::ptrdiff_t>(at + length))});
        at += length;
    }
    return out;
}

// The descriptor types in order as one string, so a whole configuration is compared at once. Each
// type is followed by a space, the last one too, which is why the expected strings end in one.
std::string types(const std::vector<SDesc>& descriptors)
{
    std::string out;
    for (const SDesc& d : descriptors) {
        // Two hex digits, the space and the terminating zero.
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%02x ", d.type);
        out += hex;
    }
    return out;
}

// The text of a string descriptor: one UTF-16 unit per character, low bytes kept.
std::string ascii(const Bytes& string)
{
    std::string out;
    // Text starts after the length and type bytes. The end is limited by the data and by the
    // length the descriptor claims, so a claim that is too large reads nothing beyond the data; an
    // empty descriptor gives an empty text.
    for (size_t i = 2; i + 1 < string.size() && i < string[0]; i += 2)
        out += static_cast<char>(string[i]);
    return out;
}

// The version text a host makes of the four version bytes: major high, major low, minor high, minor low.
std::string version(const Bytes& info, size_t at)
{
    // The bytes are stored lowest first, so they are read backwards: 00 00 01 00 becomes "01.00".
    return std::to_string(info[at + 3]) + std::to_string(info[at + 2]) + "." + std::to_string(info[at + 1]) +
           std::to_string(info[at]);
}

TEST(BuildDescriptorsTest, ASuperSpeedCameraHasTheThreeUsb3VisionInterfacesAndItsDeviceInformation)
{
    SIdentity identity;
    identity.serial = "SN001";
    identity.userName = "left";
    const SDescriptors set = buildDescriptors(identity);
    const Bytes& device = set.device;
    ASSERT_EQ(device.size(), 18u);
    EXPECT_EQ(device[0], 18);
    EXPECT_EQ(device[1], 1);
    EXPECT_EQ(getLe16(&device[2]), 0x0320) << "bcdUSB";
    EXPECT_EQ(device[4], 0xEF) << "miscellaneous class";
    EXPECT_EQ(device[5], 0x02);
    EXPECT_EQ(device[6], 0x01);
    EXPECT_EQ(getLe16(&device[8]), 0x1209);
    EXPECT_EQ(getLe16(&device[10]), 0x0001);
    // Byte 16 is an index into the strings, not text; at() throws if it points past them.
    EXPECT_EQ(ascii(set.strings.at(device[16])), "SN001") << "iSerialNumber";
    EXPECT_EQ(device[17], 1) << "configurations";

    ASSERT_EQ(set.configurations.size(), 1u);
    const Bytes& configuration = set.configurations[0];
    // The total covers the configuration descriptor and all that follows it, not just its own 9
    // bytes.
    EXPECT_EQ(getLe16(&configuration[2]), configuration.size()) << "wTotalLength";
    EXPECT_EQ(configuration[4], 3) << "interfaces";
    // Counted in units of 8 mA at SuperSpeed, so 112 is 896 mA.
    EXPECT_EQ(configuration[8], 112) << "bMaxPower";
    const std::vector<SDesc> all = walk(configuration);
    // configuration, association, control interface, device information, its two endpoints with their
    // companions, event interface and endpoint, streaming interface and endpoint
    EXPECT_EQ(types(all), "02 0b 04 24 05 30 05 30 04 05 30 04 05 30 ");
    // The tables below address descriptors by their position in this list, so its length has to be
    // right first.
    ASSERT_EQ(all.size(), 14u);
    const struct
    {
        // Position in `all`: 2 is the control interface, 8 the event interface and 11 the
        // streaming interface.
        size_t at;
        uint8_t number;
        uint8_t endpoints;
        uint8_t protocol;
    } interfaces[] = {{2, 0, 2, 0}, {8, 1, 1, 1}, {11, 2, 1, 2}};
    for (const auto& row : interfaces) {
        SCOPED_TRACE(row.at);
        const Bytes& d = all[row.at].bytes;
        ASSERT_EQ(d.size(), 9u);
        EXPECT_EQ(d[2], row.number);
        EXPECT_EQ(d[4], row.endpoints);
        EXPECT_EQ(d[5], 0xEF);
        EXPECT_EQ(d[6], 0x05);
        EXPECT_EQ(d[7], row.protocol);
    }
    const struct
    {
        size_t at;
        // Bit 7 marks the direction towards the host. Control has one endpoint each way, 0x01 and
        // 0x81; events at 0x82 and the stream at 0x83 only go to the host.
        uint8_t address;
    } endpoints[] = {{4, 0x01}, {6, 0x81}, {9, 0x82}, {12, 0x83}};
    for (const auto& row : endpoints) {
        SCOPED_TRACE(row.at);
        const Bytes& d = all[row.at].bytes;
        ASSERT_EQ(d.size(), 7u);
        EXPECT_EQ(d[2], row.address);
        EXPECT_EQ(d[3], 0x02) << "bulk";
        EXPECT_EQ(getLe16(&d[4]), 1024);
    }
    EXPECT_EQ(set.streamPacketSize, 1024);

    const Bytes& info = all[3].bytes;
    ASSERT_EQ(info.size(), 20u);
    EXPECT_EQ(version(info, 3), "01.00") << "GenCP";
    EXPECT_EQ(version(info, 7), "01.00") << "USB3 Vision";
    const struct
    {
        // Offset within the device information of a byte that holds a string index; the text is
        // looked up through it.
        size_t at;
        std::string text;
    } strings[] = {{11, identity.guid}, {12, "Dadad"},           {13, "U3VSimulator"}, {14, "U3VSim"},
                   {15, "1.0.0"},       {16, "emulated camera"}, {17, "SN001"},        {18, "left"}};
    for (const auto& row : strings)
        EXPECT_EQ(ascii(set.strings.at(info[row.at])), row.text) << row.at;
    EXPECT_EQ(info[19], 0x0C) << "bmSpeedSupport";

    // Built here from the parts, so that the order and the absence of padding are checked as well.
    Bytes file = device;
    file.insert(file.end(), configuration.begin(), configuration.end());
    EXPECT_EQ(set.file, file) << "sysfs: the device, then the configuration";
    // String 0 holds language ids instead of text: 4 bytes long, type 3, then 0x0409 for US
    // English in little-endian order.
    EXPECT_EQ(set.strings[0], (Bytes{4, 3, 0x09, 0x04}));
}

TEST(BuildDescriptorsTest, AHighSpeedCameraWithTwoConfigurationsHasNoCompanionsAndSmallerPackets)
{
    SIdentity identity;
    // The speed is given as text in Mbit/s, as sysfs writes it; 480 is high speed.
    identity.speed = "480";
    identity.configurations = 2;
    identity.maxPower = 100;
    const SDescriptors set = buildDescriptors(identity);
    EXPECT_EQ(getLe16(&set.device[2]), 0x0200);
    EXPECT_EQ(set.device[17], 2);
    ASSERT_EQ(set.configurations.size(), 2u);
    // The same order as at SuperSpeed without the 30 entries, so the streaming endpoint moves from
    // position 12 to 9.
    EXPECT_EQ(types(walk(set.configurations[0])), "02 0b 04 24 05 05 04 05 04 05 ");
    EXPECT_EQ(types(walk(set.configurations[1])), "02 0b 04 24 05 05 04 05 ") << "no event interface";
    EXPECT_EQ(set.configurations[1][5], 2) << "bConfigurationValue";
    EXPECT_EQ(set.configurations[1][8], 50) << "half the power";
    // The list from walk() is a temporary that lives until the end of this expression; the pointer
    // into it must not be kept.
    EXPECT_EQ(getLe16(&walk(set.configurations[0])[9].bytes[4]), 512);
    EXPECT_EQ(set.file.size(), 18 + set.configurations[0].size() + set.configurations[1].size());
}

TEST(BuildDescriptorsTest, EachBrokenVariantBreaksItsOneThing)
{
    const SDescriptors plain = buildDescriptors(SIdentity());
    // The undamaged length, against which a false wTotalLength is measured.
    const size_t plainTotal = plain.configurations[0].size();
    const struct
    {
        EDescriptorFault fault;
        const char* what;
        // The lambdas capture nothing, which lets them convert to this plain function pointer;
        // what they need comes in as arguments.
        bool (*check)(const SDescriptors& set, size_t plainTotal);
    } rows[] = {
        {EDescriptorFault::TotalLengthMismatch, "wTotalLength 16 too many",
         [](const SDescriptors& s, size_t total) {
             // Only the field lies; the number of bytes delivered stays the same.
             return getLe16(&s.configurations[0][2]) == total + 16 && s.configurations[0].size() == total;
         }},
        {EDescriptorFault::ShortDescriptor, "bLength 1 after the control interface",
         [](const SDescriptors& s, size_t) {
             const Bytes& c = s.configurations[0];
             // 9 bytes of configuration, 8 of association and 9 of control interface put the next
             // descriptor at offset 26. Its length of 1 stops the walk, so three types are seen.
             return types(walk(c)) == "02 0b 04 " && c[9 + 8 + 9] == 1;
         }},
        {EDescriptorFault::TooManyInterfaces, "33 interfaces",
         [](const SDescriptors& s, size_t) {
             size_t interfaces = 0;
             for (const SDesc& d : walk(s.configurations[0]))
                 interfaces += d.type == 4;
             // The total still matches the data, so the count of interfaces is the one thing out
             // of range.
             return s.configurations[0][4] == 33 && interfaces == 33 &&
                    getLe16(&s.configurations[0][2]) == s.configurations[0].size();
         }},
        {EDescriptorFault::TooManyEndpoints, "33 stream endpoints",
         [](const SDescriptors& s, size_t) {
             const std::vector<SDesc> all = walk(s.configurations[0]);
             size_t endpoints = 0;
             for (const SDesc& d : all)
                 endpoints += d.type == 5;
             // Position 11 is the streaming interface, recognised by its protocol 2. The 3
             // endpoints besides its 33 are two for control and one for events.
             return all[11].bytes[7] == 2 && all[11].bytes[4] == 33 && endpoints == 33 + 3;
         }},
        {EDescriptorFault::ShortDeviceInfo, "a 12-byte device information",
         [](const SDescriptors& s, size_t) {
             const std::vector<SDesc> all = walk(s.configurations[0]);
             return all[3].type == 0x24 && all[3].bytes.size() == 12;
         }},
        {EDescriptorFault::TwentySixByteFile, "26 bytes of file",
         [](const SDescriptors& s, size_t) { return s.file.size() == 26 && s.configurations[0].size() > 26; }},
        {EDescriptorFault::ZeroMaxPacketSize, "stream wMaxPacketSize 0",
         [](const SDescriptors& s, size_t) {
             const std::vector<SDesc> all = walk(s.configurations[0]);
             // The control endpoint at position 4 keeps its 1024, so the fault is confined to the
             // stream.
             return getLe16(&all[12].bytes[4]) == 0 && getLe16(&all[4].bytes[4]) == 1024 && s.streamPacketSize == 0;
         }},
        {EDescriptorFault::StringPastAnswer, "every string claims 10 bytes more",
         [](const SDescriptors& s, size_t) {
             const Bytes& model = s.strings[StringIndex::Model];
             // The length byte claims 10 more than the data holds, while the language list in
             // string 0 stays intact and can still be read.
             return model[0] == model.size() + 10 && s.strings[0] == Bytes({4, 3, 0x09, 0x04});
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SIdentity identity;
        identity.descriptorFault = row.fault;
        EXPECT_TRUE(row.check(buildDescriptors(identity), plainTotal));
    }
    // The configuration is built in a lambda called on the spot, so that the camera can be
    // constructed from it in one statement.
    CCamera camera([] {
        SConfig config;
        config.identity.descriptorFault = EDescriptorFault::ZeroMaxPacketSize;
        return config;
    }());
    EXPECT_EQ(camera.streamPacketSize(), 1024) << "the link still carries packets";
}

TEST(BuildDescriptorsTest, StringsAreUtf16AndTheirLowBytesAreTheAsciiAHostKeeps)
{
    SIdentity identity;
    // The literal is split because a hex escape takes in all hex digits that follow, and 'd' is
    // one.
    identity.model = "\xC5\x81\xC3\xB3"
                     "d\xE2\x82\xAC";  // U+0141, U+00F3, 'd', U+20AC
    identity.vendor = std::string(200, 'v');
    const SDescriptors set = buildDescriptors(identity);
    const Bytes& model = set.strings[StringIndex::Model];
    // Four characters of two bytes each and the two header bytes make 10. U+0141 is stored as 41
    // 01 and U+20AC as AC 20, low byte first.
    EXPECT_EQ(model, (Bytes{10, 3, 0x41, 0x01, 0xF3, 0x00, 'd', 0x00, 0xAC, 0x20}));
    EXPECT_EQ(ascii(model), "A\xF3"
                            "d\xAC");
    // bLength is a single byte and each character takes two, so 2 + 126 * 2 = 254 is the most that
    // fits; the other 74 of the 200 characters are cut off.
    EXPECT_EQ(set.strings[StringIndex::Vendor].size(), 254u) << "126 characters fill bLength";
    EXPECT_TRUE(set.strings[StringIndex::UserName].empty()) << "none without a user name";
}

}  // namespace
