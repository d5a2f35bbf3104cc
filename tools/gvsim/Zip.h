// A zip archive of one file, deflated with zlib, as a device serves a zipped GenICam file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Dadad::Gvsim {

// Empty when zlib fails.
std::vector<uint8_t> zipOneFile(const std::string& fileName, const std::vector<uint8_t>& content);

}  // namespace Dadad::Gvsim
