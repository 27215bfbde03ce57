// The script and ledger of the test device library, in a shared library of
// their own so that they outlive the device library's loads and frees.
#include "tests/support/test_device_library/test_device_library.h"

#include <cstdint>

namespace capsdb::test {

DeviceLibraryState& DeviceScript() {
    static DeviceLibraryState state;
    return state;
}

void ResetDeviceScript() {
    DeviceLibraryState& state = DeviceScript();
    for (const auto& [handle, held] : state.outstanding) {
        if (held.ownedByLibrary) delete[] static_cast<const std::uint8_t*>(handle);
    }
    const int loads = state.loads;
    const int frees = state.frees;
    state = DeviceLibraryState{};
    state.loads = loads;
    state.frees = frees;
}

}  // namespace capsdb::test
