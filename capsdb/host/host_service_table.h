#pragma once
// The service record that the host hands to CDB_CreateObject, and the
// value-access record that the module hands back to the host for the length
// of one call. Plain C layouts of pointer-sized words; a null function field
// means the host does not offer that function.
#include <cstddef>
#include <cstdint>

namespace capsdb {

extern "C" {

// The plug-in callbacks record; the host receives the address of a pointer
// to one with the notification that the object is ready.
struct PluginCallbackTable;

// ---- Value access (module record) -----------------------------------------

// The value of the item `itemName` as a new text, or null. The caller
// releases the text with the table's release function.
typedef char16_t* (*ValueAccessGetItemValueFunction)(void* context, const char16_t* itemName);
// Releases a text answered by the get-item-value function.
typedef void (*ValueAccessReleaseTextFunction)(char16_t* text);

// Built for one host call and valid only during it; the host copies the
// three words if it keeps them.
struct ValueAccessTable {
    void* context;                                 // the database object
    ValueAccessGetItemValueFunction getItemValue;  // item value as a new text, or null
    ValueAccessReleaseTextFunction releaseText;    // releases such a text
};

// ---- Host services (host record) ------------------------------------------

// A NUL-terminated text owned by the host (driver, printer or third name).
typedef const char16_t* (*HostTextFunction)(void* context);
// Hands a value-access table to the host.
typedef std::intptr_t (*HostShareValueAccessFunction)(void* context, const char16_t* name,
                                                      const ValueAccessTable* access,
                                                      std::intptr_t extra);
// A number the host answers: spool format, direct printing, host mode.
typedef int (*HostNumberFunction)(void* context);
// Releases a text answered by a HostTextFunction; takes no context.
typedef void (*HostReleaseTextFunction)(char16_t* text);
// A setting text; the answer stays the host's.
typedef const char16_t* (*HostSettingTextFunction)(void* context, const char16_t* key,
                                                   const char16_t* defaultText,
                                                   const char16_t* modelName);
// Notification that a model was loaded.
typedef void (*HostModelLoadedFunction)(void* context, const char16_t* modelName);
// Notification that the object is ready, with the plug-in callbacks.
typedef void (*HostSessionReadyFunction)(void* context, const char16_t* modelName,
                                         const ValueAccessTable* access,
                                         PluginCallbackTable** plugIns);
// A list text (comma-separated); the answer stays the host's.
typedef const char16_t* (*HostListTextFunction)(void* context, const char16_t* key);

struct HostServiceTable {
    void* context;                 //  0: first argument of every function but releaseText
    HostTextFunction driverName;   //  1: released with releaseText
    HostTextFunction printerName;  //  2: released with releaseText
    HostTextFunction thirdString;  //  3: released with releaseText
    void* unused4;                 //  4: never read
    HostShareValueAccessFunction shareValueAccess;  //  5
    HostNumberFunction spoolFormat;                 //  6: non-zero means "emf"
    HostNumberFunction directPrinting;              //  7: 1 means direct printing is off
    void* unused8;                                  //  8: never read
    HostReleaseTextFunction releaseText;            //  9
    HostNumberFunction hostMode;                    // 10
    HostSettingTextFunction settingText;            // 11
    HostModelLoadedFunction modelLoaded;            // 12
    HostSessionReadyFunction sessionReady;          // 13
    HostListTextFunction listText;                  // 14
};

}  // extern "C"

static_assert(sizeof(void*) == 8, "the host records are laid out for 64-bit processes");

static_assert(sizeof(ValueAccessTable) == 24);
static_assert(offsetof(ValueAccessTable, context) == 0);
static_assert(offsetof(ValueAccessTable, getItemValue) == 8);
static_assert(offsetof(ValueAccessTable, releaseText) == 16);

static_assert(sizeof(HostServiceTable) == 120);
static_assert(offsetof(HostServiceTable, context) == 0);
static_assert(offsetof(HostServiceTable, driverName) == 8);
static_assert(offsetof(HostServiceTable, printerName) == 16);
static_assert(offsetof(HostServiceTable, thirdString) == 24);
static_assert(offsetof(HostServiceTable, unused4) == 32);
static_assert(offsetof(HostServiceTable, shareValueAccess) == 40);
static_assert(offsetof(HostServiceTable, spoolFormat) == 48);
static_assert(offsetof(HostServiceTable, directPrinting) == 56);
static_assert(offsetof(HostServiceTable, unused8) == 64);
static_assert(offsetof(HostServiceTable, releaseText) == 72);
static_assert(offsetof(HostServiceTable, hostMode) == 80);
static_assert(offsetof(HostServiceTable, settingText) == 88);
static_assert(offsetof(HostServiceTable, modelLoaded) == 96);
static_assert(offsetof(HostServiceTable, sessionReady) == 104);
static_assert(offsetof(HostServiceTable, listText) == 112);

}  // namespace capsdb
