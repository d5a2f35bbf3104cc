/* Which libusb-1.0.so.0 the shipped libdadad.so brings into a process of its own: with the stand-in
   (tools/usbsim) first in LD_LIBRARY_PATH it is the stand-in, whose control face only it exports;
   otherwise the system's. argv[1] names the one expected: "stand-in" or "system". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"

int main(int argc, char** argv)
{
    if (argc != 2 || (strcmp(argv[1], "stand-in") != 0 && strcmp(argv[1], "system") != 0)) {
        fprintf(stderr, "usage: %s stand-in|system\n", argv[0]);
        return 2;
    }
    /* a call into libdadad.so, so that the link keeps it */
    printf("interface %s\n", U3V_getVersion());
    /* Dadad::UsbSim::counters(), a function of the stand-in's control face */
    void* own = dlsym(RTLD_DEFAULT, "_ZN5Dadad6UsbSim8countersEv");
    void* init = dlsym(RTLD_DEFAULT, "libusb_init");
    Dl_info where;
    memset(&where, 0, sizeof(where));
    if (init == NULL || dladdr(init, &where) == 0 || where.dli_fname == NULL) {
        fprintf(stderr, "no libusb_init in the process\n");
        return 1;
    }
    printf("libusb_init from %s; stand-in control face %s\n", where.dli_fname, own != NULL ? "found" : "absent");
    const int standIn = own != NULL;
    return standIn == (strcmp(argv[1], "stand-in") == 0) ? 0 : 1;
}
