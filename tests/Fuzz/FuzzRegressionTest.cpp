// Every input kept for a fuzz target (its seeds, and each input that once failed it) replayed through
// the target, so that the normal build and the sanitizer build see them again without a fuzzer.
#include "fuzz/FuzzTargets.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> keptInputs(const std::string& name)
{
    std::vector<fs::path> files;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(DADAD_FUZZ_DIR) / kind / name;
        if (!fs::is_directory(dir))
            continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    }
    return files;
}

TEST(FuzzRegressionTest, EveryKeptInputRunsThroughItsTarget)
{
    for (const Dadad::Fuzz::STarget& target : Dadad::Fuzz::kTargets) {
        SCOPED_TRACE(target.name);
        const std::vector<fs::path> files = keptInputs(target.name);
        EXPECT_FALSE(files.empty()) << "each target has a seed corpus";
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.filename().string());
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // an exact-size copy: a read past the input shows under the sanitizers
            const std::vector<uint8_t> input(bytes.begin(), bytes.end());
            EXPECT_EQ(target.run(input.data(), input.size()), 0);
        }
    }
}

}  // namespace
