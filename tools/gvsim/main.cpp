// gvsim: one simulated GigE Vision camera on one address, until SIGTERM or SIGINT (or --duration).
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <pthread.h>

#include "Picture.h"
#include "Simulator.h"
#include "SimulatorUpgrade.h"

using namespace Dadad::Gvsim;

namespace {

void usage()
{
    std::printf("usage: gvsim [--config FILE] [--KEY=VALUE | --KEY VALUE]... [--stream-to IP:PORT] [--duration S]\n"
                "Options (also as KEY=VALUE lines of the config file):\n%s"
                "  --stream-to IP:PORT  stream at once, without a client (benchmarks)\n"
                "  --duration S         end after S seconds (default: run until SIGTERM or SIGINT)\n"
                "  --upgrade 0|1        the firmware upgrade registers and TFTP client (default 1); the\n"
                "                       progress follows the transfer\n"
                "  --upgrade-file NAME  the file the device asks for (default firmware.bin)\n"
                "  --print-picture ID   write block ID's image of the configured width, height and pixel\n"
                "                       format to standard output and end (what a receiver checks against)\n",
                optionHelp());
}

// Writes raw pixels with no header and returns the exit code: 0 when the whole image went out, 1
// on a short write.
int printPicture(const SConfig& config, uint64_t blockId)
{
    // The size_t cast comes first so that the product is formed in that width. At 16 bits per
    // pixel, 640 x 480 needs 614400 bytes.
    std::string image(
        size_t(config.width) * config.height * std::max<uint32_t>(1, bitsPerPixel(config.pixelFormat) / 8), '\0');
    fillPicture({config.width, config.height, config.pixelFormat}, blockId, 0, reinterpret_cast<uint8_t*>(image.data()),
                image.size());
    return std::fwrite(image.data(), 1, image.size(), stdout) == image.size() ? 0 : 1;
}

}  // namespace

// Exits with 0 after a normal end, 1 when the simulator does not start and 2 for a bad argument or
// a refused --stream-to.
int main(int argc, char** argv)
{
    SConfig config;
    SUpgradeConfig upgrade;
    upgrade.autoProgress = true;
    upgrade.keepData = false;
    bool upgradeOn = true;
    std::string error, streamTo;
    double duration = 0;
    // Negative means not asked for, since block 0 is a request of its own.
    long long pictureOf = -1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        }
        if (arg.rfind("--", 0) != 0) {
            std::fprintf(stderr, "gvsim: unexpected argument '%s' (try --help)\n", arg.c_str());
            return 2;
        }
        arg.erase(0, 2);
        std::string value;
        // "--width=640" and "--width 640" both end as arg "width" and value "640". The cut is at
        // the first '=', so a value may hold further ones. In the second form the next argument is
        // taken whatever it looks like, even if it starts with "--".
        if (const size_t eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            std::fprintf(stderr, "gvsim: --%s needs a value\n", arg.c_str());
            return 2;
        }
        bool ok = true;
        // Options take effect in command line order, and a config file is loaded at the place
        // where it is named. Names not matched here fall through to applyOption, which reports a
        // bad one through error.
        if (arg == "config")
            ok = loadConfigFile(config, value, error);
        else if (arg == "stream-to")
            streamTo = value;
        else if (arg == "duration")
            duration = std::atof(value.c_str());
        else if (arg == "print-picture")
            pictureOf = std::atoll(value.c_str());
        else if (isUpgradeOption(arg))
            ok = applyUpgradeOption(upgrade, upgradeOn, arg, value, error);
        else
            ok = applyOption(config, arg, value, error);
        if (!ok) {
            std::fprintf(stderr, "gvsim: %s\n", error.c_str());
            return 2;
        }
    }

    // Done before the simulator exists and before the "serving" line, so standard output holds
    // nothing but the image.
    if (pictureOf >= 0)
        return printPicture(config, static_cast<uint64_t>(pictureOf));

    // signals are taken by this thread only, with sigtimedwait
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // sigtimedwait needs the signals blocked, and new threads inherit this mask. Blocking them
    // before the simulator is built keeps its threads from taking a signal with its default
    // action, which would end the process without the summary.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    CSimulator sim(config);
    // its registers go into the map before the start
    std::unique_ptr<CSimulatorUpgrade> upgrader;
    // Declared after sim, so it is destroyed before the simulator it was given.
    if (upgradeOn)
        upgrader = std::make_unique<CSimulatorUpgrade>(sim, upgrade);
    if (!sim.start(error)) {
        std::fprintf(stderr, "gvsim: %s\n", error.c_str());
        return 1;
    }
    std::printf("gvsim: serving %s:%u, serial %s\n", sim.address().c_str(), sim.gvcpPort(), config.serial.c_str());
    // Into a pipe or file the line would otherwise sit in the buffer, and a script waiting for it
    // would not see that the camera is up.
    std::fflush(stdout);

    if (!streamTo.empty()) {
        const size_t colon = streamTo.find(':');
        // A missing colon gives port 0, which the range check rejects before startStream is
        // called; error is then still empty and the message falls back to "bad port".
        const long port = colon == std::string::npos ? 0 : std::strtol(streamTo.c_str() + colon + 1, nullptr, 10);
        if (port <= 0 || port > 65535 ||
            !sim.startStream(streamTo.substr(0, colon), static_cast<uint16_t>(port), error)) {
            std::fprintf(stderr, "gvsim: --stream-to %s: %s\n", streamTo.c_str(),
                         error.empty() ? "bad port" : error.c_str());
            return 2;
        }
    }

    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    for (;;) {
        // Each wait lasts at most 100 ms, so a signal ends the loop at once while the duration and
        // the frame count are noticed up to about a tenth of a second late.
        timespec tick{0, 100 * 1000 * 1000};
        if (sigtimedwait(&signals, nullptr, &tick) > 0)
            break;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative and still sums correctly: from 1.9 s to 3.1 s is 2 -
        // 0.8 = 1.2 s.
        const double elapsed = double(now.tv_sec - started.tv_sec) + double(now.tv_nsec - started.tv_nsec) / 1e9;
        if (duration > 0 && elapsed >= duration)
            break;
        if (!streamTo.empty() && !sim.acquiring())
            break;  // the frame count is reached
    }
    if (!streamTo.empty())
        sim.stopStream();
    const SStats s = sim.stats();
    // A stream started by a client is reported too, once it has sent a frame; with --stream-to the
    // line appears even for zero frames. The rate turns bytes into bits: 125000000 bytes in one
    // second print as 1.000 Gbit/s.
    if (!streamTo.empty() || s.frames != 0)
        std::printf("gvsim: sent %llu frames, %llu packets in %.3f s: %.0f packets/s, %.3f Gbit/s of UDP payload\n",
                    static_cast<unsigned long long>(s.frames), static_cast<unsigned long long>(s.packets),
                    s.lastStreamSeconds, s.lastStreamPps,
                    s.lastStreamSeconds > 0 ? double(s.payloadBytes) * 8 / s.lastStreamSeconds / 1e9 : 0.0);
    sim.stop();
    return 0;
}
