/*
 * Gathers every feature, option and attribute name of an object by walking the three exported name
 * lists in turn.
 */
#include "tests/support/item_names.h"

#include "capsdb/api/exported_functions.h"
#include "capsdb/capsdb_records.h"

namespace capsdb::test {

std::vector<std::u16string> AllItemNames(CapsDBObject* object) {
    std::vector<std::u16string> names;
    for (NameNode* (*list)(CapsDBObject*) :
         {exported::GetFeatureNameList, exported::GetOptionNameList,
          exported::GetAttributeNameList}) {
        NameNode* head = list(object);
        for (NameNode* node = head; node; node = node->next) names.emplace_back(node->text);
        // Each list is handed back only after its texts are copied into the vector, so the result
        // never points into released nodes.
        exported::ReleaseList(head);
    }
    return names;
}

}  // namespace capsdb::test
