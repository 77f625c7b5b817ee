#include "device/random.h"

namespace device {
namespace xorwow {

const unsigned int jumpTable[kJumpEntries * kJumpWords] = {
#include "device/xorwow_jumps.inc"
};

}  // namespace xorwow
}  // namespace device
