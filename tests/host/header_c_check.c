/* Compiled as C by the host tests: the public header must be plain C, and its
 * records must keep the layouts the module uses. */
#include "capsdb/capsdb.h"

#include <stddef.h>

/* Compiling this as C both rejects any C++-only construct in the header and fails the build if a
   field is added, removed, resized or moved, instead of letting the host and module disagree
   silently. */
_Static_assert(sizeof(HostCallbacks) == 24, "HostCallbacks");
_Static_assert(offsetof(HostCallbacks, setData) == 8, "HostCallbacks.setData");
_Static_assert(offsetof(HostCallbacks, getData) == 16, "HostCallbacks.getData");

_Static_assert(sizeof(ValueAccessTable) == 24, "ValueAccessTable");
_Static_assert(offsetof(ValueAccessTable, getItemValue) == 8, "ValueAccessTable.getItemValue");
_Static_assert(offsetof(ValueAccessTable, releaseText) == 16, "ValueAccessTable.releaseText");

/* The offsets step by 8 except at 32 and 64, whose members are pinned only by their neighbours;
   listText at 112 in a 120-byte record takes the last 8 bytes. */
_Static_assert(sizeof(HostServiceTable) == 120, "HostServiceTable");
_Static_assert(offsetof(HostServiceTable, driverName) == 8, "driverName");
_Static_assert(offsetof(HostServiceTable, printerName) == 16, "printerName");
_Static_assert(offsetof(HostServiceTable, thirdString) == 24, "thirdString");
_Static_assert(offsetof(HostServiceTable, shareValueAccess) == 40, "shareValueAccess");
_Static_assert(offsetof(HostServiceTable, spoolFormat) == 48, "spoolFormat");
_Static_assert(offsetof(HostServiceTable, directPrinting) == 56, "directPrinting");
_Static_assert(offsetof(HostServiceTable, releaseText) == 72, "releaseText");
_Static_assert(offsetof(HostServiceTable, hostMode) == 80, "hostMode");
_Static_assert(offsetof(HostServiceTable, settingText) == 88, "settingText");
_Static_assert(offsetof(HostServiceTable, modelLoaded) == 96, "modelLoaded");
_Static_assert(offsetof(HostServiceTable, sessionReady) == 104, "sessionReady");
_Static_assert(offsetof(HostServiceTable, listText) == 112, "listText");

/* next at 8 in a 16-byte node leaves the first 8 bytes for the node's other member. */
_Static_assert(sizeof(PluginNameNode) == 16, "PluginNameNode");
_Static_assert(offsetof(PluginNameNode, next) == 8, "PluginNameNode.next");
/* The condition node keeps itemName, value and op at 16, 24 and 32 within 40 bytes. */
_Static_assert(sizeof(PluginConditionNode) == 40, "PluginConditionNode");
_Static_assert(offsetof(PluginConditionNode, itemName) == 16, "PluginConditionNode.itemName");
_Static_assert(offsetof(PluginConditionNode, value) == 24, "PluginConditionNode.value");
_Static_assert(offsetof(PluginConditionNode, op) == 32, "PluginConditionNode.op");
_Static_assert(sizeof(PluginConstraintNode) == 32, "PluginConstraintNode");
_Static_assert(offsetof(PluginConstraintNode, held) == 16, "PluginConstraintNode.held");
_Static_assert(offsetof(PluginConstraintNode, conditions) == 24, "PluginConstraintNode.conditions");
_Static_assert(sizeof(PluginDataValueNode) == 24, "PluginDataValueNode");
_Static_assert(offsetof(PluginDataValueNode, text) == 16, "PluginDataValueNode.text");
/* The option node's five named members sit 8 bytes apart, from name at 16 to constraints at 48,
   ending at 56. */
_Static_assert(sizeof(PluginOptionNode) == 56, "PluginOptionNode");
_Static_assert(offsetof(PluginOptionNode, name) == 16, "PluginOptionNode.name");
_Static_assert(offsetof(PluginOptionNode, displayText) == 24, "PluginOptionNode.displayText");
_Static_assert(offsetof(PluginOptionNode, unavailable) == 32, "PluginOptionNode.unavailable");
_Static_assert(offsetof(PluginOptionNode, dataValues) == 40, "PluginOptionNode.dataValues");
_Static_assert(offsetof(PluginOptionNode, constraints) == 48, "PluginOptionNode.constraints");
/* A size of 20, not a multiple of 8, means no member of the range format needs 8-byte alignment;
   minimum at 4 leaves 4 bytes for the member before it. */
_Static_assert(sizeof(PluginRangeFormat) == 20, "PluginRangeFormat");
_Static_assert(offsetof(PluginRangeFormat, minimum) == 4, "PluginRangeFormat.minimum");
_Static_assert(offsetof(PluginRangeFormat, magnification) == 16, "PluginRangeFormat.magnification");
/* The string format's members at 16, 24 and 32 sit 8 bytes apart in 40 bytes. */
_Static_assert(sizeof(PluginStringFormat) == 40, "PluginStringFormat");
_Static_assert(offsetof(PluginStringFormat, charType) == 16, "PluginStringFormat.charType");
_Static_assert(offsetof(PluginStringFormat, reservedFlag) == 24, "PluginStringFormat.reservedFlag");
_Static_assert(offsetof(PluginStringFormat, asPossible) == 32, "PluginStringFormat.asPossible");
_Static_assert(sizeof(PluginTableFormat) == 32, "PluginTableFormat");
_Static_assert(offsetof(PluginTableFormat, columnNames) == 8, "PluginTableFormat.columnNames");
_Static_assert(offsetof(PluginTableFormat, minimumRows) == 16, "PluginTableFormat.minimumRows");
_Static_assert(offsetof(PluginTableFormat, flag) == 24, "PluginTableFormat.flag");
/* hidden at 40 and priority at 44 share one 8-byte span before typeName at 48, so each is at most
   4 bytes wide. */
_Static_assert(sizeof(PluginFeatureNode) == 64, "PluginFeatureNode");
_Static_assert(offsetof(PluginFeatureNode, name) == 16, "PluginFeatureNode.name");
_Static_assert(offsetof(PluginFeatureNode, defaultValue) == 32, "PluginFeatureNode.defaultValue");
_Static_assert(offsetof(PluginFeatureNode, hidden) == 40, "PluginFeatureNode.hidden");
_Static_assert(offsetof(PluginFeatureNode, priority) == 44, "PluginFeatureNode.priority");
_Static_assert(offsetof(PluginFeatureNode, typeName) == 48, "PluginFeatureNode.typeName");
_Static_assert(offsetof(PluginFeatureNode, resettable) == 56, "PluginFeatureNode.resettable");
/* fixed at 24 and hidden at 28 are likewise at most 4 bytes each, before typeName at 32. */
_Static_assert(sizeof(PluginFeatureInfo) == 64, "PluginFeatureInfo");
_Static_assert(offsetof(PluginFeatureInfo, currentValue) == 16, "PluginFeatureInfo.currentValue");
_Static_assert(offsetof(PluginFeatureInfo, fixed) == 24, "PluginFeatureInfo.fixed");
_Static_assert(offsetof(PluginFeatureInfo, hidden) == 28, "PluginFeatureInfo.hidden");
_Static_assert(offsetof(PluginFeatureInfo, typeName) == 32, "PluginFeatureInfo.typeName");
_Static_assert(offsetof(PluginFeatureInfo, format) == 40, "PluginFeatureInfo.format");
_Static_assert(offsetof(PluginFeatureInfo, optionCount) == 48, "PluginFeatureInfo.optionCount");
_Static_assert(offsetof(PluginFeatureInfo, constraints) == 56, "PluginFeatureInfo.constraints");
/* getItem at 24 and releaseList at 32 take the last 16 of the table's 40 bytes. */
_Static_assert(sizeof(PluginCallbackTable) == 40, "PluginCallbackTable");
_Static_assert(offsetof(PluginCallbackTable, getItem) == 24, "PluginCallbackTable.getItem");
_Static_assert(offsetof(PluginCallbackTable, releaseList) == 32, "PluginCallbackTable.releaseList");
/* freeData at 80 in an 88-byte table is the last 8-byte slot. */
_Static_assert(sizeof(PluginHostFunctions) == 88, "PluginHostFunctions");
_Static_assert(offsetof(PluginHostFunctions, listPlugins) == 8, "listPlugins");
_Static_assert(offsetof(PluginHostFunctions, setFeatureValue) == 48, "setFeatureValue");
_Static_assert(offsetof(PluginHostFunctions, freeData) == 80, "freeData");
/* The plugin host is a single 8-byte record. */
_Static_assert(sizeof(PluginHost) == 8, "PluginHost");

/* ItemNode is 88 bytes with constraints as its last 8-byte slot; hosts read its fields directly,
   as the update test does with the current and saved values. */
_Static_assert(sizeof(ItemNode) == 88, "ItemNode");
_Static_assert(offsetof(ItemNode, constraints) == 80, "ItemNode.constraints");
_Static_assert(sizeof(ItemStaticInfoNode) == 48, "ItemStaticInfoNode");
_Static_assert(sizeof(DataItemNode) == 48, "DataItemNode");
_Static_assert(sizeof(NameNode) == 24, "NameNode");
/* The tag must equal the value the module compares against, so a change to how the tag is built
   fails here. */
_Static_assert(CDB_TAG_NAME == 0x454D414E, "tag letters in reading order");

/* A host walks a name list and releases it; the module's functions keep
 * their prototypes, so this must compile without a cast. */
int CountFeatures(CapsDBObject* object) {
    int count = 0;
    /* The list is walked through next until NULL and then released as a whole by its head. */
    NameNode* list = CDB_GetFeatureNameList(object);
    for (NameNode* node = list; node != NULL; node = node->next) ++count;
    CDB_ReleaseList(list);
    char16_t* name = CDB_GetModelName(object);
    CDB_ReleaseStream(name);
    /* Assigning without a cast requires CDB_ReleaseStream's type to match the release-text pointer
       type; C demands a diagnostic when it does not. */
    ValueAccessReleaseTextFunction release = &CDB_ReleaseStream;
    (void)release;
    return count;
}
