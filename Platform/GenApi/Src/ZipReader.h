// Taking the XML file out of a zipped description held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace GenApi_3_0::Detail {

// Uses the first entry whose name ends in ".xml" (any case), or the only entry when none does.
// The archive is outside input: the number of entries is bounded, the entry's inflated size is
// checked against maxBytes both as declared and as actually inflated, checksums are verified, and
// encrypted entries are refused. False with a reason on any failure.
bool extractXmlFromZip(const uint8_t* data, size_t size, size_t maxBytes, std::string& xml, std::string& error);

}  // namespace GenApi_3_0::Detail
