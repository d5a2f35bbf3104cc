/*
 * Runs the openssl command-line tool as an independent cipher and returns its raw output, with key
 * and iv passed as hex text.
 */
#include "Support/DesReference.h"

#include "Support/ToolRun.h"

namespace Dadad::Test {

Bytes opensslCipher(const std::string& cipher, const Bytes& key, const Bytes& iv, const Bytes& data, bool decrypt)
{
    std::vector<std::string> argv = {"openssl", "enc", "-" + cipher, "-K", toHex(key.data(), key.size()), "-nopad"};
    if (!iv.empty()) {
        argv.push_back("-iv");
        argv.push_back(toHex(iv.data(), iv.size()));
    }
    if (decrypt)
        argv.push_back("-d");
    // "des-cbc" matches, "des-ede3-cbc" does not. Naming a provider stops OpenSSL loading the
    // default one by itself, so both are named.
    if (cipher.rfind("des-", 0) == 0 && cipher.find("ede") == std::string::npos) {
        // single DES lives in OpenSSL 3's legacy provider
        argv.insert(argv.end(), {"-provider", "legacy", "-provider", "default"});
    }
    std::string out;
    if (!runTool(argv, std::string(data.begin(), data.end()), out))
        return {};
    return Bytes(out.begin(), out.end());
}

}  // namespace Dadad::Test
