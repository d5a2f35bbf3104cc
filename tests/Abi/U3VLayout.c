/* The kernel module's user-mode interface as a C compiler sees it: its records laid out as the module
   and its callers lay them out, and its calls that need no device, through libdadad.so alone. Exits 0
   when all hold, with a line per failure otherwise. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"

_Static_assert(sizeof(U3VDeviceInfo) == 16 && offsetof(U3VDeviceInfo, deviceId) == 8, "device record");
_Static_assert(sizeof(U3VControlData) == 16 && offsetof(U3VControlData, data) == 8, "control record");
_Static_assert(sizeof(U3VStreamInfo) == 20, "stream record");
_Static_assert(sizeof(U3VBuffer) == 108 && offsetof(U3VBuffer, blockId) == 32 && offsetof(U3VBuffer, reserved) == 48,
               "buffer header");
_Static_assert(sizeof(StreamEventInfo) == 64 && offsetof(StreamEventInfo, timeStamp) == 16, "event record");
_Static_assert(sizeof(U3VStreamStatistics) == 64 && offsetof(U3VStreamStatistics, bandwidth) == 28,
               "caller statistics");
_Static_assert(sizeof(u3v_control_data) == 1036 && offsetof(u3v_control_data, data) == 12, "control transfer");
_Static_assert(sizeof(_StreamStatisticsInfo) == 64 && offsetof(_StreamStatisticsInfo, Bandwidth) == 28,
               "module statistics");
_Static_assert(sizeof(EGrabStrategy) == 4 && sizeof(EDeviceStatusType) == 4, "enumerations");

static int g_failures;

static void expect(const char* what, int ok)
{
    if (!ok) {
        printf("%s\n", what);
        ++g_failures;
    }
}

int main(void)
{
    const char* version = U3V_getVersion();
    expect("U3V_getVersion is 2.0.0.157609", version != NULL && strcmp(version, "2.0.0.157609") == 0);
    uint32_t count = 0;
    expect("U3V_getMaxBufferCount gives 32", U3V_getMaxBufferCount(NULL, &count) == 0 && count == 32);
    HANDLE none = (HANDLE)(uintptr_t)777;
    expect("U3V_closeDevice refuses a handle never opened", U3V_closeDevice(none) == -1);
    expect("U3V_stopStream refuses a handle never opened", U3V_stopStream(none) == -1);
    printf("%d passed, %d failed\n", g_failures == 0 ? 1 : 0, g_failures == 0 ? 0 : 1);
    return g_failures == 0 ? 0 : 1;
}
