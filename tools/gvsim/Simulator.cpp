/*
 * Brings the simulated device up and down and offers its thread-safe front. start() loads the
 * GenICam text, binds the sockets and fills the register map before it launches the message and
 * control threads; stop() signals these threads, joins them and only then closes the sockets. Work
 * that cannot be done under m_mutex, such as joining the stream thread, is left as bits in
 * m_actions: the holder of the mutex collects them with takeActions(), lets go and passes them to
 * runActions(). The accessors lock the mutex for one read or change.
 */
#include "Simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fstream>

#include <sys/eventfd.h>

#include "SimulatorImpl.h"
#include "Zip.h"

namespace Dadad::Gvsim {

using namespace Detail;

namespace {

// A UDP socket bound to ip:port; -1 with errno on failure.
int openUdp(uint32_t ip, uint16_t port, bool reuse, bool broadcast)
{
    // fd keeps the descriptor on the early returns; release() hands it to the caller, who wraps it
    // in a CFd of its own.
    CFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return -1;
    const int one = 1;
    // Both options act on bind(), so they are set before it. The GVCP socket does without them: a
    // second simulator on the same address and port then fails to bind instead of sharing the
    // commands.
    if (reuse) {
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one));
    }
    if (broadcast)
        ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
    const sockaddr_in a = socketAddress(ip, port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0)
        return -1;
    return fd.release();
}

}  // namespace

void CSimulator::Impl::log(const char* format, ...) const
{
    if (!m_config.verbose)
        return;
    // Longer messages are cut to 511 characters; vsnprintf still ends them with a zero.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::fprintf(stderr, "gvsim[%s]: %s\n", m_config.serial.c_str(), line);
}

uint64_t CSimulator::Impl::ticks() const
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_timeOrigin).count());
}

bool CSimulator::Impl::extendedIds() const
{
    return (m_map.value(Bootstrap::GvspConfiguration) & Bootstrap::GvspConfigExtendedIds) != 0;
}

// The caller holds m_mutex. The map stays locked after an acquisition when TLParamsLocked is not
// 0: with it at 1, setAcquiring(false) clears m_acquiring but leaves lockable registers refusing
// writes.
void CSimulator::Impl::setAcquiring(bool on)
{
    m_acquiring = on;
    m_map.setLocked(on || m_map.value(Feature::TLParamsLocked) != 0);
}

// Fills m_plainXml, m_servedXml and m_url without a lock, because start() calls it before any
// thread runs.
bool CSimulator::Impl::loadXml(std::string& error)
{
    std::string name = "gvsim.xml";
    if (m_config.xmlFile.empty()) {
        m_plainXml = textBytes(builtinXml());
    } else {
        std::ifstream in(m_config.xmlFile, std::ios::binary);
        if (!in) {
            error = "cannot read " + m_config.xmlFile;
            return false;
        }
        m_plainXml.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
        // kept.
        name = m_config.xmlFile.substr(m_config.xmlFile.find_last_of('/') + 1);
        // The limit is 64 MiB; a file of exactly that size still passes.
        if (m_plainXml.size() > 0x4000000) {
            error = "GenICam file too large";
            return false;
        }
    }
    // The test is case-sensitive and wants at least one character before ".zip". A file that is
    // already zipped is served as it is, even with xmlZipped set.
    const bool alreadyZip = name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0;
    m_servedXml = m_plainXml;
    if (m_config.xmlZipped && !alreadyZip) {
        m_servedXml = zipOneFile(name, m_plainXml);
        if (m_servedXml.empty()) {
            error = "cannot zip the GenICam file";
            return false;
        }
        // "cam.xml" becomes "cam.zip"; a name without a dot is kept whole, so "cam" becomes
        // "cam.zip" too.
        name = name.substr(0, name.find_last_of('.')) + ".zip";
    }
    char url[512];
    // Address and size are hexadecimal without a prefix, and the size is that of the served bytes,
    // after zipping: 4096 bytes are written as 1000.
    std::snprintf(url, sizeof(url), "Local:%s;%x;%zx", name.c_str(), Feature::XmlBase, m_servedXml.size());
    m_url = url;
    return true;
}

// The caller holds m_mutex. The sockets are made in locals and moved to the members once all three
// are bound, so a failure leaves the members as they were.
bool CSimulator::Impl::openSockets(uint32_t ip, uint16_t port, std::string& error)
{
    CFd gvcp(openUdp(ip, port, false, true));
    if (gvcp.get() < 0) {
        error = "cannot bind GVCP to " + ipv4Text(ip) + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    // Port 0 lets the kernel pick a free port for each of these two.
    CFd stream(openUdp(ip, 0, true, false));
    CFd message(openUdp(ip, 0, false, false));
    if (stream.get() < 0 || message.get() < 0) {
        error = "cannot bind the stream or message socket to " + ipv4Text(ip) + ": " + std::strerror(errno);
        return false;
    }
    // Asks for 4 MiB. SO_SNDBUFFORCE may exceed the system's limit but needs a privilege; without
    // it SO_SNDBUF takes what the limit allows.
    const int sendBytes = 4 << 20;
    if (::setsockopt(stream.get(), SOL_SOCKET, SO_SNDBUFFORCE, &sendBytes, sizeof(sendBytes)) != 0)
        ::setsockopt(stream.get(), SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof(sendBytes));
    m_gvcp = std::move(gvcp);
    m_stream = std::move(stream);
    m_message = std::move(message);
    // Read back from the socket, since a configured port of 0 is replaced by one the kernel picks.
    // The broadcast socket and a later FORCEIP need the real number.
    m_gvcpPort = localPort(m_gvcp.get());
    m_currentIp = ip;
    return true;
}

// Takes ip and port in host byte order. A failed send is logged and not reported to the caller.
void CSimulator::Impl::sendTo(int fd, const uint8_t* data, size_t bytes, uint32_t ip, uint16_t port) const
{
    const sockaddr_in to = socketAddress(ip, port);
    if (::sendto(fd, data, bytes, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) < 0)
        log("send to %s:%u failed: %s", ipv4Text(ip).c_str(), port, std::strerror(errno));
}

// The caller holds m_mutex. Reading and clearing in one step makes each request run once, whoever
// takes it.
uint32_t CSimulator::Impl::takeActions()
{
    const uint32_t a = m_actions;
    m_actions = 0;
    return a;
}

// Call it without m_mutex, which it locks itself. With both stream bits set the old stream is
// ended before the new one starts.
void CSimulator::Impl::runActions(uint32_t actions)
{
    if (actions & ActStopStream)
        stopStreamThread();
    if (actions & ActStartStream) {
        // A finished thread stays joinable until it is joined, and assigning over a joinable
        // std::thread would terminate the process.
        stopStreamThread();  // one that ended by itself
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The acquisition may have been ended between takeActions() and this point, for
            // instance by stopStream() on another thread; then no thread is started.
            if (!m_acquiring)
                return;
        }
        // stopStreamThread() above has just set this flag, so it is cleared before the new thread
        // can see it.
        m_streamStop = false;
        m_streamThread = std::thread([this] { streamLoop(); });
    }
    if (actions & ActTestPacket)
        fireTestPacket();
}

void CSimulator::Impl::stopStreamThread()
{
    // The flag is set first and the notification sent under the mutex, so a waiter that checks the
    // flag under that mutex cannot miss it. The mutex is free again before join(), since the
    // stream thread may need it to finish.
    m_streamStop = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streamWake.notify_all();
    }
    if (m_streamThread.joinable())
        m_streamThread.join();
}

CSimulator::CSimulator(const SConfig& config)
    : m_impl(std::make_unique<Impl>(config))
{}

CSimulator::~CSimulator()
{
    stop();
}

bool CSimulator::start(std::string& error)
{
    Impl& s = *m_impl;
    if (s.m_started) {
        error = "already started";
        return false;
    }
    uint32_t ip = 0;
    if (!parseIpv4(s.m_config.address, ip) || isBadUnicast(ip)) {
        error = "bad address " + s.m_config.address;
        return false;
    }
    if (!s.loadXml(error))
        return false;
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        if (!s.openSockets(ip, s.m_config.gvcpPort, error))
            return false;
        s.buildMap();
        s.m_nextBlock = s.m_config.blockIdStart;
    }
    if (s.m_config.listenBroadcast) {
        // A socket bound to a unicast address does not get datagrams sent to 0xFFFFFFFF, the
        // limited broadcast address, so these need a socket of their own. It uses m_gvcpPort,
        // which is known only after openSockets().
        s.m_broadcast = CFd(openUdp(0xFFFFFFFF, s.m_gvcpPort, true, true));
        if (s.m_broadcast.get() < 0) {
            error = std::string("cannot bind the broadcast socket: ") + std::strerror(errno);
            return false;
        }
    }
    s.m_wake = CFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // Cleared before the threads exist: after an earlier stop() it is still true and would end
    // controlLoop() at once.
    s.m_stop = false;
    s.m_started = true;
    s.m_messageThread = std::thread([&s] { s.messageLoop(); });
    s.m_controlThread = std::thread([&s] { s.controlLoop(); });
    s.log("serving %s:%u", ipv4Text(ip).c_str(), s.m_gvcpPort);
    return true;
}

void CSimulator::stop()
{
    Impl& s = *m_impl;
    if (!s.m_started)
        return;
    s.m_stop = true;
    if (s.m_wake.get() >= 0) {
        // Makes the control thread's poll() return now instead of at the end of its wait.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(s.m_wake.get(), &one, sizeof(one));
    }
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        s.m_streamWake.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(s.m_eventMutex);
        s.m_eventWake.notify_all();
    }
    // The control thread is joined before the stream thread because its runActions() could still
    // start a new stream.
    if (s.m_controlThread.joinable())
        s.m_controlThread.join();
    s.stopStreamThread();
    if (s.m_messageThread.joinable())
        s.m_messageThread.join();
    // The sockets are closed only after the threads that use them have been joined.
    s.m_gvcp.reset();
    s.m_broadcast.reset();
    s.m_stream.reset();
    s.m_message.reset();
    s.m_wake.reset();
    s.m_started = false;
}

uint16_t CSimulator::gvcpPort() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return m_impl->m_gvcpPort;
}

std::string CSimulator::address() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return ipv4Text(m_impl->m_currentIp);
}

// The change runs under m_mutex, so it must not call members that lock it too, such as
// registerValue(); that would deadlock.
void CSimulator::extend(const std::function<void(CRegisterMap&)>& change)
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    change(m_impl->m_map);
}

bool CSimulator::fireEvent(uint16_t eventId, const std::vector<uint8_t>& data)
{
    if (data.size() > Gvcp::kMaxDataBytes - 24)
        return false;
    // The timestamp is taken when the event is queued, not when it is sent.
    return m_impl->queueEvent(SEvent{eventId, 0, m_impl->ticks(), data, !data.empty()});
}

bool CSimulator::startStream(const std::string& ip, uint16_t port, std::string& error)
{
    uint32_t destination = 0;
    if (!parseIpv4(ip, destination) || isBadUnicast(destination) || port == 0) {
        error = "bad destination " + ip + ":" + std::to_string(port);
        return false;
    }
    Impl& s = *m_impl;
    uint32_t actions = 0;
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        s.m_map.setValue(Bootstrap::Scda, destination);
        s.m_map.setValue(Bootstrap::Scp, port);
        // Goes through write() rather than setValue(), so that the register's access, lock and
        // hook apply as for a client's write. The actions it leaves are collected under the same
        // lock.
        if (s.m_map.write(Feature::AcquisitionStart, 1) != Gvcp::Success) {
            error = "acquisition does not start";
            return false;
        }
        actions = s.takeActions();
    }
    s.runActions(actions);
    return true;
}

void CSimulator::stopStream()
{
    Impl& s = *m_impl;
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        if (s.m_acquiring)
            s.setAcquiring(false);
        // Drops a start that was requested but not yet carried out.
        s.m_actions &= ~ActStartStream;
    }
    s.stopStreamThread();
}

bool CSimulator::waitStreamEnd(unsigned timeoutMs)
{
    Impl& s = *m_impl;
    std::unique_lock<std::mutex> lock(s.m_mutex);
    // The predicate makes it return true at once when nothing is acquiring, and wait on after a
    // wake-up that did not end the acquisition.
    return s.m_streamWake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&s] { return !s.m_acquiring; });
}

bool CSimulator::acquiring() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return m_impl->m_acquiring;
}

SStats CSimulator::stats() const
{
    const Impl::SCounters& c = m_impl->m_counters;
    SStats s;
    s.commands = c.commands;
    s.malformed = c.malformed;
    s.duplicates = c.duplicates;
    s.pendingAcks = c.pendingAcks;
    s.resendRequests = c.resendRequests;
    s.resentPackets = c.resentPackets;
    s.unavailablePackets = c.unavailablePackets;
    s.testPackets = c.testPackets;
    s.frames = c.frames;
    s.packets = c.packets;
    s.payloadBytes = c.payloadBytes;
    s.droppedPackets = c.droppedPackets;
    s.eventsAcked = c.eventsAcked;
    s.eventRetries = c.eventRetries;
    s.eventsLost = c.eventsLost;
    s.lastStreamSeconds = c.streamSeconds;
    s.lastStreamPps = c.streamPps;
    return s;
}

uint32_t CSimulator::registerValue(uint32_t address) const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    return m_impl->m_map.value(address);
}

std::vector<uint8_t> CSimulator::servedXml() const
{
    // Read without a lock: loadXml(), called from start(), is what fills it.
    return m_impl->m_servedXml;
}

std::string CSimulator::firstUrl() const
{
    return m_impl->m_url;
}

}  // namespace Dadad::Gvsim
