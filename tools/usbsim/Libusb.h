// Debian's libusb-1.0 header as the stand-in sees it: every function it declares is defined here and
// leaves the library (the version script keeps the rest in).
#pragma once

#pragma GCC visibility push(default)
#include <libusb.h>
#pragma GCC visibility pop
