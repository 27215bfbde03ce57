#ifndef CAPSDB_CAPSDB_RECORDS_H
#define CAPSDB_CAPSDB_RECORDS_H
/*
 * The records that cross the module's interface, each defined once, in a form
 * that compiles as C (C11, for char16_t) and as C++ (where they live in the
 * namespace capsdb; capsdb.h names them in the global namespace too).
 *
 * Host records: HostCallbacks (the host's storage) and HostServiceTable (the
 * host's services), handed to CDB_CreateObject; ValueAccessTable, handed by
 * the module to the host for the length of one call. A null function field
 * means that the host does not offer that function.
 *
 * Result lists: the records in which the module answers lists and item
 * descriptions. Every one opens with a 32-bit tag whose four bytes are the
 * ASCII letters of its name in reading order, so that the host and the
 * release function can tell what a record is. Texts are NUL-terminated UTF-16
 * arrays owned by the record that points to them; a "next" pointer links the
 * records of one list and is null in the last one; an empty list is a null
 * pointer. Every byte that no field names (padding) is zero.
 *
 * The layouts are a binary interface with the host (64-bit, little-endian):
 * the offsets and sizes below are fixed.
 */
#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
namespace capsdb {
extern "C" {
#else
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>
#endif

/* ---- Host storage (host record, 24 bytes) ---- */

/* Stores byteCount bytes at data under the NUL-terminated UTF-16 name.
 * Answers 1 when the value was stored; any other answer means not stored. */
typedef int (*HostSetDataFunction)(void* context, const char16_t* name, const void* data,
                                   uint32_t byteCount);

/* Delivers the value name into buffer (bufferSize bytes; the buffer may be
 * null). Answers 1 when the value was delivered. The host writes the value's
 * size in bytes through needed, also when the buffer is null or too small. */
typedef int (*HostGetDataFunction)(void* context, const char16_t* name, void* buffer,
                                   uint32_t bufferSize, uint32_t* needed);

typedef struct HostCallbacks {
    void* context;               /* passed back as the first argument of both functions */
    HostSetDataFunction setData; /* null when the host keeps no values */
    HostGetDataFunction getData; /* null when the host keeps no values */
} HostCallbacks;

/* ---- Value access (module record, 24 bytes, valid for one host call) ---- */

/* The plug-in callbacks record; the host receives the address of a pointer to
 * one with the notification that the object is ready. */
typedef struct PluginCallbackTable PluginCallbackTable;

/* The value of the item itemName as a new text, or null. The caller releases
 * the text with the table's release function. */
typedef char16_t* (*ValueAccessGetItemValueFunction)(void* context, const char16_t* itemName);
/* Releases a text answered by the get-item-value function. */
typedef void (*ValueAccessReleaseTextFunction)(char16_t* text);

/* Built for one host call and valid only during it; the host copies the three
 * words if it keeps them. */
typedef struct ValueAccessTable {
    void* context;                                /* the database object */
    ValueAccessGetItemValueFunction getItemValue; /* item value as a new text, or null */
    ValueAccessReleaseTextFunction releaseText;   /* releases such a text */
} ValueAccessTable;

/* ---- Host services (host record, 15 words, 120 bytes) ---- */

/* A NUL-terminated text owned by the host (driver, printer or third name). */
typedef const char16_t* (*HostTextFunction)(void* context);
/* Hands a value-access table to the host. */
typedef intptr_t (*HostShareValueAccessFunction)(void* context, const char16_t* name,
                                                 const ValueAccessTable* access, intptr_t extra);
/* A number the host answers: spool format, direct printing, host mode. */
typedef int (*HostNumberFunction)(void* context);
/* Releases a text answered by a HostTextFunction; takes no context. */
typedef void (*HostReleaseTextFunction)(char16_t* text);
/* A setting text; the answer stays the host's. */
typedef const char16_t* (*HostSettingTextFunction)(void* context, const char16_t* key,
                                                   const char16_t* defaultText,
                                                   const char16_t* modelName);
/* Notification that a model was loaded. */
typedef void (*HostModelLoadedFunction)(void* context, const char16_t* modelName);
/* Notification that the object is ready, with the plug-in callbacks. */
typedef void (*HostSessionReadyFunction)(void* context, const char16_t* modelName,
                                         const ValueAccessTable* access,
                                         PluginCallbackTable** plugIns);
/* A list text (comma-separated); the answer stays the host's. */
typedef const char16_t* (*HostListTextFunction)(void* context, const char16_t* key);

typedef struct HostServiceTable {
    void* context;                                 /*  0: first argument of every function
                                                          but releaseText */
    HostTextFunction driverName;                   /*  1: released with releaseText */
    HostTextFunction printerName;                  /*  2: released with releaseText */
    HostTextFunction thirdString;                  /*  3: released with releaseText */
    void* unused4;                                 /*  4: never read */
    HostShareValueAccessFunction shareValueAccess; /*  5 */
    HostNumberFunction spoolFormat;                /*  6: non-zero means "emf" */
    HostNumberFunction directPrinting;             /*  7: 1 means direct printing is off */
    void* unused8;                                 /*  8: never read */
    HostReleaseTextFunction releaseText;           /*  9 */
    HostNumberFunction hostMode;                   /* 10 */
    HostSettingTextFunction settingText;           /* 11 */
    HostModelLoadedFunction modelLoaded;           /* 12 */
    HostSessionReadyFunction sessionReady;         /* 13 */
    HostListTextFunction listText;                 /* 14 */
} HostServiceTable;

/* ---- Result lists ---- */

#define CDB_LIST_TAG(a, b, c, d) \
    ((uint32_t)(a) | ((uint32_t)(b) << 8) | ((uint32_t)(c) << 16) | ((uint32_t)(d) << 24))

/* The tags of the thirteen record kinds. */
enum {
    CDB_TAG_NAME = CDB_LIST_TAG('N', 'A', 'M', 'E'), /* NameNode */
    CDB_TAG_ITEM = CDB_LIST_TAG('I', 'T', 'E', 'M'), /* ItemNode */
    CDB_TAG_ITIN = CDB_LIST_TAG('I', 'T', 'I', 'N'), /* ItemStaticInfoNode */
    CDB_TAG_DTIT = CDB_LIST_TAG('D', 'T', 'I', 'T'), /* DataItemNode */
    CDB_TAG_DTIN = CDB_LIST_TAG('D', 'T', 'I', 'N'), /* DataInfoNode */
    CDB_TAG_POEI = CDB_LIST_TAG('P', 'O', 'E', 'I'), /* PickOneEntryInfoNode */
    CDB_TAG_DTVL = CDB_LIST_TAG('D', 'T', 'V', 'L'), /* DataValueNode */
    CDB_TAG_CSRL = CDB_LIST_TAG('C', 'S', 'R', 'L'), /* ConstraintNode */
    CDB_TAG_CNDL = CDB_LIST_TAG('C', 'N', 'D', 'L'), /* ConditionNode */
    CDB_TAG_PICK = CDB_LIST_TAG('P', 'I', 'C', 'K'), /* PickOneOptionNode */
    CDB_TAG_STRN = CDB_LIST_TAG('S', 'T', 'R', 'N'), /* StringFormatNode */
    CDB_TAG_TABL = CDB_LIST_TAG('T', 'A', 'B', 'L'), /* TableFormatNode */
    CDB_TAG_RANG = CDB_LIST_TAG('R', 'A', 'N', 'G')  /* RangeFormatNode */
};

/* A name list: item names of one category, or extension library names. */
typedef struct NameNode {
    uint32_t tag; /* "NAME" */
    struct NameNode* next;
    char16_t* text;
} NameNode;

/* One data value text of an entry. */
typedef struct DataValueNode {
    uint32_t tag; /* "DTVL" */
    struct DataValueNode* next;
    char16_t* text;
} DataValueNode;

/* One condition of a rule. */
typedef struct ConditionNode {
    uint32_t tag; /* "CNDL" */
    struct ConditionNode* next;
    char16_t* itemName;     /* for a condition on an "@" list, the item that matched */
    char16_t* value;        /* the right-hand side, or the matched value */
    char16_t* operatorText; /* the operator as written */
} ConditionNode;

/* One constraint rule. */
typedef struct ConstraintNode {
    uint32_t tag; /* "CSRL" */
    struct ConstraintNode* next;
    uint32_t held; /* 1 when all conditions held at the last evaluation */
    ConditionNode* conditions;
    char16_t* fixedValue; /* the fixvalue text as written; null when it is empty */
} ConstraintNode;

/* One entry of a pick-one item in an item description. */
typedef struct PickOneOptionNode {
    uint32_t tag; /* "PICK" */
    struct PickOneOptionNode* next;
    char16_t* entryName;
    char16_t* displayText;
    uint32_t unavailable; /* 1 when a rule of the entry held */
    uint32_t lockedOut;   /* 1 when the item's feature lock bars the entry */
    uint32_t thirdFlag;   /* set by no entry source */
    DataValueNode* dataValues;
    ConstraintNode* constraints; /* fixedValue is always null here */
} PickOneOptionNode;

/* The bounds of a range item; a single record. */
typedef struct RangeFormatNode {
    uint32_t tag; /* "RANG" */
    int32_t minimum;
    int32_t maximum;
    int32_t step;
    int32_t magnification;
} RangeFormatNode;

/* The string limit in force for a string item; a single record. */
typedef struct StringFormatNode {
    uint32_t tag; /* "STRN" */
    int32_t minimum;
    int32_t maximum;
    char16_t* charType;
    uint32_t reserved;
    uint32_t required;   /* 1 when a value must be given */
    uint32_t asPossible; /* 1 when a too long value is cut to fit */
} StringFormatNode;

/* The row limit in force for a table item; a single record. */
typedef struct TableFormatNode {
    uint32_t tag;          /* "TABL" */
    char16_t* columnNames; /* the column names as one record of the record codec */
    int32_t minimum;
    int32_t maximum;
    uint32_t flag;
} TableFormatNode;

/* The description of one item; a single record (no next pointer). */
typedef struct ItemNode {
    uint32_t tag; /* "ITEM" */
    char16_t* name;
    char16_t* secondText; /* always a text, empty in this system */
    char16_t* currentValue;
    char16_t* savedValue; /* the default value while nothing is saved */
    uint32_t ruleActive;  /* 1 when a rule of the item held at its last evaluation */
    uint32_t valueFixed;  /* 1 when a holding rule fixed the value */
    uint32_t hidden;
    char16_t* typeName;
    /* By the exact type name: "pickone" a PickOneOptionNode list, "range" a
     * RangeFormatNode, "string" a StringFormatNode, "table" a
     * TableFormatNode; null for any other type name. */
    void* typeData;
    int32_t entryCount; /* entries of a pick-one item, 0 otherwise */
    uint32_t readOnly;  /* 1 when a feature lock marks a string item read-only */
    ConstraintNode* constraints;
} ItemNode;

/* One data-info entry of an item's static description. */
typedef struct DataInfoNode {
    uint32_t tag; /* "DTIN" */
    struct DataInfoNode* next;
    int32_t offset; /* -1 as the static description carries it */
    char16_t* typeText;
    int32_t size;
} DataInfoNode;

/* One entry of a pick-one item in its static description. */
typedef struct PickOneEntryInfoNode {
    uint32_t tag; /* "POEI" */
    struct PickOneEntryInfoNode* next;
    char16_t* entryName;
    char16_t* displayText;
    DataValueNode* dataValues;
} PickOneEntryInfoNode;

/* The static description of one item; a single record (no next pointer). */
typedef struct ItemStaticInfoNode {
    uint32_t tag; /* "ITIN" */
    char16_t* name;
    char16_t* displayName;
    DataInfoNode* dataInfo;
    char16_t* typeName;
    PickOneEntryInfoNode* entries; /* only for the type name "pickone" */
} ItemStaticInfoNode;

/* One data item of an item. */
typedef struct DataItemNode {
    uint32_t tag; /* "DTIT" */
    struct DataItemNode* next;
    int32_t number; /* -1 for the model's own items */
    char16_t* typeText;
    int32_t size;
    char16_t* value;
} DataItemNode;

/* ---- Plug-ins ----
 * The plug-in interface that the host may hand to CDB_CreateObject, the
 * records its functions answer, and the callback record that the module hands
 * to every plug-in. Words the module never reads are reserved fields, so that
 * every field it reads sits at its fixed offset. PluginHost is an object whose
 * first word points to a table of eleven functions, each taking the object as
 * its first argument; the module borrows it and never releases it. */
typedef struct PluginHost PluginHost;

/* ---- Host records (owned by the host, handed back through its free */
/* functions) -------------------------------------------------------------- */

/* One plug-in the host lists. */
typedef struct PluginNameNode {
    const char16_t* name;        /*  0 */
    struct PluginNameNode* next; /*  8 */
} PluginNameNode;

typedef struct PluginConditionNode {
    void* reserved0;
    struct PluginConditionNode* next; /*  8 */
    const char16_t* itemName;         /* 16 */
    const char16_t* value;            /* 24 */
    const char16_t* op;               /* 32: passed on unchanged */
} PluginConditionNode;

typedef struct PluginConstraintNode {
    void* reserved0;
    struct PluginConstraintNode* next; /*  8 */
    int32_t held;                      /* 16: 1 = the constraint holds */
    int32_t reserved20;
    struct PluginConditionNode* conditions; /* 24 */
} PluginConstraintNode;

typedef struct PluginDataValueNode {
    void* reserved0;
    struct PluginDataValueNode* next; /*  8 */
    const char16_t* text;             /* 16 */
} PluginDataValueNode;

/* Format record of a "pickone" feature: the first option of a list. */
typedef struct PluginOptionNode {
    void* reserved0;
    struct PluginOptionNode* next; /*  8 */
    const char16_t* name;          /* 16: a value of the feature */
    const char16_t* displayText;   /* 24 */
    int32_t unavailable;           /* 32: 1 = cannot be chosen now */
    int32_t reserved36;
    struct PluginDataValueNode* dataValues;   /* 40 */
    struct PluginConstraintNode* constraints; /* 48 */
} PluginOptionNode;

/* Format record of a "range" feature. */
typedef struct PluginRangeFormat {
    int32_t reserved0;
    int32_t minimum;       /*  4 */
    int32_t maximum;       /*  8 */
    int32_t step;          /* 12 */
    int32_t magnification; /* 16 */
} PluginRangeFormat;

/* Format record of a "string" feature; lengths in bytes of the ANSI code */
/* page. */
typedef struct PluginStringFormat {
    int32_t reserved0;
    int32_t minimumLength; /*  4 */
    int32_t maximumLength; /*  8 */
    int32_t reserved12;
    const char16_t* charType; /* 16 */
    int32_t reservedFlag;     /* 24: 1 = yes */
    int32_t required;         /* 28: 1 = yes */
    int32_t asPossible;       /* 32: 1 = yes */
} PluginStringFormat;

/* Format record of a "table" feature. */
typedef struct PluginTableFormat {
    void* reserved0;
    const char16_t* columnNames; /*  8: one record of the record codec */
    int32_t minimumRows;         /* 16 */
    int32_t maximumRows;         /* 20 */
    int32_t flag;                /* 24: 1 = set */
} PluginTableFormat;

/* One feature of a plug-in, as GetFeatures lists it. */
typedef struct PluginFeatureNode {
    void* reserved0;
    struct PluginFeatureNode* next; /*  8 */
    const char16_t* name;           /* 16: becomes the item name */
    void* reserved24;
    const char16_t* defaultValue; /* 32 */
    int32_t hidden;               /* 40: 1 = hidden */
    int32_t priority;             /* 44: revalidation order, smaller first */
    const char16_t* typeName;     /* 48: "pickone", "range", "string", "table" */
    int32_t resettable;           /* 56: 1 = may be reset to its default */
} PluginFeatureNode;

/* The state of one feature, as GetFeatureInfo reports it. */
typedef struct PluginFeatureInfo {
    void* reserved0;
    void* reserved8;
    const char16_t* currentValue; /* 16 */
    int32_t fixed;                /* 24: 1 = the plug-in fixes the value now */
    int32_t hidden;               /* 28: 1 = hidden */
    const char16_t* typeName;     /* 32 */
    const void* format;           /* 40: the format record of that type */
    int32_t optionCount;          /* 48 */
    int32_t reserved52;
    struct PluginConstraintNode* constraints; /* 56 */
} PluginFeatureInfo;

/* ---- Module record -------------------------------------------------------- */

/* The item value (a new text the caller releases with releaseText), or null. */
typedef char16_t* (*PluginGetItemValueFunction)(void* object, const char16_t* itemName);
typedef void (*PluginReleaseTextFunction)(char16_t* text);
/* The item's ITEM record with every constraint rule (released with */
/* releaseList), or null. */
typedef ItemNode* (*PluginGetItemFunction)(void* object, const char16_t* itemName);
typedef void (*PluginReleaseListFunction)(ItemNode* list);

/* Handed to each plug-in for the length of its initialisation; a plug-in */
/* copies the words it keeps. The object and the functions stay valid until */
/* the object is released. */
typedef struct PluginCallbackTable {
    void* object;                            /*  0: first argument of the getters */
    PluginGetItemValueFunction getItemValue; /*  8 */
    PluginReleaseTextFunction releaseText;   /* 16 */
    PluginGetItemFunction getItem;           /* 24 */
    PluginReleaseListFunction releaseList;   /* 32 */
} PluginCallbackTable;

/* ---- The host's interface ------------------------------------------------- */

typedef PluginNameNode* (*PluginListFunction)(PluginHost* host);
typedef void (*PluginFreeListFunction)(PluginHost* host, PluginNameNode* list);
typedef void (*PluginInitializeFunction)(PluginHost* host, const char16_t* plugin,
                                         PluginCallbackTable** callbacks);
typedef void (*PluginUnloadFunction)(PluginHost* host, const char16_t* plugin);
typedef PluginFeatureNode* (*PluginGetFeaturesFunction)(PluginHost* host, const char16_t* plugin);
typedef int (*PluginSetFeatureValueFunction)(PluginHost* host, const char16_t* plugin,
                                             const char16_t* feature, const char16_t* value);
typedef PluginFeatureInfo* (*PluginGetFeatureInfoFunction)(PluginHost* host, const char16_t* plugin,
                                                           const char16_t* feature);
typedef void (*PluginRevalidateFeatureFunction)(PluginHost* host, const char16_t* plugin,
                                                const char16_t* feature, int* handled);
typedef void (*PluginNotifyFunction)(PluginHost* host, const char16_t* plugin, int code);
/* Takes back a record answered by GetFeatures or GetFeatureInfo (or null). */
typedef void (*PluginFreeDataFunction)(PluginHost* host, const char16_t* plugin, void* record);

typedef struct PluginHostFunctions {
    void* reserved0;                                   /*  0: never called */
    PluginListFunction listPlugins;                    /*  8 */
    PluginFreeListFunction freePluginList;             /* 16 */
    PluginInitializeFunction initializePlugin;         /* 24 */
    PluginUnloadFunction unloadPlugin;                 /* 32 */
    PluginGetFeaturesFunction getFeatures;             /* 40 */
    PluginSetFeatureValueFunction setFeatureValue;     /* 48 */
    PluginGetFeatureInfoFunction getFeatureInfo;       /* 56 */
    PluginRevalidateFeatureFunction revalidateFeature; /* 64 */
    PluginNotifyFunction notifyPlugin;                 /* 72 */
    PluginFreeDataFunction freeData;                   /* 80 */
} PluginHostFunctions;

typedef struct PluginHost {
    const PluginHostFunctions* functions; /* 0 */
} PluginHost;

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(void*) == 8, "the records are laid out for 64-bit processes");

static_assert(sizeof(HostCallbacks) == 24);
static_assert(offsetof(HostCallbacks, context) == 0);
static_assert(offsetof(HostCallbacks, setData) == 8);
static_assert(offsetof(HostCallbacks, getData) == 16);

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

static_assert(sizeof(NameNode) == 24);
static_assert(offsetof(NameNode, next) == 8 && offsetof(NameNode, text) == 16);

static_assert(sizeof(DataValueNode) == 24);
static_assert(offsetof(DataValueNode, next) == 8 && offsetof(DataValueNode, text) == 16);

static_assert(sizeof(ConditionNode) == 40);
static_assert(offsetof(ConditionNode, next) == 8 && offsetof(ConditionNode, itemName) == 16 &&
              offsetof(ConditionNode, value) == 24 && offsetof(ConditionNode, operatorText) == 32);

static_assert(sizeof(ConstraintNode) == 40);
static_assert(offsetof(ConstraintNode, next) == 8 && offsetof(ConstraintNode, held) == 16 &&
              offsetof(ConstraintNode, conditions) == 24 &&
              offsetof(ConstraintNode, fixedValue) == 32);

static_assert(sizeof(PickOneOptionNode) == 64);
static_assert(offsetof(PickOneOptionNode, next) == 8 &&
              offsetof(PickOneOptionNode, entryName) == 16 &&
              offsetof(PickOneOptionNode, displayText) == 24 &&
              offsetof(PickOneOptionNode, unavailable) == 32 &&
              offsetof(PickOneOptionNode, lockedOut) == 36 &&
              offsetof(PickOneOptionNode, thirdFlag) == 40 &&
              offsetof(PickOneOptionNode, dataValues) == 48 &&
              offsetof(PickOneOptionNode, constraints) == 56);

static_assert(sizeof(RangeFormatNode) == 20);
static_assert(offsetof(RangeFormatNode, minimum) == 4 && offsetof(RangeFormatNode, maximum) == 8 &&
              offsetof(RangeFormatNode, step) == 12 &&
              offsetof(RangeFormatNode, magnification) == 16);

static_assert(sizeof(StringFormatNode) == 40);
static_assert(offsetof(StringFormatNode, minimum) == 4 &&
              offsetof(StringFormatNode, maximum) == 8 &&
              offsetof(StringFormatNode, charType) == 16 &&
              offsetof(StringFormatNode, reserved) == 24 &&
              offsetof(StringFormatNode, required) == 28 &&
              offsetof(StringFormatNode, asPossible) == 32);

static_assert(sizeof(TableFormatNode) == 32);
static_assert(offsetof(TableFormatNode, columnNames) == 8 &&
              offsetof(TableFormatNode, minimum) == 16 &&
              offsetof(TableFormatNode, maximum) == 20 && offsetof(TableFormatNode, flag) == 24);

static_assert(sizeof(ItemNode) == 88);
static_assert(offsetof(ItemNode, name) == 8 && offsetof(ItemNode, secondText) == 16 &&
              offsetof(ItemNode, currentValue) == 24 && offsetof(ItemNode, savedValue) == 32 &&
              offsetof(ItemNode, ruleActive) == 40 && offsetof(ItemNode, valueFixed) == 44 &&
              offsetof(ItemNode, hidden) == 48 && offsetof(ItemNode, typeName) == 56 &&
              offsetof(ItemNode, typeData) == 64 && offsetof(ItemNode, entryCount) == 72 &&
              offsetof(ItemNode, readOnly) == 76 && offsetof(ItemNode, constraints) == 80);

static_assert(sizeof(DataInfoNode) == 40);
static_assert(offsetof(DataInfoNode, next) == 8 && offsetof(DataInfoNode, offset) == 16 &&
              offsetof(DataInfoNode, typeText) == 24 && offsetof(DataInfoNode, size) == 32);

static_assert(sizeof(PickOneEntryInfoNode) == 40);
static_assert(offsetof(PickOneEntryInfoNode, next) == 8 &&
              offsetof(PickOneEntryInfoNode, entryName) == 16 &&
              offsetof(PickOneEntryInfoNode, displayText) == 24 &&
              offsetof(PickOneEntryInfoNode, dataValues) == 32);

static_assert(sizeof(ItemStaticInfoNode) == 48);
static_assert(offsetof(ItemStaticInfoNode, name) == 8 &&
              offsetof(ItemStaticInfoNode, displayName) == 16 &&
              offsetof(ItemStaticInfoNode, dataInfo) == 24 &&
              offsetof(ItemStaticInfoNode, typeName) == 32 &&
              offsetof(ItemStaticInfoNode, entries) == 40);

static_assert(sizeof(DataItemNode) == 48);
static_assert(offsetof(DataItemNode, next) == 8 && offsetof(DataItemNode, number) == 16 &&
              offsetof(DataItemNode, typeText) == 24 && offsetof(DataItemNode, size) == 32 &&
              offsetof(DataItemNode, value) == 40);

static_assert(CDB_TAG_NAME == 0x454D414E, "the tag's letters in reading order, little-endian");

static_assert(sizeof(PluginNameNode) == 16);
static_assert(offsetof(PluginNameNode, name) == 0 && offsetof(PluginNameNode, next) == 8);

static_assert(sizeof(PluginConditionNode) == 40);
static_assert(offsetof(PluginConditionNode, next) == 8 &&
              offsetof(PluginConditionNode, itemName) == 16 &&
              offsetof(PluginConditionNode, value) == 24 &&
              offsetof(PluginConditionNode, op) == 32);

static_assert(sizeof(PluginConstraintNode) == 32);
static_assert(offsetof(PluginConstraintNode, next) == 8 &&
              offsetof(PluginConstraintNode, held) == 16 &&
              offsetof(PluginConstraintNode, conditions) == 24);

static_assert(sizeof(PluginDataValueNode) == 24);
static_assert(offsetof(PluginDataValueNode, next) == 8 &&
              offsetof(PluginDataValueNode, text) == 16);

static_assert(sizeof(PluginOptionNode) == 56);
static_assert(offsetof(PluginOptionNode, next) == 8 && offsetof(PluginOptionNode, name) == 16 &&
              offsetof(PluginOptionNode, displayText) == 24 &&
              offsetof(PluginOptionNode, unavailable) == 32 &&
              offsetof(PluginOptionNode, dataValues) == 40 &&
              offsetof(PluginOptionNode, constraints) == 48);

static_assert(sizeof(PluginRangeFormat) == 20);
static_assert(offsetof(PluginRangeFormat, minimum) == 4 &&
              offsetof(PluginRangeFormat, maximum) == 8 &&
              offsetof(PluginRangeFormat, step) == 12 &&
              offsetof(PluginRangeFormat, magnification) == 16);

static_assert(sizeof(PluginStringFormat) == 40);
static_assert(offsetof(PluginStringFormat, minimumLength) == 4 &&
              offsetof(PluginStringFormat, maximumLength) == 8 &&
              offsetof(PluginStringFormat, charType) == 16 &&
              offsetof(PluginStringFormat, reservedFlag) == 24 &&
              offsetof(PluginStringFormat, required) == 28 &&
              offsetof(PluginStringFormat, asPossible) == 32);

static_assert(sizeof(PluginTableFormat) == 32);
static_assert(offsetof(PluginTableFormat, columnNames) == 8 &&
              offsetof(PluginTableFormat, minimumRows) == 16 &&
              offsetof(PluginTableFormat, maximumRows) == 20 &&
              offsetof(PluginTableFormat, flag) == 24);

static_assert(sizeof(PluginFeatureNode) == 64);
static_assert(offsetof(PluginFeatureNode, next) == 8 && offsetof(PluginFeatureNode, name) == 16 &&
              offsetof(PluginFeatureNode, defaultValue) == 32 &&
              offsetof(PluginFeatureNode, hidden) == 40 &&
              offsetof(PluginFeatureNode, priority) == 44 &&
              offsetof(PluginFeatureNode, typeName) == 48 &&
              offsetof(PluginFeatureNode, resettable) == 56);

static_assert(sizeof(PluginFeatureInfo) == 64);
static_assert(offsetof(PluginFeatureInfo, currentValue) == 16 &&
              offsetof(PluginFeatureInfo, fixed) == 24 &&
              offsetof(PluginFeatureInfo, hidden) == 28 &&
              offsetof(PluginFeatureInfo, typeName) == 32 &&
              offsetof(PluginFeatureInfo, format) == 40 &&
              offsetof(PluginFeatureInfo, optionCount) == 48 &&
              offsetof(PluginFeatureInfo, constraints) == 56);

static_assert(sizeof(PluginCallbackTable) == 40);
static_assert(offsetof(PluginCallbackTable, object) == 0 &&
              offsetof(PluginCallbackTable, getItemValue) == 8 &&
              offsetof(PluginCallbackTable, releaseText) == 16 &&
              offsetof(PluginCallbackTable, getItem) == 24 &&
              offsetof(PluginCallbackTable, releaseList) == 32);

static_assert(sizeof(PluginHostFunctions) == 88);
static_assert(offsetof(PluginHostFunctions, listPlugins) == 8 &&
              offsetof(PluginHostFunctions, freePluginList) == 16 &&
              offsetof(PluginHostFunctions, initializePlugin) == 24 &&
              offsetof(PluginHostFunctions, unloadPlugin) == 32 &&
              offsetof(PluginHostFunctions, getFeatures) == 40 &&
              offsetof(PluginHostFunctions, setFeatureValue) == 48 &&
              offsetof(PluginHostFunctions, getFeatureInfo) == 56 &&
              offsetof(PluginHostFunctions, revalidateFeature) == 64 &&
              offsetof(PluginHostFunctions, notifyPlugin) == 72 &&
              offsetof(PluginHostFunctions, freeData) == 80);

static_assert(sizeof(PluginHost) == 8 && offsetof(PluginHost, functions) == 0);

}  // namespace capsdb
#endif

#endif /* CAPSDB_CAPSDB_RECORDS_H */
