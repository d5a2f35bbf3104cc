// Runs an independent command-line tool (sha1sum, md5sum, openssl, ...) for known answers at test time.
#pragma once

#include <string>
#include <vector>

namespace Dadad::Test {

// Runs argv[0] (searched in PATH) with the given bytes on standard input and collects its standard
// output. False when it cannot start, or does not exit with status 0 within timeoutMs.
bool runTool(const std::vector<std::string>& argv, const std::string& input, std::string& output,
             int timeoutMs = 20000);

// Lower-case hexadecimal text of bytes.
std::string toHex(const void* data, size_t size);

// The bytes of hexadecimal text (pairs of digits, nothing else).
std::vector<unsigned char> fromHex(const std::string& hex);

}  // namespace Dadad::Test
