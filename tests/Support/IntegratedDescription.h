// Camera descriptions made from a list of features, for the fake transport: each feature over a
// register of its own that is never cached, so that every read and write reaches the fake device, with
// the starting register values the device serves. Header-only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Support/FakeDevice.h"

namespace Dadad::Test {

enum class EDescribedKind
{
    kInteger,      // 4-byte register, 0 to 1000000
    kFloat,        // 8-byte register, 0 to 1000000
    kBoolean,      // 4-byte register, 0 or 1
    kEnumeration,  // 4-byte register holding the entry's value
    kCommand,      // 4-byte write-only register, command value 1
    kString,       // 16 bytes of memory
};

struct SDescribedFeature
{
    std::string name;
    EDescribedKind kind = EDescribedKind::kInteger;
    // Integer, boolean and enumeration starting values; the enumeration's entry value (its index in
    // entries unless values are given).
    int64_t start = 0;
    double floatStart = 0;
    std::string text;  // the string's starting text
    std::vector<std::string> entries;
    std::vector<int64_t> values;      // per entry; empty: 0, 1, 2, ...
    bool entriesUnavailable = false;  // every entry present but not available
};

// Registers from kFirstAddress on, 8 bytes apart, in feature order; strings in memory below it.
class CIntegratedDescription
{
public:
    static constexpr uint64_t kFirstAddress = 0x1000;
    static constexpr uint64_t kStringAddress = 0x0100;
    static constexpr size_t kStringBytes = 16;

    explicit CIntegratedDescription(std::vector<SDescribedFeature> features)
        : m_features(std::move(features))
    {}

    // The address of the feature's register; 0 for a name the description lacks.
    uint64_t address(const std::string& name) const
    {
        uint64_t next = kFirstAddress;
        uint64_t nextString = kStringAddress;
        for (const SDescribedFeature& feature : m_features) {
            const bool isString = feature.kind == EDescribedKind::kString;
            if (feature.name == name)
                return isString ? nextString : next;
            if (isString)
                nextString += kStringBytes;
            else
                next += 8;
        }
        return 0;
    }

    std::string xml() const
    {
        std::string out = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Integrated" VendorName="Dadad" ToolTip="Generated test camera"
    StandardNameSpace="GEV" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    ProductGuid="5e1f3a2b-7c4d-4e8f-9a0b-1c2d3e4f5a61" VersionGuid="6f2a4b3c-8d5e-4f9a-0b1c-2d3e4f5a6b72"
    xmlns="http://www.genicam.org/GenApi/Version_1_1" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<Category Name="Root" NameSpace="Standard">
)";
        for (const SDescribedFeature& feature : m_features)
            out += "    <pFeature>" + feature.name + "</pFeature>\n";
        out += "</Category>\n<Integer Name=\"NoEntryAvailable\"><Value>0</Value></Integer>\n";
        for (const SDescribedFeature& feature : m_features)
            out += featureXml(feature, address(feature.name));
        out += "<Port Name=\"Device\" NameSpace=\"Standard\"/>\n</RegisterDescription>\n";
        return out;
    }

    // The register values as the fake device serves them (bytes in memory order).
    std::map<uint64_t, uint64_t> registers() const
    {
        std::map<uint64_t, uint64_t> values;
        for (const SDescribedFeature& feature : m_features) {
            const uint64_t at = address(feature.name);
            switch (feature.kind) {
            case EDescribedKind::kFloat:
                values[at] = wireDouble(feature.floatStart);
                break;
            case EDescribedKind::kString:
                break;
            default:
                values[at] = wireValue32(static_cast<uint32_t>(feature.start));
            }
        }
        return values;
    }

    // Memory from 0 holding the strings' starting texts.
    std::vector<uint8_t> memory() const
    {
        std::vector<uint8_t> bytes(kFirstAddress, 0);
        for (const SDescribedFeature& feature : m_features) {
            if (feature.kind == EDescribedKind::kString)
                std::memcpy(bytes.data() + address(feature.name), feature.text.data(),
                            std::min(feature.text.size(), kStringBytes - 1));
        }
        return bytes;
    }

private:
    static uint64_t wireDouble(double value)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        uint64_t wire = 0;
        std::memcpy(&wire, bytes, sizeof(wire));
        return wire;
    }

    static std::string hex(uint64_t value)
    {
        char text[24];
        std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
        return text;
    }

    static std::string intReg(const std::string& name, uint64_t at, const char* access)
    {
        return "<IntReg Name=\"" + name + "\"><Address>" + hex(at) + "</Address><Length>4</Length><AccessMode>" +
               access +
               "</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign>"
               "<Endianess>BigEndian</Endianess></IntReg>\n";
    }

    static std::string featureXml(const SDescribedFeature& feature, uint64_t at)
    {
        const std::string& name = feature.name;
        const std::string head = " Name=\"" + name + "\" NameSpace=\"Standard\">";
        const std::string reg = name + "Reg";
        switch (feature.kind) {
        case EDescribedKind::kInteger:
            return "<Integer" + head + "<pValue>" + reg + "</pValue><Min>0</Min><Max>1000000</Max></Integer>\n" +
                   intReg(reg, at, "RW");
        case EDescribedKind::kFloat:
            return "<Float" + head + "<pValue>" + reg +
                   "</pValue><Min>0</Min><Max>1000000</Max></Float>\n<FloatReg Name=\"" + reg + "\"><Address>" +
                   hex(at) +
                   "</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
                   "<Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess></FloatReg>\n";
        case EDescribedKind::kBoolean:
            return "<Boolean" + head + "<pValue>" + reg +
                   "</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>\n" + intReg(reg, at, "RW");
        case EDescribedKind::kEnumeration: {
            std::string out = "<Enumeration" + head + "\n";
            for (size_t i = 0; i < feature.entries.size(); ++i) {
                const int64_t value = feature.values.empty() ? static_cast<int64_t>(i) : feature.values[i];
                out += "    <EnumEntry Name=\"" + feature.entries[i] + "\" NameSpace=\"Standard\">";
                if (feature.entriesUnavailable)
                    out += "<pIsAvailable>NoEntryAvailable</pIsAvailable>";
                out += "<Value>" + std::to_string(value) + "</Value></EnumEntry>\n";
            }
            return out + "    <pValue>" + reg + "</pValue>\n</Enumeration>\n" + intReg(reg, at, "RW");
        }
        case EDescribedKind::kCommand:
            return "<Command" + head + "<pValue>" + reg + "</pValue><CommandValue>1</CommandValue></Command>\n" +
                   intReg(reg, at, "WO");
        case EDescribedKind::kString:
            return "<StringReg" + head + "<Address>" + hex(at) + "</Address><Length>" + std::to_string(kStringBytes) +
                   "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></"
                   "StringReg>\n";
        }
        return "";
    }

    std::vector<SDescribedFeature> m_features;
};

}  // namespace Dadad::Test
