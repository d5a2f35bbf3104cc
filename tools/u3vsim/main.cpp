// u3vsim seeds DIR: writes what the emulated camera sends, as seed inputs of the USB3 Vision parsers:
// DIR/descriptors/<variant> (sysfs descriptors files, well formed and broken), DIR/acks/<name> (GenCP
// acknowledges, with faults) and DIR/stream/<name> (leaders, trailers and payloads). Deterministic but
// for the timestamps of the stream blocks.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Camera.h"
#include "Gencp.h"
#include "StreamBlocks.h"

using namespace Dadad::U3vsim;

namespace {

constexpr std::chrono::milliseconds kWait{1000};

bool makeDirectory(const std::string& path)
{
    // A directory left from an earlier run counts as success. mkdir() makes one level only, so the
    // parent has to exist.
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Replaces an existing file; the "e" is the glibc flag for close-on-exec.
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, and the close counts towards the result because
    // it flushes buffered data and may be the first call to report a full disk.
    return std::fclose(file) == 0 && ok;
}

bool descriptors(const std::string& dir)
{
    const std::pair<const char*, EDescriptorFault> variants[] = {
        {"plain", EDescriptorFault::None},
        {"total-length-mismatch", EDescriptorFault::TotalLengthMismatch},
        {"short-descriptor", EDescriptorFault::ShortDescriptor},
        {"too-many-interfaces", EDescriptorFault::TooManyInterfaces},
        {"too-many-endpoints", EDescriptorFault::TooManyEndpoints},
        {"short-device-info", EDescriptorFault::ShortDeviceInfo},
        {"26-bytes", EDescriptorFault::TwentySixByteFile},
        {"zero-max-packet", EDescriptorFault::ZeroMaxPacketSize},
    };
    bool ok = makeDirectory(dir);
    for (const auto& [name, fault] : variants) {
        // A fresh identity for each variant, so that each file carries one fault at most.
        SIdentity identity;
        identity.descriptorFault = fault;
        // The write stands left of `&& ok`, so the remaining files are still written after one has
        // failed, while the failure is kept.
        ok = writeFile(dir + "/" + name, buildDescriptors(identity).file) && ok;
    }
    SIdentity two;
    two.configurations = 2;
    two.speed = "480";
    return writeFile(dir + "/two-configurations-high-speed", buildDescriptors(two).file) && ok;
}

// The acknowledges of the camera's own server, for commands with and without faults.
bool acks(const std::string& dir)
{
    // One camera answers all the commands in turn, so what an earlier seed changes is still in
    // place for the later ones. Reordering the seeds may change the files.
    CCamera camera;
    struct SSeed
    {
        // The name becomes the file name, the command is sent as it stands, and an unset fault
        // leaves the camera's answer alone.
        const char* name;
        std::vector<uint8_t> command;
        std::optional<SAckFault> fault;
    };
    // The value 1 as a little-endian 32-bit register. The width written below, {0x80, 2, 0, 0}, is
    // 0x280, or 640.
    const std::vector<uint8_t> four{1, 0, 0, 0};
    const SSeed seeds[] = {
        {"readmem-sbrm-address", makeReadMem(0x1001, Abrm::SbrmAddress, 8, Gencp::kFlagAck), {}},
        {"readmem-model-64", makeReadMem(0x1002, Abrm::ModelName, 64, Gencp::kFlagAck), {}},
        {"readmem-invalid-address", makeReadMem(0x1003, 0x7F000000, 4, Gencp::kFlagAck), {}},
        {"writemem-width", makeWriteMem(0x1004, Map::Width, {0x80, 2, 0, 0}, Gencp::kFlagAck), {}},
        {"writemem-read-only", makeWriteMem(0x1005, Map::PayloadSize, four, Gencp::kFlagAck), {}},
        {"pending", makeReadMem(0x1006, Abrm::SbrmAddress, 8, Gencp::kFlagAck), SAckFault{EAckFault::Pending, 8000}},
        {"truncated", makeReadMem(0x1007, Abrm::SbrmAddress, 8, Gencp::kFlagAck), SAckFault{EAckFault::Truncate, 14}},
        {"longer", makeReadMem(0x1008, Abrm::SbrmAddress, 8, Gencp::kFlagAck), SAckFault{EAckFault::Longer, 24}},
        {"wrong-prefix", makeReadMem(0x1009, Abrm::SbrmAddress, 8, Gencp::kFlagAck), SAckFault{EAckFault::WrongPrefix}},
        {"stale-id", makeReadMem(0x100A, Abrm::SbrmAddress, 8, Gencp::kFlagAck), SAckFault{EAckFault::StaleId}},
        {"status-access-denied", makeWriteMem(0x100B, Map::Width, four, Gencp::kFlagAck),
         SAckFault{EAckFault::Status, Gencp::AccessDenied}},
    };
    bool ok = makeDirectory(dir);
    for (const SSeed& seed : seeds) {
        // The fault is handed over before the command, so the camera already has it when it
        // answers.
        if (seed.fault)
            camera.addAckFault(*seed.fault);
        camera.controlOut(seed.command.data(), seed.command.size());
        // the first transfer of the answer; a pending acknowledge and what follows go into one seed
        std::vector<uint8_t> answer;
        // 64 bytes beyond the largest acknowledge, to leave room for answers that a fault makes
        // longer.
        uint8_t buffer[Gencp::kMaxAckBytes + 64];
        // Only a pending fault reaches the second pass, which fetches the acknowledge that
        // follows; other seeds leave after one transfer.
        for (int i = 0; i < 2; ++i) {
            const STransfer got = camera.controlIn(buffer, sizeof(buffer), kWait);
            // A transfer that fails or times out ends the answer without failing the run: the seed
            // is written with what has arrived, which may be nothing.
            if (got.status != ETransferStatus::Ok)
                break;
            answer.insert(answer.end(), buffer, buffer + got.bytes);
            if (!seed.fault || seed.fault->kind != EAckFault::Pending)
                break;
        }
        ok = writeFile(dir + "/" + seed.name, answer) && ok;
    }
    return ok;
}

bool stream(const std::string& dir)
{
    bool ok = makeDirectory(dir);
    // Block 7, a Mono8 image of 64 x 16 without padding. That makes 64 * 16 = 1024 payload bytes,
    // the size used for the good trailer and the plain image payload below, so these seeds fit
    // together as one block.
    SLeader leader{7, Stream::Image, 123456789, Pixel::Mono8, 64, 16, 0};
    ok = writeFile(dir + "/leader-image", makeLeader(leader)) && ok;
    // The same leader cut to 40 bytes, with 40 in its size field too.
    ok = writeFile(dir + "/leader-short-40", makeLeader(leader, 40)) && ok;
    // The image fields stay set, but makeLeader() leaves them out for a chunk payload.
    leader.payloadType = Stream::Chunk;
    ok = writeFile(dir + "/leader-chunk", makeLeader(leader)) && ok;
    ok = writeFile(dir + "/trailer", makeTrailer({7, 0, 1024, 16})) && ok;
    // An overrun that left half of the 1024 bytes valid, while the height still says 16 lines.
    ok = writeFile(dir + "/trailer-error", makeTrailer({7, Stream::StatusDataOverrun, 512, 16})) && ok;

    // 1000 pattern bytes and their tag, then 16 bytes of 0x5A and theirs. The constant fill stands
    // out from the pattern around it.
    SChunkLayout layout{1000, Map::ImageChunkId, {{0x1234, std::vector<uint8_t>(16, 0x5A)}}};
    // Sized by the layout itself, so that the last tag ends exactly at the end of the buffer.
    std::vector<uint8_t> payload(layout.payloadBytes());
    writePayload(7, layout.overlays(), 0, payload.data(), payload.size());
    ok = writeFile(dir + "/payload-image-with-chunks", payload) && ok;
    std::vector<uint8_t> image(1024);
    fillPattern(7, 0, image.data(), image.size());
    return writeFile(dir + "/payload-image", image) && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    // Wrong usage exits with 2, a failed write with 1, so that a script can tell them apart.
    if (argc != 3 || std::strcmp(argv[1], "seeds") != 0) {
        std::fprintf(stderr, "usage: u3vsim seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[2];
    // The order matters: DIR has to exist before the directories below it can be made. A group
    // that fails keeps the later groups from running, unlike the files within a group.
    const bool ok =
        makeDirectory(dir) && descriptors(dir + "/descriptors") && acks(dir + "/acks") && stream(dir + "/stream");
    if (!ok) {
        std::fprintf(stderr, "u3vsim: cannot write below %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
