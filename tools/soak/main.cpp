// soak: the camera core's main road for a given time in the test network under loss, pauses and
// reopenings; prints what it counted and exits 0 when the road held.
// Usage: soak [--seconds N] [--pause-every N] [--pause-for N] [--reopen-every N] [--loss PERMILLE]
// inside tools/testnet/testnet run --cameras 1 --sims 1 --gvsim GVSIM --sim-config tools/soak/simulator-loss.conf
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/soak/Soak.h"

namespace {

bool parse(int argc, char** argv, Dadad::Soak::SSoakConfig& config)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const auto value = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        if (arg == "--seconds")
            config.seconds = value;
        else if (arg == "--pause-every")
            config.pauseEverySeconds = value;
        else if (arg == "--pause-for")
            config.pauseForSeconds = value;
        else if (arg == "--reopen-every")
            config.reopenEverySeconds = value;
        else if (arg == "--loss")
            config.lossPermille = value;
        else
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Dadad::Soak::SSoakConfig config;
    if (!parse(argc, argv, config)) {
        std::fprintf(stderr,
                     "usage: soak [--seconds N] [--pause-every N] [--pause-for N] [--reopen-every N] [--loss P]\n"
                     "  run inside the test network: tools/testnet/testnet run --cameras 1 --sims 1 --gvsim GVSIM"
                     "\n"
                     "    --sim-config tools/soak/simulator-loss.conf -- soak ...\n"
                     "  --loss applies to the fake cameras (a drop rule); the simulator drops by its configuration\n");
        return 2;
    }
    std::printf("soak: %u s, a pause every %u s (at least %u s), reopening every %u s, loss %u/1000\n", config.seconds,
                config.pauseEverySeconds, config.pauseForSeconds, config.reopenEverySeconds, config.lossPermille);
    std::fflush(stdout);
    Dadad::Soak::SSoakReport report;
    {
        Dadad::Soak::CSoak soak(config);
        report = soak.run();
    }
    std::printf("%s", Dadad::Soak::formatReport(report).c_str());
    std::string why;
    if (!Dadad::Soak::soakPassed(report, why)) {
        std::printf("soak: FAILED: %s\n", why.c_str());
        return 1;
    }
    std::printf("soak: passed\n");
    return 0;
}
