#pragma once
/*
 * The records in which the module answers lists and item descriptions to its
 * host. Every record opens with a 32-bit tag whose four bytes are the ASCII
 * letters of its name in reading order, so that the host and the release
 * function can tell what a record is. Texts are NUL-terminated UTF-16 arrays
 * owned by the record that points to them; a "next" pointer links the records
 * of one list and is null in the last one; an empty list is a null pointer.
 * Every byte that no field names (padding) is zero.
 *
 * The layout is a binary interface with the host (64-bit, little-endian):
 * the offsets and sizes below are fixed. The header is plain C as well.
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

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(void*) == 8, "the result lists are laid out for 64-bit processes");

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

}  // namespace capsdb
#endif
