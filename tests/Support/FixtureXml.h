// A camera description for tests of the camera core, plain and zipped, with the register values it
// starts from: the features the core reads by name, one node of every kind and the odd entries the
// core must list or leave out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Support/MemoryPort.h"

namespace Dadad::Test::Fixture {

// Every register lies below this on the port "Device", big-endian.
constexpr size_t kMemoryBytes = 0x1000;

constexpr uint32_t kTimestampChunkId = 0x1000;     // ChunkTimestamp, 8 bytes
constexpr uint32_t kFrameCounterChunkId = 0x1001;  // ChunkFrameCounter, 4 bytes
constexpr uint16_t kExposureEndEventId = 0x9001;   // EventExposureEndFrameID and ...Timestamp

// The TriggerSource entry with a 70-character symbol and a 300-character description, as Fixture.xml
// has them.
constexpr std::string_view kLongSymbol = "OptoIsolatedInputOnTheRearConnectorThatAlsoCarriesTheStrobeOutputLine2";
constexpr std::string_view kLongDescription =
    "Selects the opto-isolated input on the rear connector. The same pin carries the strobe output when the line "
    "is switched to output, so a trigger wired here must be released before the strobe is enabled; otherwise both "
    "drive the line at once and the input reads the strobe back as a false trigger edge.";
static_assert(kLongSymbol.size() == 70 && kLongDescription.size() == 300);

// One register's starting bytes, as they lie in device memory.
struct SRegister
{
    uint64_t address;
    std::vector<uint8_t> bytes;
};

// The description as the device would send it, schema 1.1.
std::string xml();
// The description as the only entry "Fixture.xml" of a deflated zip archive.
std::string zippedXml();

// The starting value of every register the description names.
const std::vector<SRegister>& registers();
// kMemoryBytes of device memory holding every register's starting bytes.
std::vector<uint8_t> memory();
// For a device that hands registers of up to 8 bytes over as one value with the bytes in memory order
// (the fake device's register map): the starting value of each of those registers by address.
std::map<uint64_t, uint64_t> registerValues();
// Writes every register's starting bytes into the port, which must hold kMemoryBytes.
void seed(CMemoryPort& port);

namespace Detail {
// Fixture.xml as text, built in when the build is configured (tests/Support/CMakeLists.txt).
const char* fixtureXmlText();
}  // namespace Detail

}  // namespace Dadad::Test::Fixture
