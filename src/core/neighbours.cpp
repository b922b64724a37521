#include "core/neighbours.h"

#include <atomic>

namespace core {

namespace {
const Neighbours kNone;
// Read from the main thread and from tasks; a pointer, so no reader sees half a record.
std::atomic<const Neighbours*> HANDED_IN{&kNone};
}  // namespace

void take_neighbours(const Neighbours& neighbours) { HANDED_IN.store(&neighbours); }

const Neighbours& neighbours() { return *HANDED_IN.load(); }

}  // namespace core
