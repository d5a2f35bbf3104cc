// The four register and memory operations of an assistant as rows of a table, and the check that
// every one of them fails in the port.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "GenICam/Src/InternalAssistant.h"

namespace Dadad::Test {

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
        {"readReg", 4, [=](CInternalAssistant& a, uint32_t& n) { return a.readReg(registerAddress, value.get(), n); }},
        {"writeReg", 4, [=](CInternalAssistant& a, uint32_t& n) { return a.writeReg(registerAddress, 0, n); }},
        {"readMemory", 16,
         [=](CInternalAssistant& a, uint32_t& n) { return a.readMemory(memoryAddress, bytes->data(), n); }},
        {"writeMemory", 16,
         [=](CInternalAssistant& a, uint32_t& n) { return a.writeMemory(memoryAddress, bytes->data(), n); }},
    };
}

// Each operation answers false with 8 "exception:[..." and leaves the caller's length.
inline void expectEveryOperationFailsInThePort(Vorna::GenICam::CInternalAssistant& assistant, uint64_t registerAddress,
                                               uint64_t memoryAddress)
{
    for (const SAssistantCall& row : everyAssistantOperation(registerAddress, memoryAddress)) {
        SCOPED_TRACE(row.name);
        Vorna::Infra::setLastError(0);
        uint32_t length = row.length;
        EXPECT_FALSE(row.call(assistant, length));
        EXPECT_EQ(length, row.length);
        EXPECT_EQ(Vorna::Infra::getLastError(), 8);
        EXPECT_EQ(std::string(Vorna::Infra::getErrMsg(8)).rfind("exception:[", 0), 0u) << Vorna::Infra::getErrMsg(8);
    }
}

}  // namespace Dadad::Test
