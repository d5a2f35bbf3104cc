/*
 * Puts the camera's public interface over one shared Impl: members take the state mutex, then copy
 * a field out, change one, or hand over to an Impl method ending in Locked, which expects that
 * mutex held. The constructor derives descriptors, served file and log memory once and then powers
 * the device up. A replug runs the same power-up again, so state lost with power is reset there
 * and the rest outlives it. unplug() and replug() take the listener mutex before the state mutex,
 * and blocked reads notice an unplug by a counter.
 */
#include "Camera.h"

#include <algorithm>
#include <cstdio>

#include "CameraImpl.h"
#include "gvsim/Zip.h"

namespace Dadad::U3vsim {

using Detail::Clock;
using Detail::Guard;

namespace {

// Numbered lines of 23 bytes each, so a reader can tell which part of the memory it got. For
// 0x10000 bytes the loop writes 2850 lines and the last keeps only its first 9 bytes.
std::vector<uint8_t> defaultLogMemory(size_t bytes)
{
    std::vector<uint8_t> out;
    out.reserve(bytes);
    char line[32];
    for (unsigned i = 0; out.size() < bytes; ++i) {
        const int n = std::snprintf(line, sizeof(line), "device log line %06u\n", i);
        out.insert(out.end(), line, line + n);
    }
    // The loop stops at or past the size; this cuts the overshoot so that the memory has exactly
    // the configured size.
    out.resize(bytes);
    return out;
}

std::vector<uint8_t> servedFile(const SConfig& config)
{
    std::vector<uint8_t> file = config.xmlFile;
    if (file.empty())
        file.assign(builtinXml().begin(), builtinXml().end());
    if (!config.zipXml)
        return file;
    const std::string name = config.xmlFileName.empty() ? config.identity.model + ".xml" : config.xmlFileName;
    std::vector<uint8_t> zipped = Gvsim::zipOneFile(name, file);
    // An empty result from the zipper falls back to the plain file, so the manifest still has
    // something to serve.
    return zipped.empty() ? file : zipped;
}

}  // namespace

CCamera::Impl::Impl(SConfig configIn)
    : config(std::move(configIn))
{
    identity = config.identity;
    descriptors = buildDescriptors(identity);
    servedXml = servedFile(config);
    // Set here and not in powerUpLocked, which is why committed user data survives a replug.
    committedUserData.assign(Map::kUserDataBytes, 0);
    logMemory = defaultLogMemory(config.logMemoryBytes);
    frameRate = config.frameRate;
    Guard guard(mutex);
    powerUpLocked();
}

// Resets what a power cycle loses: registers, acquisition state, queued answers and queued frames.
// Faults, the transaction log, latency, frame rate and stream statistics are left alone, so a
// test's settings hold across a replug.
void CCamera::Impl::powerUpLocked()
{
    // Must come before the fields below, since it wipes the whole device state, a started frame
    // and unread log text included.
    device = {};
    device.width = config.width;
    device.height = config.height;
    device.pixelFormat = config.pixelFormat;
    device.nextFrameAt = Clock::now();
    answers.clear();
    endless = {};
    queuedFrames = 0;
    buildMapLocked();
}

uint64_t CCamera::Impl::nowNs() const
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - born).count());
}

uint16_t CCamera::Impl::streamPacketLocked() const
{
    if (descriptors.streamPacketSize != 0)
        return descriptors.streamPacketSize;
    return isSuperSpeed(identity) ? Usb::SuperSpeedBulkPacket : Usb::HighSpeedBulkPacket;
}

// The counter catches an unplug and replug that both happen while a read sleeps. A read that began
// at 3 unplugs wakes to find the camera plugged again but the count at 4, and still ends.
bool CCamera::Impl::transferEndsLocked(uint64_t unplugsAtStart) const
{
    return !plugged || unplugs != unplugsAtStart;
}

CCamera::CCamera(SConfig config)
    : m_impl(std::make_unique<Impl>(std::move(config)))
{}

CCamera::~CCamera() = default;

SIdentity CCamera::identity() const
{
    Guard guard(m_impl->mutex);
    return m_impl->identity;
}

std::string CCamera::entryName() const
{
    // identity() takes the mutex itself, so none is held here; bus 2 with port "1" gives "2-1".
    const SIdentity id = identity();
    return std::to_string(id.bus) + "-" + id.port;
}

std::vector<uint8_t> CCamera::descriptorsFile() const
{
    Guard guard(m_impl->mutex);
    return m_impl->descriptors.file;
}

std::vector<uint8_t> CCamera::deviceDescriptor() const
{
    Guard guard(m_impl->mutex);
    return m_impl->descriptors.device;
}

std::vector<uint8_t> CCamera::configurationDescriptor(uint8_t index) const
{
    Guard guard(m_impl->mutex);
    const auto& configurations = m_impl->descriptors.configurations;
    return index < configurations.size() ? configurations[index] : std::vector<uint8_t>{};
}

std::vector<uint8_t> CCamera::stringDescriptor(uint8_t index) const
{
    Guard guard(m_impl->mutex);
    const auto& strings = m_impl->descriptors.strings;
    return index < strings.size() ? strings[index] : std::vector<uint8_t>{};
}

uint16_t CCamera::streamPacketSize() const
{
    Guard guard(m_impl->mutex);
    return m_impl->streamPacketLocked();
}

ETransferStatus CCamera::controlOut(const uint8_t* data, size_t bytes)
{
    Guard guard(m_impl->mutex);
    return m_impl->controlOutLocked(data, bytes);
}

STransfer CCamera::controlIn(uint8_t* buffer, size_t capacity, std::chrono::milliseconds timeout)
{
    // The guard is passed on because the wait inside has to release the mutex, or no command could
    // queue an answer meanwhile.
    Guard guard(m_impl->mutex);
    return m_impl->controlInLocked(guard, buffer, capacity, timeout);
}

STransfer CCamera::controlRequest(const SSetup& setup, uint8_t* data)
{
    Guard guard(m_impl->mutex);
    return m_impl->controlRequestLocked(setup, data);
}

STransfer CCamera::streamIn(uint8_t* buffer, size_t bytes, std::chrono::milliseconds timeout, bool fillPayload)
{
    Guard guard(m_impl->mutex);
    return m_impl->streamInLocked(guard, buffer, bytes, timeout, fillPayload);
}

void CCamera::setLatency(std::chrono::milliseconds latency)
{
    Guard guard(m_impl->mutex);
    m_impl->latency = latency;
}

void CCamera::addAckFault(const SAckFault& fault)
{
    Guard guard(m_impl->mutex);
    m_impl->ackFaults.push_back(fault);
}

void CCamera::clearAckFaults()
{
    Guard guard(m_impl->mutex);
    m_impl->ackFaults.clear();
    // Stops the chain of PENDING_ACKs from renewing itself; one already queued is still delivered.
    m_impl->endless = {};
}

std::vector<STransaction> CCamera::transactions() const
{
    Guard guard(m_impl->mutex);
    return {m_impl->log.begin(), m_impl->log.end()};
}

void CCamera::clearTransactions()
{
    Guard guard(m_impl->mutex);
    m_impl->log.clear();
}

bool CCamera::peek(uint64_t address, uint8_t* out, size_t bytes) const
{
    Guard guard(m_impl->mutex);
    return m_impl->map.peek(address, out, bytes);
}

uint32_t CCamera::peek32(uint64_t address) const
{
    Guard guard(m_impl->mutex);
    return m_impl->map.value32(address);
}

uint64_t CCamera::peek64(uint64_t address) const
{
    Guard guard(m_impl->mutex);
    return m_impl->map.value64(address);
}

std::vector<uint8_t> CCamera::servedXml() const
{
    Guard guard(m_impl->mutex);
    return m_impl->servedXml;
}

std::vector<uint8_t> CCamera::committedUserData() const
{
    Guard guard(m_impl->mutex);
    return m_impl->committedUserData;
}

unsigned CCamera::userDataCommits() const
{
    Guard guard(m_impl->mutex);
    return m_impl->commits;
}

std::vector<std::string> CCamera::logCommands() const
{
    Guard guard(m_impl->mutex);
    return m_impl->logCommands;
}

std::vector<std::string> CCamera::logTextCommands() const
{
    Guard guard(m_impl->mutex);
    return m_impl->logTextCommands;
}

std::vector<uint32_t> CCamera::logControlWrites() const
{
    Guard guard(m_impl->mutex);
    return m_impl->logControlWrites;
}

void CCamera::appendLogText(const std::string& text)
{
    Guard guard(m_impl->mutex);
    m_impl->device.logText += text;
}

void CCamera::setLogMemory(const std::vector<uint8_t>& bytes)
{
    Guard guard(m_impl->mutex);
    std::vector<uint8_t>* area = m_impl->map.area(Map::LogMemory);
    // The size stays as configured: longer input is cut, shorter input leaves zeros behind it.
    m_impl->logMemory.assign(m_impl->logMemory.size(), 0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), m_impl->logMemory.size()), m_impl->logMemory.begin());
    // The register map holds its own copy of this area, so both have to change for the host to
    // read the new bytes.
    if (area != nullptr)
        *area = m_impl->logMemory;
}

unsigned CCamera::softwareTriggers() const
{
    Guard guard(m_impl->mutex);
    return m_impl->softwareTriggers;
}

void CCamera::setFrameRate(double framesPerSecond)
{
    Guard guard(m_impl->mutex);
    // A negative rate becomes 0, which stands for a frame whenever the host reads.
    m_impl->frameRate = std::max(0.0, framesPerSecond);
    m_impl->device.nextFrameAt = Clock::now();
    // Wakes reads that sleep towards a frame time worked out from the old rate.
    m_impl->frameDue.notify_all();
}

void CCamera::sendFrames(unsigned count)
{
    Guard guard(m_impl->mutex);
    // Requests add up: 2 and then 3 leave 5 to send if none went out between. A replug drops the
    // rest.
    m_impl->queuedFrames += count;
    m_impl->frameDue.notify_all();
}

void CCamera::addStreamFault(const SStreamFault& fault)
{
    Guard guard(m_impl->mutex);
    m_impl->streamFaults.push_back(fault);
}

void CCamera::clearStreamFaults()
{
    Guard guard(m_impl->mutex);
    m_impl->streamFaults.clear();
}

SStreamStats CCamera::streamStats() const
{
    Guard guard(m_impl->mutex);
    return m_impl->stats;
}

void CCamera::unplug()
{
    // Held to the end, so plug events reach the listeners one at a time and in the order they
    // happened.
    std::lock_guard<std::mutex> listening(m_impl->listenerMutex);
    SPlugEvent event;
    {
        Guard guard(m_impl->mutex);
        if (!m_impl->plugged)
            return;
        m_impl->plugged = false;
        // Counted in the same locked step as the flag, for transferEndsLocked to compare.
        ++m_impl->unplugs;
        if (m_impl->device.frame)
            ++m_impl->stats.abandoned;
        m_impl->device.frame.reset();
        m_impl->answers.clear();
        // Both kinds of blocked read must wake now, or they would sleep on until their timeout
        // before reporting NoDevice.
        m_impl->answerDue.notify_all();
        m_impl->frameDue.notify_all();
        event.identity = m_impl->identity;
    }
    // The state mutex is released by now, so a listener may call members such as identity() or
    // plugged() without a deadlock.
    for (const auto& [id, listener] : m_impl->listeners)
        listener(event);
}

void CCamera::replug(std::optional<uint8_t> address)
{
    std::lock_guard<std::mutex> listening(m_impl->listenerMutex);
    SPlugEvent event;
    event.plugged = true;
    {
        Guard guard(m_impl->mutex);
        // A camera already on the bus ignores the call, a new address included, and no listener is
        // told.
        if (m_impl->plugged)
            return;
        if (address)
            m_impl->identity.address = *address;
        // The power-up and the flag change under one lock, so no transfer meets a plugged camera
        // with old registers.
        m_impl->powerUpLocked();
        m_impl->plugged = true;
        event.identity = m_impl->identity;
    }
    for (const auto& [id, listener] : m_impl->listeners)
        listener(event);
}

bool CCamera::plugged() const
{
    Guard guard(m_impl->mutex);
    return m_impl->plugged;
}

int CCamera::addPlugListener(PlugListener listener)
{
    std::lock_guard<std::mutex> listening(m_impl->listenerMutex);
    const int id = m_impl->nextListener++;
    m_impl->listeners.emplace(id, std::move(listener));
    return id;
}

void CCamera::removePlugListener(int id)
{
    // Waits for a round of listener calls in progress; an unknown id removes nothing.
    std::lock_guard<std::mutex> listening(m_impl->listenerMutex);
    m_impl->listeners.erase(id);
}

}  // namespace Dadad::U3vsim
