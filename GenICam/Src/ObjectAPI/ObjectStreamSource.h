// SStreamSourceBody: the body of a stream source structure of the object C interface, its constructor,
// and the statistics records the library keeps per camera key.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <GenICam/ObjectApi.h>
#include <GenICam/StreamSource.h>
#include <GenTL/StreamRecords.h>

namespace Vorna {
namespace GenICam {

// One heap block per stream source: the structure handed out (its priv names the block) and the body.
struct SStreamSourceBody
{
    SStreamSourceBody(const IStreamSourcePtr& made, const std::string& key);
    SStreamSourceBody(const SStreamSourceBody&) = delete;
    SStreamSourceBody& operator=(const SStreamSourceBody&) = delete;
    ~SStreamSourceBody();

    // Bodies alive in the process, for tests.
    static int liveCount();

    GENICAM_StreamSource structure = {};
    const IStreamSourcePtr stream;
    const std::string cameraKey;  // of the camera the stream belongs to
    std::atomic<uint32_t> count{0};
};

namespace Detail {

// GENICAM_createStreamSource, logging under function's name: the stream source of the record's camera
// and of the low 16 bits of its channel id, count 1, into output; -1 with output untouched.
int32_t createStreamSourceStructure(const GENICAM_StreamSourceInfo* info, GENICAM_StreamSource** output,
                                    const char* function) noexcept;

// The records of g_StreamStatisticsInfoMap, one per camera key under gs_mutexStreamStatisticsInfoMap. A
// record is never freed: a pointer handed out stays readable for the process.
// The key's record, made on first use; null when it cannot be allocated.
GENICAM_StreamStatisticsInfo* statisticsRecordOf(const std::string& key);
// Copies the 120 bytes of the stream's record into the record, under the map's mutex.
void fillStatisticsRecord(GENICAM_StreamStatisticsInfo& record, const QXGenTL::StreamStatisticsInfo& info);
// The key's next statisticsRecordOf makes a new record; the one it had stays allocated.
void forgetStatisticsRecord(const std::string& key);

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
