/*
 * Copies the core's event records into the C interface's records. Each builder clears the whole
 * record and then copies the single fields; the two kinds that carry names also fill a fixed table
 * of rows through one shared helper, which returns how many rows it used.
 */
#include "GenICam/Src/ObjectAPI/ObjectEventRecords.h"

#include <algorithm>
#include <cstring>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

// Rows filled from names: at most the record's 1000.
uint32_t fillNames(const Infra::TVector<Infra::CString>& names,
                   char (&rows)[GENICAM_MAX_PARAM_NAME_NUM][GENICAM_TEXT_SIZE])
{
    // With 1200 names the count is 1000 and the last 200 are dropped; with 3 names it is 3.
    const size_t count = std::min<size_t>(names.size(), GENICAM_MAX_PARAM_NAME_NUM);
    for (size_t i = 0; i < count; ++i)
        copyObjectText(rows[i], names[i].c_str());
    return static_cast<uint32_t>(count);
}

}  // namespace

void buildConnectArg(const SConnectArg& core, GENICAM_SConnectArg& record)
{
    std::memset(&record, 0, sizeof(record));
    record.event = core.event;
}

void buildStreamArg(const SStreamArg& core, GENICAM_SStreamArg& record)
{
    std::memset(&record, 0, sizeof(record));
    record.channel = core.channel;
    record.blockID = core.blockID;
    record.timestamp = core.timestamp;
    record.streamEventStatus = core.streamEventStatus;
    record.status = core.status;
}

void buildParamUpdateArg(const SParamUpdataArg& core, GENICAM_SParamUpdataArg& record)
{
    // The clearing also makes the rows past paramNameCount empty texts, as fillNames does not
    // touch them.
    std::memset(&record, 0, sizeof(record));
    record.isPoll = core.isPoll ? 1 : 0;
    record.paramNameCount = fillNames(core.names, record.paramNames);
}

void buildMsgChannelArg(const SMsgChannelArg& core, GENICAM_SMsgChannelArg& record)
{
    std::memset(&record, 0, sizeof(record));
    record.eventID = core.eventID;
    record.channelID = core.channelID;
    record.blockID = core.blockID;
    record.timestamp = core.timestamp;
    record.paramNameCount = fillNames(core.names, record.paramNames);
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
