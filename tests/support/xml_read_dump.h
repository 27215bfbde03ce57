#pragma once
// Everything the module reads of a loaded document through its walk, element
// views and cursor, written out as text, so that two loads of the same bytes
// (a tree and a read-only document) can be compared.
#include <string>

#include "capsdb/xml/xml_document.h"

namespace capsdb::test {

// Every element of a full walk (depth, name, whether it is in no namespace,
// its plain name, and reads of a fixed set of attribute names in both scopes
// and from its snapshot), then the cursor's reads of the root element, its first 64
// element children and theirs. Moves the cursor.
std::string DumpReads(XmlDocument& document);

}  // namespace capsdb::test
