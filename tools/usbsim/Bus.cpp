/*
 * Keeps the one emulated USB bus of the process and turns the plug state of simulated cameras into
 * sessions that libusb contexts can see. Cameras come in through attach, either from the
 * description file read when the bus is first used or from a direct call. Plug events and a check
 * of the camera's current state then lead to arriveLocked or leaveLocked, which update the record
 * before telling each registered context. Methods ending in Locked expect the caller to hold the
 * bus mutex, while plug listeners are added and removed without it. The same object holds the
 * transfer table, planned init failures, counters and recorded timeouts.
 */
#include "Bus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Context.h"
#include "Description.h"
#include "u3vsim/Protocol.h"

namespace Dadad::UsbSim::Detail {
namespace {

constexpr const char* kDescriptionVariable = "DADAD_USBSIM";
// Offset of bNumConfigurations, the last byte of the 18-byte USB device descriptor.
constexpr size_t kConfigurationCountOffset = 17;

// Splits a dotted path into port numbers: "1.4.2" gives 1, 4, 2, and an empty string gives no
// ports. A part that is not a number becomes 0, and a value above 255 keeps only its low byte.
std::vector<uint8_t> portPath(const std::string& port)
{
    std::vector<uint8_t> ports;
    size_t at = 0;
    while (at < port.size()) {
        // With no dot left, find returns npos and min cuts it to the string's size, so the last
        // part ends there and the next `at` lies past the end, which stops the loop.
        const size_t dot = std::min(port.find('.', at), port.size());
        ports.push_back(static_cast<uint8_t>(std::strtoul(port.substr(at, dot - at).c_str(), nullptr, 10)));
        at = dot + 1;
    }
    return ports;
}

// The text must match an entry exactly, so "5000" is SuperSpeed while "5000.0" is unknown. 10000
// and 20000 share one libusb value.
int speedOf(const std::string& speed)
{
    const std::pair<const char*, int> speeds[] = {
        {"1.5", LIBUSB_SPEED_LOW},    {"12", LIBUSB_SPEED_FULL},          {"480", LIBUSB_SPEED_HIGH},
        {"5000", LIBUSB_SPEED_SUPER}, {"10000", LIBUSB_SPEED_SUPER_PLUS}, {"20000", LIBUSB_SPEED_SUPER_PLUS}};
    for (const auto& [text, value] : speeds)
        if (speed == text)
            return value;
    return LIBUSB_SPEED_UNKNOWN;
}

// The counters on standard error, one "name=value" each, when the program ends; cpuNs is the stand-in's
// own CPU time in benchmark mode.
void report()
{
    // Runs from atexit, when the bus is still there because it is never destroyed. The snapshot is
    // taken under the mutex and printed without it.
    const SCounters c = CBus::instance().counters();
    std::fprintf(stderr,
                 "usbsim: report: inits=%llu exits=%llu opens=%llu closes=%llu claims=%llu releases=%llu "
                 "submits=%llu completions=%llu cancels=%llu cancelled=%llu syncTransfers=%llu clearHalts=%llu "
                 "eventCalls=%llu hotplugRegistrations=%llu cpuNs=%llu\n",
                 static_cast<unsigned long long>(c.inits), static_cast<unsigned long long>(c.exits),
                 static_cast<unsigned long long>(c.opens), static_cast<unsigned long long>(c.closes),
                 static_cast<unsigned long long>(c.claims), static_cast<unsigned long long>(c.releases),
                 static_cast<unsigned long long>(c.submits), static_cast<unsigned long long>(c.completions),
                 static_cast<unsigned long long>(c.cancels), static_cast<unsigned long long>(c.cancelled),
                 static_cast<unsigned long long>(c.syncTransfers), static_cast<unsigned long long>(c.clearHalts),
                 static_cast<unsigned long long>(c.eventCalls), static_cast<unsigned long long>(c.hotplugRegistrations),
                 static_cast<unsigned long long>(CBus::instance().cpu().count()));
}

// Per camera: its transactions, its reads of its GenICam file and the time from the first to the last,
// on standard error, when the program ends.
void reportFileReads()
{
    // cameras() returns a copy of the list, so the cameras are queried without the bus mutex.
    for (const std::shared_ptr<U3vsim::CCamera>& camera : CBus::instance().cameras()) {
        const std::vector<U3vsim::STransaction> log = camera->transactions();
        const uint64_t begin = U3vsim::Map::Xml;
        const uint64_t end = begin + camera->servedXml().size();
        size_t reads = 0;
        std::chrono::steady_clock::time_point first{};
        std::chrono::steady_clock::time_point last{};
        for (const U3vsim::STransaction& t : log) {
            // A read counts when its start address lies in the file, from `begin` up to but not
            // including `end`; one that starts earlier and runs into the file does not.
            if (t.command != U3vsim::Gencp::ReadMem || t.address < begin || t.address >= end)
                continue;
            // The first match sets both `first` and `last`, so a single read prints 0.000 ms. With
            // none, both keep their equal initial values and the result is zero as well.
            if (reads++ == 0)
                first = t.time;
            last = t.time;
        }
        std::fprintf(stderr, "usbsim: file reads: serial=%s transactions=%zu reads=%zu first-to-last-ms=%.3f\n",
                     camera->identity().serial.c_str(), log.size(), reads,
                     std::chrono::duration<double, std::milli>(last - first).count());
    }
}

}  // namespace

// Matches by bConfigurationValue, byte 5 of a configuration descriptor, and not by index. The
// reference points into the session, or to a static empty vector, so the caller must keep the
// session alive while using it.
const std::vector<uint8_t>& activeConfigurationLocked(const SSession& session)
{
    static const std::vector<uint8_t> none;
    for (const std::vector<uint8_t>& configuration : session.configurations)
        if (configuration.size() > 5 && configuration[5] == session.activeConfiguration)
            return configuration;
    return none;
}

CBus& CBus::instance()
{
    // The language runs this initialiser once and makes other threads wait for it. Nothing
    // loadDescription reaches may call instance() or trace(), since entering the initialisation
    // again from within is undefined.
    static CBus* const bus = [] {
        auto* made = new CBus;
        made->loadDescription();
        return made;
    }();
    return *bus;
}

void CBus::loadDescription()
{
    const char* path = std::getenv(kDescriptionVariable);
    // Without a description the bus starts empty, and cameras come only from later attach calls.
    if (path == nullptr || *path == '\0')
        return;
    SDescription description;
    std::string error;
    if (!loadDescriptionFile(path, description, error)) {
        std::fprintf(stderr, "usbsim: %s: %s\n", path, error.c_str());
        // Makes takeInitFailureLocked return an error on every call, so a bad description shows up
        // as a failing init and not as a bus without cameras.
        m_descriptionFailed = true;
        return;
    }
    m_trace = description.trace;
    if (description.report)
        std::atexit(report);
    // Handlers registered with atexit run in reverse order, so with both switched on the file
    // reads are printed before the counters.
    if (description.fileReads)
        std::atexit(reportFileReads);
    m_compression = description.timeCompression;
    m_benchmark = description.benchmark;
    for (size_t i = 0; i < description.cameras.size(); ++i) {
        auto camera = std::make_shared<U3vsim::CCamera>(description.cameras[i]);
        // latenciesMs runs parallel to cameras and needs an entry for each. The latency is set
        // before attach makes the camera visible.
        camera->setLatency(std::chrono::milliseconds(description.latenciesMs[i]));
        attach(camera);
    }
}

// The pointer goes into a vector, so it is good only while the mutex is held and nothing is added
// or erased. That is why attach looks the record up a second time.
CBus::SAttached* CBus::findLocked(const U3vsim::CCamera* camera)
{
    for (SAttached& attached : m_attached)
        if (attached.camera.get() == camera)
            return &attached;
    return nullptr;
}

// Works in three steps: record the camera, register the listener without the mutex, then take the
// mutex again to store the listener and catch up with the camera's state. Null and an already
// attached camera are ignored.
void CBus::attach(std::shared_ptr<U3vsim::CCamera> camera)
{
    if (!camera)
        return;
    const U3vsim::CCamera* raw = camera.get();
    {
        Guard guard(m_mutex);
        if (findLocked(raw) != nullptr)
            return;
        // Listener 0 means none is stored yet; detach skips the removal for such a record.
        m_attached.push_back({camera, 0, nullptr});
    }
    // not under the mutex: the camera calls its listeners under a mutex it takes before ours
    const int listener = camera->addPlugListener([this, raw](const U3vsim::SPlugEvent& event) { onPlug(raw, event); });
    Guard guard(m_mutex);
    SAttached* attached = findLocked(raw);
    if (attached == nullptr) {  // detached meanwhile
        // detach found no listener to remove, so it falls to this call. The mutex has to go first,
        // because the camera's listener mutex is taken before the bus mutex.
        guard.unlock();
        camera->removePlugListener(listener);
        return;
    }
    attached->listener = listener;
    // A camera plugged in before the listener existed sends no event for it, so its session is
    // made here. If an event got in first, the session is already there and nothing happens.
    reconcileLocked(*attached);
}

// Ends the sessions and takes the records out under the mutex, then removes the listeners without
// it, since onPlug takes the bus mutex while the camera holds its listener mutex.
void CBus::detach(const U3vsim::CCamera* camera)
{
    std::vector<SAttached> gone;
    {
        Guard guard(m_mutex);
        for (auto it = m_attached.begin(); it != m_attached.end();) {
            if (camera != nullptr && it->camera.get() != camera) {
                ++it;
                continue;
            }
            if (it->session)
                leaveLocked(*it);
            // Moving the record keeps the camera alive for the listener removal below.
            gone.push_back(std::move(*it));
            it = m_attached.erase(it);
        }
    }
    // after this no listener call of theirs runs; the cameras live until `gone` goes
    for (const SAttached& attached : gone)
        if (attached.listener != 0)
            attached.camera->removePlugListener(attached.listener);
}

std::vector<std::shared_ptr<U3vsim::CCamera>> CBus::cameras() const
{
    Guard guard(m_mutex);
    std::vector<std::shared_ptr<U3vsim::CCamera>> out;
    for (const SAttached& attached : m_attached)
        out.push_back(attached.camera);
    return out;
}

std::vector<std::shared_ptr<SSession>> CBus::sessionsLocked() const
{
    std::vector<std::shared_ptr<SSession>> out;
    for (const SAttached& attached : m_attached)
        if (attached.session)
            out.push_back(attached.session);
    return out;
}

// Null means either that the camera is not attached or that it is attached but unplugged.
std::shared_ptr<SSession> CBus::sessionOfLocked(const U3vsim::CCamera& camera) const
{
    for (const SAttached& attached : m_attached)
        if (attached.camera.get() == &camera)
            return attached.session;
    return nullptr;
}

void CBus::onPlug(const U3vsim::CCamera* camera, const U3vsim::SPlugEvent& event)
{
    Guard guard(m_mutex);
    SAttached* attached = findLocked(camera);
    // An event may still arrive after detach has erased the record but before it has removed the
    // listener.
    if (attached == nullptr)
        return;
    // Done for a plug as well as an unplug, so a session never carries over: a plug event while
    // session 1 is up ends it and starts session 2.
    if (attached->session)
        leaveLocked(*attached);
    if (event.plugged)
        arriveLocked(*attached, event.identity);
}

// Does nothing when record and camera agree, so it is harmless after an event that onPlug has
// already handled.
void CBus::reconcileLocked(SAttached& attached)
{
    const bool plugged = attached.camera->plugged();
    if (plugged && !attached.session)
        arriveLocked(attached, attached.camera->identity());
    else if (!plugged && attached.session)
        leaveLocked(attached);
}

void CBus::arriveLocked(SAttached& attached, const U3vsim::SIdentity& identity)
{
    auto session = std::make_shared<SSession>();
    const U3vsim::CCamera& camera = *attached.camera;
    session->camera = attached.camera;
    // Numbers start at 1 and are not reused, so a replugged camera gets a new id.
    session->id = m_nextSession++;
    session->identity = identity;
    session->deviceDescriptor = camera.deviceDescriptor();
    // A descriptor too short to hold the count is taken as having no configurations.
    const unsigned configurations = session->deviceDescriptor.size() > kConfigurationCountOffset
                                        ? session->deviceDescriptor[kConfigurationCountOffset]
                                        : 0;
    for (unsigned i = 0; i < configurations; ++i)
        session->configurations.push_back(camera.configurationDescriptor(static_cast<uint8_t>(i)));
    // The first configuration starts as the active one; if it is missing or too short, the
    // session's default of 1 stays.
    if (!session->configurations.empty() && session->configurations[0].size() > 5)
        session->activeConfiguration = session->configurations[0][5];
    session->ports = portPath(identity.port);
    session->speed = speedOf(identity.speed);
    // Shared only now, with its descriptors, ports and speed filled in, because those are read
    // later on the understanding that they no longer change.
    attached.session = session;
    for (libusb_context* context : m_contexts)
        context->arrivedLocked(session);
}

void CBus::leaveLocked(SAttached& attached)
{
    // The move empties the record first, so sessionsLocked and sessionOfLocked no longer return
    // the session when the contexts hear of it. The local pointer keeps it alive until they have.
    const std::shared_ptr<SSession> session = std::move(attached.session);
    // Must be cleared before the notify, as a woken eventTransfer tests it to tell an unplug from
    // an injection.
    session->present = false;
    session->changed.notify_all();
    for (libusb_context* context : m_contexts)
        context->leftLocked(session);
}

// Only drops the pointers; the context itself is not deleted here. Clearing the default keeps it
// from dangling.
void CBus::removeContextLocked(libusb_context* context)
{
    m_contexts.erase(std::remove(m_contexts.begin(), m_contexts.end(), context), m_contexts.end());
    if (m_defaultContext == context)
        m_defaultContext = nullptr;
}

void CBus::wakeContextsLocked() const
{
    for (libusb_context* context : m_contexts)
        context->changed.notify_all();
}

// The pointer is only looked up, not dereferenced, so an unknown or already freed one simply gives
// null.
STransferState* CBus::transferLocked(const libusb_transfer* transfer) const
{
    const auto it = m_transfers.find(transfer);
    return it == m_transfers.end() ? nullptr : it->second.get();
}

// Replaces an earlier request, and zero calls cancels it.
void CBus::failInit(int error, unsigned calls)
{
    Guard guard(m_mutex);
    m_initError = error;
    m_initFailures = calls;
}

// A failed description comes first and is not used up. Otherwise each call spends one failure:
// after failInit(error, 2) two calls return the error and the third returns 0.
int CBus::takeInitFailureLocked()
{
    if (m_descriptionFailed)
        return LIBUSB_ERROR_OTHER;
    if (m_initFailures == 0)
        return 0;
    --m_initFailures;
    return m_initError;
}

// Clears modes, planned faults and records, but leaves cameras, sessions, interface claims, the
// trace setting and a failed description as they are.
void CBus::reset()
{
    m_compression = false;
    m_benchmark = false;
    m_cpuNs = 0;
    Guard guard(m_mutex);
    m_initFailures = 0;
    // what is live stays counted: a reset between tests must not make live objects negative
    const SCounters live = m_counters;
    m_counters = {};
    m_counters.contexts = live.contexts;
    m_counters.devices = live.devices;
    m_counters.openHandles = live.openHandles;
    m_counters.claimedInterfaces = live.claimedInterfaces;
    m_counters.inFlight = live.inFlight;
    m_timeouts.clear();
    for (const SAttached& attached : m_attached) {
        if (!attached.session)
            continue;
        // An unplugged camera has nothing to clear, since injections and halts belong to the
        // session.
        attached.session->injections.clear();
        attached.session->halted.clear();
    }
}

SCounters CBus::counters() const
{
    Guard guard(m_mutex);
    return m_counters;
}

void CBus::recordTimeoutLocked(ECall call, uint8_t endpoint, std::chrono::microseconds timeout)
{
    // Timeouts are recorded only while time compression is on.
    if (!m_compression)
        return;
    // Drops the oldest entry when full, so the log keeps the latest kTimeoutLog calls.
    if (m_timeouts.size() == kTimeoutLog)
        m_timeouts.pop_front();
    m_timeouts.push_back({call, endpoint, timeout});
}

std::vector<STimeout> CBus::timeouts() const
{
    Guard guard(m_mutex);
    return {m_timeouts.begin(), m_timeouts.end()};
}

// Does not take the bus mutex, so it can be called with or without it held.
void trace(const std::string& text)
{
    if (CBus::instance().tracing())
        std::fprintf(stderr, "usbsim: %s\n", text.c_str());
}

}  // namespace Dadad::UsbSim::Detail
