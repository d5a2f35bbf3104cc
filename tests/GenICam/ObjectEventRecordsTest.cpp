// The flat C records of the object interface's events, built from synthetic core records and read back
// byte by byte at the offsets C callers use.
#include "GenICam/Src/ObjectAPI/ObjectEventRecords.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <Infra/String.h>

namespace {

using Vorna::GenICam::SConnectArg;
using Vorna::GenICam::SMsgChannelArg;
using Vorna::GenICam::SParamUpdataArg;
using Vorna::GenICam::SStreamArg;
using Vorna::Infra::CString;

constexpr unsigned char kStale = 0xA5;  // what a record held before it was built

// Reads a T at a byte offset by memcpy, so the offset needs no alignment and the check does not go
// through the record's declared members: a member that moved shows up as a wrong value.
template <class T>
T at(const void* record, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof(value));
    return value;
}

// Whether bytes [from, to) of the record are zero.
bool zeroBetween(const void* record, size_t from, size_t to)
{
    const auto* bytes = static_cast<const unsigned char*>(record);
    // An empty range, with from equal to to, counts as zero.
    for (size_t i = from; i < to; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// The record lives on the heap because those with name rows exceed 256000 bytes. The nonzero fill
// makes a byte that a builder leaves unwritten fail the zero checks; the memset is fit for plain C
// records.
template <class Record>
std::unique_ptr<Record> staleRecord()
{
    std::unique_ptr<Record> record(new Record);
    std::memset(record.get(), kStale, sizeof(Record));
    return record;
}

std::string row(const char* rows, size_t index)
{
    // Rows lie GENICAM_TEXT_SIZE bytes apart. strnlen stops at the row's end, so a row without a
    // zero yields its full width instead of running into the next one.
    const char* start = rows + index * GENICAM_TEXT_SIZE;
    return std::string(start, strnlen(start, GENICAM_TEXT_SIZE));
}

TEST(CObjectEventRecordsTest, ConnectionAndStreamRecordsCarryTheirFieldsAtTheirOffsets)
{
    SConnectArg connect{};
    connect.event = 1;
    // A nonzero pattern in the core's reserved bytes, so that a builder copying them would fail
    // the check of bytes 4 to 72.
    std::memset(connect.reserved, 0x77, sizeof(connect.reserved));
    const auto connectRecord = staleRecord<GENICAM_SConnectArg>();
    Vorna::GenICam::Detail::buildConnectArg(connect, *connectRecord);
    EXPECT_EQ(at<uint32_t>(connectRecord.get(), 0), 1u);
    EXPECT_TRUE(zeroBetween(connectRecord.get(), 4, 72)) << "the core's reserved bytes are not copied";

    SStreamArg stream{};
    // The bytes inside channel, blockID and timestamp all differ, so a shifted, swapped or
    // truncated value cannot match.
    stream.channel = 0x01020304;
    stream.blockID = 0x1112131415161718ull;
    stream.timestamp = 0x2122232425262728ull;
    stream.streamEventStatus = 3;
    stream.status = 0x8001;
    const auto streamRecord = staleRecord<GENICAM_SStreamArg>();
    Vorna::GenICam::Detail::buildStreamArg(stream, *streamRecord);
    EXPECT_EQ(at<uint32_t>(streamRecord.get(), 0), 0x01020304u) << "channel";
    // The 4-byte channel leaves a gap before the 8-byte blockID at offset 8; the gap has to be
    // cleared too, not left with the stale pattern.
    EXPECT_TRUE(zeroBetween(streamRecord.get(), 4, 8)) << "padding";
    EXPECT_EQ(at<uint64_t>(streamRecord.get(), 8), 0x1112131415161718ull) << "blockID";
    EXPECT_EQ(at<uint64_t>(streamRecord.get(), 16), 0x2122232425262728ull) << "timestamp";
    EXPECT_EQ(at<uint32_t>(streamRecord.get(), 24), 3u) << "streamEventStatus";
    EXPECT_EQ(at<uint32_t>(streamRecord.get(), 28), 0x8001u) << "status";
    EXPECT_TRUE(zeroBetween(streamRecord.get(), 32, 72)) << "reserved";
}

TEST(CObjectEventRecordsTest, ParameterNamesFillAtMostAThousandRowsEachCutTo255Characters)
{
    SParamUpdataArg core{};
    core.isPoll = true;
    // One name longer than a row and 1200 names for 1000 rows, so both limits are met in a single
    // record.
    const std::string longName(300, 'n');
    core.names.push_back(CString(longName.c_str()));
    for (int i = 1; i < 1200; ++i)
        core.names.push_back(CString(("Feature" + std::to_string(i)).c_str()));
    const auto record = staleRecord<GENICAM_SParamUpdataArg>();
    Vorna::GenICam::Detail::buildParamUpdateArg(core, *record);

    EXPECT_EQ(at<uint32_t>(record.get(), 0), 1u) << "isPoll";
    EXPECT_TRUE(zeroBetween(record.get(), 4, 44)) << "reserved";
    // 1000 rows of 256 bytes start at 44, which puts the count at 44 + 256000 = 256044.
    EXPECT_EQ(at<uint32_t>(record.get(), 256044), 1000u) << "paramNameCount";
    const char* const rows = reinterpret_cast<const char*>(record.get()) + 44;
    EXPECT_EQ(row(rows, 0), longName.substr(0, 255));
    EXPECT_EQ(rows[255], '\0') << "the cut name ends in a zero in its row";
    EXPECT_EQ(row(rows, 1), "Feature1");
    EXPECT_EQ(row(rows, 999), "Feature999") << "the first thousand names, in order";
    // Row 1 begins at 44 + 256 = 300. "Feature1" and its zero take 9 bytes, so bytes 309 up to 556
    // must be zero.
    EXPECT_TRUE(zeroBetween(record.get(), 44 + GENICAM_TEXT_SIZE + 9, 44 + 2 * GENICAM_TEXT_SIZE))
        << "a row is zero past its name";

    SParamUpdataArg none{};
    // The record is built again without a new fill, so leftovers of the thousand names would be
    // found.
    Vorna::GenICam::Detail::buildParamUpdateArg(none, *record);
    EXPECT_EQ(at<uint32_t>(record.get(), 0), 0u);
    EXPECT_EQ(at<uint32_t>(record.get(), 256044), 0u);
    EXPECT_TRUE(zeroBetween(record.get(), 0, sizeof(GENICAM_SParamUpdataArg))) << "nothing of the earlier event";
}

TEST(CObjectEventRecordsTest, MessageChannelRecordsCarryTheirIdsAndNoNamesWhenTheCoreHasNone)
{
    SMsgChannelArg core{};
    core.eventID = 0x9001;
    core.channelID = 0x0203;
    core.blockID = 0x3132333435363738ull;
    core.timestamp = 0x4142434445464748ull;
    std::memset(core.reserved, 0x66, sizeof(core.reserved));
    const auto record = staleRecord<GENICAM_SMsgChannelArg>();
    Vorna::GenICam::Detail::buildMsgChannelArg(core, *record);
    EXPECT_EQ(at<uint16_t>(record.get(), 0), 0x9001u) << "eventID";
    EXPECT_EQ(at<uint16_t>(record.get(), 2), 0x0203u) << "channelID";
    EXPECT_TRUE(zeroBetween(record.get(), 4, 8)) << "padding";
    EXPECT_EQ(at<uint64_t>(record.get(), 8), 0x3132333435363738ull) << "blockID";
    EXPECT_EQ(at<uint64_t>(record.get(), 16), 0x4142434445464748ull) << "timestamp";
    EXPECT_TRUE(zeroBetween(record.get(), 24, 56)) << "reserved";
    // The rows start at 56 in this record, so the count sits at 56 + 256000 = 256056.
    EXPECT_EQ(at<uint32_t>(record.get(), 256056), 0u) << "paramNameCount";
    EXPECT_TRUE(zeroBetween(record.get(), 56, sizeof(GENICAM_SMsgChannelArg))) << "empty rows and padding";

    core.names.push_back(CString("EventFrameEndTimestamp"));
    Vorna::GenICam::Detail::buildMsgChannelArg(core, *record);
    EXPECT_EQ(at<uint32_t>(record.get(), 256056), 1u);
    EXPECT_EQ(row(reinterpret_cast<const char*>(record.get()) + 56, 0), "EventFrameEndTimestamp");
}

}  // namespace
