// The library's layers linked with the system's libusb-1.0 in place of the stand-in, as libdadad.so has
// them: on a machine without USB devices an open fails with "No device is found by libusb!" on standard
// error (the logger's default) and nothing crashes; the object ends cleanly.
#include <cstdio>
#include <string>

#include <unistd.h>

#include "U3VStack/Src/U3VLibusb.h"
#include "U3VStack/Src/U3VProtocol.h"

int main()
{
    // the logger's lines, read back below
    std::FILE* errors = std::tmpfile();
    const int savedStderr = ::dup(2);
    if (errors == nullptr || savedStderr < 0 || ::dup2(::fileno(errors), 2) < 0)
        return 2;
    bool opened = true;
    bool present = true;
    {
        Vorna::QXGenTL::CU3VLibusb usb("SN1");
        opened = usb.U3V_libusb_openDevice(2, 5, "SN1");
        present = usb.isDevExist();
        usb.U3V_libusb_closDevice();
    }
    std::fflush(stderr);
    ::dup2(savedStderr, 2);
    std::string text;
    std::rewind(errors);
    char chunk[512];
    for (size_t n = 0; (n = std::fread(chunk, 1, sizeof(chunk), errors)) > 0;)
        text.append(chunk, n);
    std::fputs(text.c_str(), stderr);
    const bool told = text.find("No device is found by libusb! SerialNumber=[SN1]") != std::string::npos;
    std::printf("opened %d present %d told %d\n", opened, present, told);
    return !opened && !present && told ? 0 : 1;
}
