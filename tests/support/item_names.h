#pragma once
// The names of every feature, option and attribute of an object, read through
// the exported name lists, in list order.
#include <string>
#include <vector>

namespace capsdb {
class CapsDBObject;
}

namespace capsdb::test {

std::vector<std::u16string> AllItemNames(CapsDBObject* object);

}  // namespace capsdb::test
