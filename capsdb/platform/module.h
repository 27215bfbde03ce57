#pragma once
// Module handles and the paths of module files.
//
// A module's instance handle is the base address of its image, as the dynamic
// loader reports it. The path of a module file is looked up from the handle;
// the module's load function records its own path once, and tests record any
// handle's path in process.
#include <string>
#include <string_view>

namespace capsdb::platform {

// A loaded module's instance handle; null names no module.
using InstanceHandle = const void*;

// The handle of the loaded module whose image holds the address; null when
// no loaded module holds it.
InstanceHandle FindModuleContaining(const void* address);

// The full path of the module file for the handle: the path recorded for it,
// else the loader's path of the module at that base address made absolute.
// Empty for a null handle or a handle the loader does not know.
std::u16string GetModuleFileName(InstanceHandle handle);

// Looks the module up with the loader and records its absolute path, so that
// later changes of the working folder do not change the answer. Answers the
// recorded path (empty when the loader does not know the handle).
std::u16string RecordModuleFileName(InstanceHandle handle);

// Records path as the file of the module with this handle (tests use any
// non-null value as a handle); an empty path removes the record.
void SetModuleFileNameForTesting(InstanceHandle handle, std::u16string_view path);

}  // namespace capsdb::platform
