// Known answers for the DES tests from openssl's enc command.
#pragma once

#include <string>
#include <vector>

namespace Dadad::Test {

using Bytes = std::vector<unsigned char>;

// openssl enc with cipher ("des-ecb", "des-ede3-cbc", ...), no padding; iv empty for ECB.
// Empty when openssl fails.
Bytes opensslCipher(const std::string& cipher, const Bytes& key, const Bytes& iv, const Bytes& data, bool decrypt);

}  // namespace Dadad::Test
