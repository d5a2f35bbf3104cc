// The library's end: the threads of the interfaces above the camera core (the C handles' frame threads,
// reconnection and re-grab loops) stop before the process-wide objects they use go.
#pragma once

namespace Vorna {
namespace GenICam {
namespace LibraryEnd {

// Stops the threads of one interface; runs on the thread that ends the process, with every
// process-wide object of the library still in place.
using Stopper = void (*)();

// Registers stopper for the end; false when the table is full. Any thread, at any time, lock-free:
// the table is constant-initialised and never destroyed, so it outlives every static.
bool add(Stopper stopper);

// Runs every stopper, in the order added, on the first call; later calls return at once. The
// destructor of each process-wide object that those threads use calls it first, so the end comes
// before the first of them goes, whatever order the statics die in.
void run();

}  // namespace LibraryEnd
}  // namespace GenICam
}  // namespace Vorna
