/*
 * Runs translateGvcpStatus over a table of status values and compares the code and text it writes
 * with each row. Values the table lacks, from 0x0000 to 0xFFFFFFFF, must come out as the generic
 * error.
 */
#include "GigEStack/Src/GvcpStatus.h"

#include <gtest/gtest.h>

namespace {

using namespace Vorna::QXGenTL;

TEST(GvcpStatusTest, EveryAcknowledgeStatusMapsToItsCodeAndText)
{
    const struct
    {
        uint32_t status;
        uint32_t code;
        const char* text;
    } rows[] = {
        {0x0100, 0x20000004, "Resend packet"},
        {0x8001, 0x20000001, "Not Support By The Device"},
        {0x8002, 0x00000001, "Invalid Parameter"},
        {0x8003, 0x20000002, "Invalid Address"},
        {0x8004, 0x20000005, "Address Register Write Protect"},
        {0x8006, 0x20000006, "Access Denied"},
        {0x8005, 0x20000007, "Bad Aligned Address"},
        {0x8007, 0x20000008, "A Required Resource Is Not Currently Available"},
        {0x800C, 0x20000003, "The Request Packet Is Not Available Anymore"},
        {0x8FFF, 0x20000009, "Generic Error"},
        {0x9000, 0x20000011, "Command Timeout"},
        // statuses the table lacks
        {0x0000, 0x20000009, "Generic Error"},
        {0x8008, 0x20000009, "Generic Error"},
        {0xFFFFFFFF, 0x20000009, "Generic Error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        uint32_t code = 0;
        const char* text = nullptr;
        // No row expects 0 or a null text, so a call that left either output unwritten fails the
        // comparisons below.
        translateGvcpStatus(row.status, code, text);
        EXPECT_EQ(code, row.code);
        EXPECT_STREQ(text, row.text);
    }
    // The text lookup has the same fallback when it is given a code directly.
    EXPECT_STREQ(gvcpErrorText(0x12345678), "Generic Error");
}

}  // namespace
