// The statistics records of the object C interface: one per camera key, handed out by the stream
// source's getStatisticsInfo and never freed.
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <string>

#include <Infra/Mutex.h>

#include "GenICam/Src/ObjectAPI/ObjectStreamSource.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

static_assert(sizeof(QXGenTL::StreamStatisticsInfo) == 120 && sizeof(GENICAM_StreamStatisticsInfo) == 128,
              "the record copies the stream's 120 bytes and keeps 8 of its own");

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Never destroyed, as the records belong to the library until the process ends; a deque keeps the
// address of every record it ever made.
Infra::CMutex& gs_mutexStreamStatisticsInfoMap = *new Infra::CMutex();
std::map<std::string, GENICAM_StreamStatisticsInfo*>& g_StreamStatisticsInfoMap =
    *new std::map<std::string, GENICAM_StreamStatisticsInfo*>();                                        // by the mutex
std::deque<GENICAM_StreamStatisticsInfo>& s_records = *new std::deque<GENICAM_StreamStatisticsInfo>();  // by the mutex

}  // namespace

GENICAM_StreamStatisticsInfo* statisticsRecordOf(const std::string& key)
try {
    Guard lock(gs_mutexStreamStatisticsInfoMap);
    GENICAM_StreamStatisticsInfo*& record = g_StreamStatisticsInfoMap[key];
    if (record == nullptr) {
        s_records.emplace_back();
        record = &s_records.back();
    }
    return record;
} catch (const std::bad_alloc&) {
    return nullptr;  // an entry left empty gets its record at the next call
}

void fillStatisticsRecord(GENICAM_StreamStatisticsInfo& record, const QXGenTL::StreamStatisticsInfo& info)
{
    Guard lock(gs_mutexStreamStatisticsInfoMap);
    std::memcpy(&record, &info, sizeof(info));
}

void forgetStatisticsRecord(const std::string& key)
{
    Guard lock(gs_mutexStreamStatisticsInfoMap);
    g_StreamStatisticsInfoMap.erase(key);
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
