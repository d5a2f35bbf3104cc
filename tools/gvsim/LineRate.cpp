/*
 * Sends frames as fast as asked by splitting each frame's packet ids among threads, each with its
 * own socket. Every thread builds small headers for its share, points the payloads into one shared
 * pattern table and hands both to sendmmsg. After its share it waits at the barrier, where the
 * next frame is prepared before anyone goes on. The frame description is shared without a lock of
 * its own: it may change only while all threads are at the barrier. Counters stay per share and
 * are summed after the join.
 */
#include "LineRate.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "Protocol.h"

namespace Dadad::Gvsim {
namespace {

using Clock = std::chrono::steady_clock;

// Packets a paced sender sends at once: short bursts, as from a wire, instead of whole frames.
constexpr uint32_t kPacedBurst = 16;

// All sender threads meet here once per frame; the first one in also prepares the next frame.
class CFrameBarrier
{
public:
    // parties must equal the number of threads that call arrive, or the waiters never wake.
    explicit CFrameBarrier(uint32_t parties)
        : m_parties(parties)
    {}

    // Returns false once the run is over.
    bool arrive(const std::function<bool()>& lastIn, const std::atomic<bool>& stop)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waiting for the generation to change, not for a count, withstands spurious wakeups and a
        // count already reset for the next round.
        const uint64_t generation = m_generation;
        // The last to arrive runs lastIn under the lock while the others wait, so no thread reads
        // the frame as it changes.
        if (++m_arrived == m_parties) {
            m_arrived = 0;
            // stop is looked at only here, between frames, so all threads leave after the same
            // frame.
            m_go = !stop.load() && lastIn();
            ++m_generation;
            m_changed.notify_all();
            return m_go;
        }
        m_changed.wait(lock, [&] { return m_generation != generation; });
        // Still this round's answer, since the next round cannot finish without this thread.
        return m_go;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const uint32_t m_parties;
    uint32_t m_arrived = 0;
    uint64_t m_generation = 0;
    bool m_go = true;
};

int openSender(const SLineRateJob& job)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The threads' sockets all bind the same source address, which a fixed port allows only with
    // address and port reuse.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one));
    const int sendBytes = 4 << 20;
    // The forced size may pass the system limit but needs a privilege; without it the plain option
    // takes what the limit allows.
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &sendBytes, sizeof(sendBytes)) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof(sendBytes));
    // With IP_PMTUDISC_DO a packet above the MTU is refused instead of fragmented, and the send
    // loop counts it as lost.
    const int pmtu = job.doNotFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof(pmtu));
    // connected: no route lookup per packet
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&job.source), sizeof(job.source)) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&job.destination), sizeof(job.destination)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Written by one thread alone until the join, so the counters need no atomics.
struct SShare
{
    uint32_t first = 0;  // packet ids [first, last]
    uint32_t last = 0;
    int fd = -1;
    uint64_t packets = 0;
    uint64_t bytes = 0;
    uint64_t dropped = 0;
};

}  // namespace

SLineRateResult runLineRate(const SLineRateJob& job)
{
    SLineRateResult result;
    SBlock frame = job.frame;
    frame.tail.clear();  // line-rate frames carry the pattern only
    const uint32_t packets = frame.trailerPacketId() + 1;
    // No more threads than packets, so no share is empty and `last` cannot wrap below zero.
    const uint32_t threads = std::max<uint32_t>(1, std::min(job.threads, packets));
    // Table and shares are sized once, so nextFrame must keep the packet count and packetDataBytes
    // unchanged.
    const std::vector<uint8_t> table = patternTable(frame.packetDataBytes);
    // Holds the largest leader or trailer: a 20-byte header and 36 bytes.
    const size_t headerRoom = 64;

    std::vector<SShare> shares(threads);
    for (uint32_t t = 0; t < threads; ++t) {
        // 212 packets on 4 threads give ids 0-52, 53-105, 106-158 and 159-211, without gap or
        // overlap.
        shares[t].first = static_cast<uint32_t>(uint64_t(packets) * t / threads);
        shares[t].last = static_cast<uint32_t>(uint64_t(packets) * (t + 1) / threads) - 1;
        shares[t].fd = openSender(job);
        if (shares[t].fd < 0) {
            // Shares not reached yet still have fd -1 and are skipped.
            for (SShare& s : shares)
                if (s.fd >= 0)
                    ::close(s.fd);
            return result;
        }
    }

    std::atomic<bool> stopNever{false};
    const std::atomic<bool>& stop = job.stop != nullptr ? *job.stop : stopNever;
    CFrameBarrier barrier(threads);
    uint64_t frameIndex = 0;
    const Clock::time_point start = Clock::now();
    // Runs before the workers start and then only inside the barrier, so frameIndex and frame need
    // no lock; a frames value of 0 sets no limit.
    auto prepare = [&]() {
        if (job.frames != 0 && frameIndex >= job.frames)
            return false;
        if (job.nextFrame && !job.nextFrame(frame))
            return false;
        ++frameIndex;
        return true;
    };
    const bool first = !stop.load() && prepare();

    auto body = [&](uint32_t t) {
        SShare& share = shares[t];
        const uint32_t count = share.last - share.first + 1;
        std::vector<uint8_t> headers(size_t(count) * headerRoom);
        std::vector<iovec> iov(size_t(count) * 2);
        std::vector<mmsghdr> msgs(count);
        std::vector<uint32_t> ids(count);  // of the packets that go out, in order
        // Fixed seeds, different per thread, repeat the same drops from run to run with the same
        // thread count.
        std::minstd_rand random(t + 1);
        std::uniform_int_distribution<uint32_t> permille(0, 999);
        bool go = first;
        while (go) {
            // headers of this frame; payload iovecs point into the pattern table
            uint32_t kept = 0;
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t id = share.first + k;
                if (job.dropPermille != 0 && permille(random) < job.dropPermille) {
                    ++share.dropped;
                    continue;
                }
                // Dropped ids leave no hole: the arrays stay packed for sendmmsg, and ids[i]
                // remembers which packet sits at i.
                const uint32_t i = kept++;
                ids[i] = id;
                uint8_t* h = headers.data() + size_t(i) * headerRoom;
                size_t hn = 0;
                iovec* v = &iov[size_t(i) * 2];
                if (id == 0 || id == frame.trailerPacketId()) {
                    hn = buildGvspPacket(frame, id, frame.status, h, headerRoom);
                    v[1].iov_len = 0;
                } else {
                    hn = writeGvspHeader(h, frame.status, frame.blockId, Gvsp::Payload, id, frame.extendedIds);
                    const uint64_t offset = uint64_t(id - 1) * frame.packetDataBytes;
                    v[1].iov_base = const_cast<uint8_t*>(table.data()) + patternTableOffset(frame.blockId, offset);
                    v[1].iov_len = frame.dataBytesOf(id);
                }
                v[0].iov_base = h;
                v[0].iov_len = hn;
                std::memset(&msgs[i], 0, sizeof(mmsghdr));
                msgs[i].msg_hdr.msg_iov = v;
                msgs[i].msg_hdr.msg_iovlen = v[1].iov_len != 0 ? 2 : 1;
            }
            // Due times count from the start of the run, so a late frame does not delay later
            // ones. At 100000 packets per second and 212 packets, frame 2 is due after 2.12 ms and
            // its packet 16 another 0.16 ms later.
            const Clock::time_point frameDue =
                start + std::chrono::nanoseconds(static_cast<int64_t>(
                            job.ratePps != 0 ? (frameIndex - 1) * packets * 1e9 / job.ratePps : 0));
            uint32_t sent = 0;
            int spins = 0;
            // Failed calls are limited to 1000 per frame, so a socket that keeps failing cannot
            // hold the other threads at the barrier for good.
            while (sent < kept && spins < 1000) {
                // a paced stream leaves as a wire carries it: packet k of the frame not before k / rate
                uint32_t asked = std::min<uint32_t>(kept - sent, 1024);
                if (job.ratePps != 0) {
                    asked = std::min<uint32_t>(asked, kPacedBurst);
                    std::this_thread::sleep_until(
                        frameDue + std::chrono::nanoseconds(static_cast<int64_t>(ids[sent] * 1e9 / job.ratePps)));
                }
                const int n = ::sendmmsg(share.fd, &msgs[sent], asked, 0);
                if (n > 0) {
                    for (int k = 0; k < n; ++k)
                        share.bytes += msgs[sent + k].msg_len;
                    sent += static_cast<uint32_t>(n);
                    share.packets += static_cast<uint64_t>(n);
                    // a short count means the next message failed (its error is not reported): lost
                    if (static_cast<uint32_t>(n) < asked)
                        ++sent;
                } else if (errno != EINTR && errno != EAGAIN && errno != ENOBUFS) {
                    ++sent;  // refused (no receiver, too large, filtered): lost, as on a wire
                    ++spins;
                } else {
                    // The message stays in place and is tried again.
                    ++spins;
                }
            }
            // the trailer is the last share's last packet
            if (job.frameSent && share.last == frame.trailerPacketId() && kept != 0 && ids[kept - 1] == share.last)
                job.frameSent(frame.blockId);
            // Must come last in the loop, as frame may describe the next block once this returns.
            go = barrier.arrive(prepare, stop);
        }
    };

    std::vector<std::thread> workers;
    for (uint32_t t = 1; t < threads; ++t)
        workers.emplace_back(body, t);
    // The calling thread sends share 0 itself, so one thread starts no worker.
    body(0);
    for (std::thread& w : workers)
        w.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (SShare& s : shares) {
        result.packets += s.packets;
        result.bytes += s.bytes;
        result.dropped += s.dropped;
        ::close(s.fd);
    }
    result.frames = frameIndex;
    result.ok = true;
    return result;
}

}  // namespace Dadad::Gvsim
