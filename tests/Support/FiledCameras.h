// Cameras filed in the process-wide camera system over the fake transport with the fixture
// description, and the four register and memory operations of an assistant as rows of a table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Infra/SharedPtr.h>

#include "GenICam/Src/InternalAssistant.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureXml.h"

namespace Dadad::Test {

// Files "Maker:<serial>" of the type (a GigE Vision card's record for typeGige, a card id otherwise)
// with Fixture.xml and its registers; state receives the device's state. Empty when the system refuses.
// The fake transport of the type must be registered.
inline Vorna::Memory::TSharedPtr<Vorna::GenICam::CInternalCamera> fileFixtureCamera(
    Vorna::GenICam::CInternalSystem::EInterfaceType type, const std::string& serial,
    std::shared_ptr<SFakeDeviceState>& state)
{
    Vorna::QXGenTL::CTLInfo host;
    if (type == Vorna::GenICam::CInternalSystem::typeGige) {
        host.addMeta("MAC", "02:00:00:00:00:01");
        host.addMeta("IP Address", "10.9.0.254");
        host.addMeta("Default Gateway", "0.0.0.0");
        host.addMeta("Subnet Mask", "255.255.255.0");
    } else {
        host.addMeta("DriverKey", "card0");
    }
    state = CFakeNetwork::instance().state("Maker:" + serial);
    const std::string xml = Fixture::xml();
    state->xml.assign(xml.begin(), xml.end());
    state->xmlName = "Fixture.xml";
    state->registers = Fixture::registerValues();
    return Vorna::GenICam::CInternalSystem::getInstance().fileCamera(
        type, host, deviceRecord("Maker", serial, {{"IP Address", "10.9.0.1"}, {"IP Configuration", "Valid"}}));
}

// One assistant operation with the length it asks for.
struct SAssistantCall
{
    const char* name;
    uint32_t length;
    std::function<bool(Vorna::GenICam::CInternalAssistant&, uint32_t& length)> call;
};

// readReg and writeReg of 4 bytes at registerAddress (writing 0), readMemory and writeMemory of 16
// bytes at memoryAddress, each into or from storage of its own.
inline std::vector<SAssistantCall> everyAssistantOperation(uint64_t registerAddress, uint64_t memoryAddress)
{
    using Vorna::GenICam::CInternalAssistant;
    auto value = std::make_shared<unsigned long>(0);
    auto bytes = std::make_shared<std::vector<uint8_t>>(16, 0);
    return {
        {"readReg", 4,
         [=](CInternalAssistant& a, uint32_t& n) { return a.readReg(registerAddress, value.get(), n); }},
        {"writeReg", 4, [=](CInternalAssistant& a, uint32_t& n) { return a.writeReg(registerAddress, 0, n); }},
        {"readMemory", 16,
         [=](CInternalAssistant& a, uint32_t& n) { return a.readMemory(memoryAddress, bytes->data(), n); }},
        {"writeMemory", 16,
         [=](CInternalAssistant& a, uint32_t& n) { return a.writeMemory(memoryAddress, bytes->data(), n); }},
    };
}

}  // namespace Dadad::Test
