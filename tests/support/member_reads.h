#pragma once
// What a piece of work reads of the packages, as the ZIP reader counts it.
#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "capsdb/zip/zip_archive_reader.h"

namespace capsdb::test {

// The members that the calling thread's ZIP readers inflate while `work`
// runs, each with the number of times, by its lower-cased name.
inline std::map<std::u16string, std::size_t> MemberReadsOf(const std::function<void()>& work) {
    ZipArchiveReader::CountReads(true);
    work();
    std::map<std::u16string, std::size_t> reads = ZipArchiveReader::ReadCounts();
    ZipArchiveReader::CountReads(false);
    return reads;
}

}  // namespace capsdb::test
