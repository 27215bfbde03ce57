/* Compiled as C by the host tests: the public header must be plain C, and its
 * records must keep the layouts the module uses. */
#include "capsdb/capsdb.h"

#include <stddef.h>

_Static_assert(sizeof(HostCallbacks) == 24, "HostCallbacks");
_Static_assert(offsetof(HostCallbacks, setData) == 8, "HostCallbacks.setData");
_Static_assert(offsetof(HostCallbacks, getData) == 16, "HostCallbacks.getData");

_Static_assert(sizeof(ValueAccessTable) == 24, "ValueAccessTable");
_Static_assert(offsetof(ValueAccessTable, getItemValue) == 8, "ValueAccessTable.getItemValue");
_Static_assert(offsetof(ValueAccessTable, releaseText) == 16, "ValueAccessTable.releaseText");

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

_Static_assert(sizeof(ItemNode) == 88, "ItemNode");
_Static_assert(offsetof(ItemNode, constraints) == 80, "ItemNode.constraints");
_Static_assert(sizeof(ItemStaticInfoNode) == 48, "ItemStaticInfoNode");
_Static_assert(sizeof(DataItemNode) == 48, "DataItemNode");
_Static_assert(sizeof(NameNode) == 24, "NameNode");
_Static_assert(CDB_TAG_NAME == 0x454D414E, "tag letters in reading order");

/* A host walks a name list and releases it; the module's functions keep
 * their prototypes, so this must compile without a cast. */
int CountFeatures(CapsDBObject* object) {
    int count = 0;
    NameNode* list = CDB_GetFeatureNameList(object);
    for (NameNode* node = list; node != NULL; node = node->next) ++count;
    CDB_ReleaseList(list);
    char16_t* name = CDB_GetModelName(object);
    CDB_ReleaseStream(name);
    ValueAccessReleaseTextFunction release = &CDB_ReleaseStream;
    (void)release;
    return count;
}
