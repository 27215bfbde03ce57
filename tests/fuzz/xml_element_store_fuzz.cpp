// Loads the input as a tree and as a read-only document and checks that both
// load or both fail, and that everything the module reads of them (walk,
// element views, cursor) is the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "capsdb/xml/xml_document.h"
#include "tests/support/xml_read_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto tree = capsdb::XmlDocument::CreateFromMemory(bytes);
    const auto readOnly = capsdb::XmlDocument::CreateReadOnlyFromMemory(bytes);
    if ((tree == nullptr) != (readOnly == nullptr)) std::abort();
    if (tree && capsdb::test::DumpReads(*tree) != capsdb::test::DumpReads(*readOnly)) std::abort();
    return 0;
}
