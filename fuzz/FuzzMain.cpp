// The libFuzzer entry of one fuzz target, chosen by name when the program is built (fuzz_<name>).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <Infra/PrintLog.h>

#include "Log/KxLog.h"
#include "fuzz/FuzzTargets.h"

namespace {

int (*g_target)(const uint8_t*, size_t) = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    for (const Dadad::Fuzz::STarget& target : Dadad::Fuzz::kTargets)
        if (std::strcmp(target.name, DADAD_FUZZ_TARGET) == 0)
            g_target = target.run;
    if (g_target == nullptr) {
        std::fprintf(stderr, "fuzz: no target named %s\n", DADAD_FUZZ_TARGET);
        std::abort();
    }
    // errors and warnings are formatted as an application's are, but written to nowhere: the parsers log
    // every refused input, often with text of it
    if (!KXlog4cpp::CKxLog::LoadConfig(DADAD_FUZZ_DIR "/quiet-log.properties"))
        std::fprintf(stderr, "fuzz: the quiet log configuration did not load\n");
    Vorna::Infra::setPrintLogLevel(Vorna::Infra::logLevelFatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return g_target(data, size);
}
