#pragma once
// Whether locks that apply only to applications are in force: featurelock
// items with except="application", "halflock" policy values and the defaults
// of the emulated policy become locks only while it holds.
namespace capsdb {

class HostServices;

// True exactly when the operating system reports version 5.0; false also
// when the version cannot be read.
bool IsWindows2000();

// The object has host services, its host mode is 0 and the system is not
// version 5.0.
bool ApplicationLockingHolds(const HostServices* hostServices);

}  // namespace capsdb
