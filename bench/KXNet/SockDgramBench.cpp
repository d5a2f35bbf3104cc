// Datagram send and receive over loopback through CSockDgram, against plain sendto/recvfrom in the same
// run, with the heap allocations made per packet.
#include <KXNet/SockDgram.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <KXNet/SockAddrIPv4.h>

// Every heap allocation of the process is counted (the benchmark runs on one thread).
namespace {
// Constant-initialised, so allocations made before main can already be counted.
std::atomic<uint64_t> g_allocations{0};
}

extern "C" {
// The C library's own entry points: the replacements below forward to them, since calling malloc
// from malloc would recurse. free is not replaced, because the blocks still come from the
// library's allocator.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);

void* malloc(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
}

namespace {

using RQN::CSockAddrIPv4;
using RQN::CSockDgram;

constexpr unsigned int kLoopback = 0x7F000001u;

// A receiver on 127.0.0.1 and an unbound sender, opened once outside the timed loop.
struct SRig
{
    // The receive buffer has 64 bytes to spare, so a 1444-byte datagram is read into 1508 bytes
    // and is not cut short.
    explicit SRig(size_t bytes)
        : payload(bytes, 'p')
        , buffer(bytes + 64)
    {
        // Port 0 leaves the choice of port to the kernel, so the real one can be read back only
        // after Open; both send paths then aim at it.
        CSockAddrIPv4 local(kLoopback, 0);
        receiver.Open(&local);
        receiver.GetLocalAddr(&to);
        sender.Open(nullptr);
        raw.sin_family = AF_INET;
        raw.sin_port = htons(to.GetPort());
        raw.sin_addr.s_addr = htonl(kLoopback);
    }
    // A datagram sent on loopback is queued before sendto returns; the wait is for a loaded machine.
    void awaitDatagram()
    {
        // The wait is capped at one second and its result is ignored: the caller finds out by
        // trying the receive again.
        pollfd entry{receiver.GetHandle(), POLLIN, 0};
        ::poll(&entry, 1, 1000);
    }

    std::string payload;
    std::vector<char> buffer;
    CSockDgram receiver;
    CSockDgram sender;
    CSockAddrIPv4 to;
    sockaddr_in raw{};
};

// Shared by both benchmarks so that their counters compare directly; a packet is one iteration, a
// send together with its receive.
void report(benchmark::State& state, uint64_t allocations, int64_t lost)
{
    const double packets = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["packets_per_s"] = benchmark::Counter(packets, benchmark::Counter::kIsRate);
    // The inverted rate is time per packet: 200000 packets in one second give 0.000005.
    state.counters["s_per_packet"] =
        benchmark::Counter(packets, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_packet"] = benchmark::Counter(static_cast<double>(allocations) / packets);
    state.counters["retries"] = benchmark::Counter(static_cast<double>(lost));
}

void BM_SockDgramSendRecv(benchmark::State& state)
{
    SRig rig(static_cast<size_t>(state.range(0)));
    CSockAddrIPv4 from;
    const unsigned int bytes = static_cast<unsigned int>(rig.payload.size());
    int64_t retries = 0;
    // warm-up: the first datagrams allocate the kernel's buffers
    for (int i = 0; i < 16; ++i) {
        rig.sender.Send(rig.payload.data(), bytes, &rig.to);
        rig.awaitDatagram();
        rig.receiver.Recv(rig.buffer.data(), static_cast<unsigned int>(rig.buffer.size()), &from);
    }
    // Read after the rig is built and warmed up, so only allocations made from here on are charged
    // to the packets.
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.sender.Send(rig.payload.data(), bytes, &rig.to));
        int got = rig.receiver.Recv(rig.buffer.data(), static_cast<unsigned int>(rig.buffer.size()), &from);
        // A result of 0 is taken as nothing received yet: the retry is counted and the read
        // repeated, so each send is matched by a receive before the next iteration.
        while (got == 0) {
            ++retries;
            rig.awaitDatagram();
            got = rig.receiver.Recv(rig.buffer.data(), static_cast<unsigned int>(rig.buffer.size()), &from);
        }
        benchmark::DoNotOptimize(got);
    }
    report(state, g_allocations.load() - before, retries);
}

void BM_PlainSendtoRecvfrom(benchmark::State& state)
{
    SRig rig(static_cast<size_t>(state.range(0)));
    // The descriptors belong to the rig's sockets, so both benchmarks run on sockets opened the
    // same way and differ only in the calls made on them.
    const int sendFd = rig.sender.GetHandle();
    const int receiveFd = rig.receiver.GetHandle();
    int64_t retries = 0;
    sockaddr_storage sender{};
    for (int i = 0; i < 16; ++i) {
        ::sendto(sendFd, rig.payload.data(), rig.payload.size(), 0, reinterpret_cast<sockaddr*>(&rig.raw),
                 sizeof(rig.raw));
        rig.awaitDatagram();
        socklen_t length = sizeof(sender);
        ::recvfrom(receiveFd, rig.buffer.data(), rig.buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender), &length);
    }
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(::sendto(sendFd, rig.payload.data(), rig.payload.size(), 0,
                                          reinterpret_cast<sockaddr*>(&rig.raw), sizeof(rig.raw)));
        // recvfrom overwrites the length with the size of the address it stored, so it is set back
        // to the full size before every call, retries included.
        socklen_t length = sizeof(sender);
        ssize_t got = ::recvfrom(receiveFd, rig.buffer.data(), rig.buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&sender), &length);
        // Here failure is negative, as 0 from recvfrom on a datagram socket means an empty
        // datagram.
        while (got < 0) {
            ++retries;
            rig.awaitDatagram();
            length = sizeof(sender);
            got = ::recvfrom(receiveFd, rig.buffer.data(), rig.buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender),
                             &length);
        }
        benchmark::DoNotOptimize(got);
    }
    report(state, g_allocations.load() - before, retries);
}

BENCHMARK(BM_SockDgramSendRecv)->ArgName("datagramBytes")->Arg(1444)->Arg(8000);
BENCHMARK(BM_PlainSendtoRecvfrom)->ArgName("datagramBytes")->Arg(1444)->Arg(8000);

std::string cpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        // Searching from position 0 backwards makes this a prefix test; the + 2 skips the colon
        // and the space after it.
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    }
    return "unknown";
}

// Whether the counter sees a heap allocation: an address object allocates its record.
bool countingWorks()
{
    // One allocation is the object itself and at least one more comes from inside it, hence 2. If
    // the replacements were not in effect the difference would be 0. DoNotOptimize keeps the
    // compiler from dropping the new and delete pair.
    const uint64_t before = g_allocations.load();
    CSockAddrIPv4* probe = new CSockAddrIPv4(kLoopback, 1);
    benchmark::DoNotOptimize(probe);
    delete probe;
    return g_allocations.load() - before >= 2;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Context entries are printed ahead of the results, so they have to be added before the
    // benchmarks run.
    benchmark::AddCustomContext("allocation counting", countingWorks() ? "every malloc, calloc and realloc" : "BROKEN");
    benchmark::AddCustomContext("cpu", cpuModel());
    benchmark::AddCustomContext("path", "loopback 127.0.0.1 (MTU 65536), one thread sends then receives");
    benchmark::AddCustomContext("socket buffers", "256000 bytes requested");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
