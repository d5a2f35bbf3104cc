/*
 * Decides which body stands behind each camera slot and when a body is destroyed. A slot refers to
 * its body through priv, and discovery, createDevice and release change the slots under one mutex.
 * Discovery and createDevice collect the bodies they push out of slots and delete those of
 * discovery that no slot holds any more; release deletes a body when its count falls from 1 to 0.
 * Bodies are made before the mutex is taken and deleted after it is left.
 */
#include "GenICam/Src/ObjectAPI/ObjectCameraTable.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"
#include "GenICam/Src/ObjectAPI/ObjectDeviceInfo.h"

namespace Vorna {
namespace GenICam {
namespace {

// Atomic because bodies are made and deleted outside the table's mutex.
std::atomic<int> g_liveBodies{0};

// The camera's key now, or empty when it gives none.
std::string keyNow(const ICameraPtr& camera)
{
    const char* const key = camera ? camera->getKey() : nullptr;
    // A camera without a key gives an empty string, which hasKey refuses, so such a camera matches
    // no body.
    return key == nullptr ? std::string() : std::string(key);
}

SCameraBody* bodyOf(const GENICAM_Camera& structure)
{
    return static_cast<SCameraBody*>(structure.priv);
}

}  // namespace

SCameraBody::SCameraBody(const ICameraPtr& made, bool byDiscovery)
    : camera(made)
    , createdByDiscovery(byDiscovery)
{
    ++g_liveBodies;
}

SCameraBody::~SCameraBody()
{
    --g_liveBodies;
}

int SCameraBody::liveCount()
{
    return g_liveBodies.load();
}

CObjectCameraTable& CObjectCameraTable::getInstance()
{
    static CObjectCameraTable* const table = new CObjectCameraTable();
    return *table;
}

CObjectCameraTable::CObjectCameraTable()
{
    // Puts the records in the state that replaceRecords gives to those past the end of its list.
    for (DeviceInfo& record : m_records)
        Detail::clearLastCamInfo(record);
}

uint32_t CObjectCameraTable::enterDiscovered(const Infra::TVector<ICameraPtr>& found)
{
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(found.size(), kSlots));
    // made before the lock; the bodies a kept structure makes unnecessary go with `made` after it
    std::vector<std::unique_ptr<SCameraBody>> made;
    // Runs parallel to made. An empty entry means the camera is not connected or has no key, and
    // so gets its new body.
    std::vector<std::string> keptKeys;
    for (uint32_t i = 0; i < count; ++i) {
        made.emplace_back(new SCameraBody(found[i], true));
        keptKeys.push_back(found[i] && found[i]->isConnected() ? keyNow(found[i]) : std::string());
    }
    std::vector<SCameraBody*> dropped;
    {
        Guard lock(m_mutex);
        // the structures of the table differ in their bodies alone: the bodies stand for the structures
        std::vector<SCameraBody*> before;
        // A snapshot is needed because the loop below overwrites slots it still has to search.
        // With A in slot 0 and B in slot 1, both connected and now found as B, A, slot 0 takes B's
        // body first; A's body is then found only here.
        for (const GENICAM_Camera& slot : m_cameras)
            before.push_back(bodyOf(slot));
        std::vector<SCameraBody*> displaced;
        for (uint32_t i = 0; i < count; ++i) {
            // Only a candidate for deletion: the same body may get another slot, or its old one,
            // in this loop.
            if (before[i] != nullptr)
                displaced.push_back(before[i]);
            SCameraBody* const kept = keptKeys[i].empty() ? nullptr : keptLocked(before, keptKeys[i]);
            // made[i] gives up its body only when no body is kept; otherwise it still owns the
            // spare one.
            Detail::fillCameraSlots(m_cameras[i], kept != nullptr ? kept : made[i].release());
        }
        // Runs after the loop, when all slots have their final bodies; earlier, a body about to
        // move to a later slot would count as unheld.
        dropUnheldLocked(displaced, dropped);
    }
    for (SCameraBody* body : dropped)
        delete body;
    return count;
}

void CObjectCameraTable::enterCreated(GENICAM_Camera* created)
{
    // The structure must already have its body, as priv is followed without a test.
    const std::string key = keyNow(bodyOf(*created)->camera);
    std::vector<SCameraBody*> dropped;
    {
        Guard lock(m_mutex);
        if (GENICAM_Camera* const slot = slotForLocked(key)) {
            std::vector<SCameraBody*> displaced;
            if (SCameraBody* const old = bodyOf(*slot))
                displaced.push_back(old);
            // The slot shares the body without raising its count, so the copy holds no reference
            // of its own.
            Detail::fillCameraSlots(*slot, bodyOf(*created));
            dropUnheldLocked(displaced, dropped);
        }
        GENICAM_Camera** entry = nullptr;
        for (GENICAM_Camera*& listed : m_createdByUser) {
            // An entry of the same key is replaced, not deleted: the earlier structure stays with
            // whoever holds it, but find no longer answers it.
            if (listed != nullptr && hasKey(bodyOf(*listed), key)) {
                entry = &listed;
                break;
            }
        }
        if (entry == nullptr) {
            const auto free = std::find(std::begin(m_createdByUser), std::end(m_createdByUser), nullptr);
            entry = free == std::end(m_createdByUser) ? nullptr : free;
        }
        if (entry != nullptr)
            *entry = created;
    }
    for (SCameraBody* body : dropped)
        delete body;
}

GENICAM_Camera* CObjectCameraTable::find(const char* function, const Match& matches)
{
    Guard lock(m_mutex);
    for (GENICAM_Camera& slot : m_cameras) {
        const SCameraBody* const body = bodyOf(slot);
        if (body == nullptr || !body->camera) {
            OBJLOG(::KXlog4cpp::PRIORITY_TRACE, function, "camera is null.");
            continue;
        }
        // The predicate runs under the table's mutex, so it must not call back into the table.
        if (!matches(body->camera))
            continue;
        if (body->createdByDiscovery)
            return &slot;
        // The caller gets the structure that createDevice returned, not the slot's copy. The
        // search ends with this match even when the structure is not listed.
        const auto listed = std::find(std::begin(m_createdByUser), std::end(m_createdByUser), body->owner);
        return listed == std::end(m_createdByUser) ? nullptr : *listed;
    }
    return nullptr;
}

bool CObjectCameraTable::cameraOf(const GENICAM_Camera& structure, ICameraPtr& camera)
{
    Guard lock(m_mutex);
    const SCameraBody* const body = bodyOf(structure);
    if (body == nullptr)
        return false;
    camera = body->camera;
    return true;
}

bool CObjectCameraTable::addRef(GENICAM_Camera& structure)
{
    Guard lock(m_mutex);
    SCameraBody* const body = bodyOf(structure);
    if (body == nullptr)
        return false;
    ++body->count;
    return true;
}

bool CObjectCameraTable::release(GENICAM_Camera& structure)
{
    SCameraBody* body = nullptr;
    GENICAM_Camera* owner = nullptr;
    {
        Guard lock(m_mutex);
        body = bodyOf(structure);
        if (body == nullptr)
            return false;
        // a camera fresh from discovery has count 0: releasing it leaves it in its slot, usable
        uint32_t count = body->count.load();
        // A failed exchange reloads count, so 0 is tested again before each try and the count
        // cannot wrap below 0.
        do {
            if (count == 0)
                return true;
        } while (!body->count.compare_exchange_weak(count, count - 1));
        // count holds the value before the decrement: from 2 the body lives on, from 1 it is taken
        // apart below.
        if (count != 1)
            return true;
        // No slot may still lead to the body once it is deleted.
        emptySlotsLocked(body);
        if (!body->createdByDiscovery) {
            std::replace(std::begin(m_createdByUser), std::end(m_createdByUser), body->owner,
                         static_cast<GENICAM_Camera*>(nullptr));
            owner = body->owner;
        }
    }
    // structure may have been owner: not used from here on
    delete owner;
    delete body;
    return true;
}

DeviceInfo* CObjectCameraTable::replaceRecords(const std::vector<DeviceInfo>& records)
{
    Guard lock(m_mutex);
    for (size_t i = 0; i < GENICAM_MAX_CAMERA_NUM; ++i) {
        if (i < records.size())
            m_records[i] = records[i];
        else
            Detail::clearLastCamInfo(m_records[i]);
    }
    // The same array each time, so a result holds only until the next call replaces it.
    return m_records;
}

SCameraBody* CObjectCameraTable::keptLocked(const std::vector<SCameraBody*>& before, const std::string& key)
{
    for (SCameraBody* body : before) {
        if (body != nullptr && body->createdByDiscovery && hasKey(body, key))
            return body;
    }
    return nullptr;
}

GENICAM_Camera* CObjectCameraTable::slotForLocked(const std::string& key)
{
    // The whole table is searched for the key before an empty slot is taken. With slot 0 empty and
    // the key in slot 3, the answer is slot 3; otherwise one camera would stand in two slots.
    for (GENICAM_Camera& slot : m_cameras) {
        if (hasKey(bodyOf(slot), key))
            return &slot;
    }
    for (GENICAM_Camera& slot : m_cameras) {
        if (bodyOf(slot) == nullptr)
            return &slot;
    }
    return nullptr;
}

void CObjectCameraTable::emptySlotsLocked(const SCameraBody* body)
{
    for (GENICAM_Camera& slot : m_cameras) {
        // The operations stay in place, so a call through a kept slot pointer is refused for its
        // missing body.
        if (bodyOf(slot) == body)
            slot.priv = nullptr;
    }
}

void CObjectCameraTable::dropUnheldLocked(std::vector<SCameraBody*>& candidates,
                                          std::vector<SCameraBody*>& dropped) const
{
    // A body pushed out of two slots is listed twice; without removing the repeat it would be
    // deleted twice.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (SCameraBody* body : candidates) {
        // a body of createDevice belongs to the structure createDevice returned
        if (body->createdByDiscovery && !holdsLocked(body))
            dropped.push_back(body);
    }
    candidates.clear();
}

bool CObjectCameraTable::holdsLocked(const SCameraBody* body) const
{
    return std::any_of(std::begin(m_cameras), std::end(m_cameras),
                       [body](const GENICAM_Camera& slot) { return bodyOf(slot) == body; });
}

bool CObjectCameraTable::hasKey(const SCameraBody* body, const std::string& key)
{
    if (body == nullptr || !body->camera || key.empty())
        return false;
    const char* const own = body->camera->getKey();
    return own != nullptr && key == own;
}

}  // namespace GenICam
}  // namespace Vorna
