#include "capsdb/xml/xml_path_work.h"

#include <limits>

#include "capsdb/platform/system.h"

namespace capsdb {

// Each kind's weight: one unit of every kind takes about the same time,
// about 0.17 ns, the time of a byte of text hashed. Measured by
// bench/xml_tree_index_bench.cpp (CPU time, a loaded 8-core machine, two runs)
// on a model document of 12,000 items (3.7 MB, 180,000 nodes):
//   Text       0.16-0.17 ns a byte      (Read_LongValue: a 64 KiB value hashed)
//   Node       78-80 ns a node          (Make_NameIndex: the walk that files every
//                                        element, cache misses on a cold tree)
//   Entry      2.1-3.1 ns an entry      (Read_TidyAllElements: a list of every
//                                        element read and made again)
//   OrderStep  4.1-6.8 ns a step        (Order_SortAllElements: parents climbed and
//                                        ordinals read sorting every element)
//   Value      about 180 ns a value     (Make_AttributeIndex, less its nodes, text
//                                        and entries: a value hashed and filed)
// The kinds after Value are not yet measured apart: each weighs what the
// kind it was counted as before weighs.
const std::size_t kXPathWorkWeights[static_cast<std::size_t>(XPathWork::Kind::kCount)] = {
    470,   // Node
    18,    // Entry
    32,    // OrderStep
    1,     // Text: a byte
    1070,  // Value
    470,   // Test
    18,    // Expression
    1,     // TextSearch: a byte
    1,     // TextCopy: a byte
    1,     // TextTranslate: a byte
    1,     // TextNormalize: a byte
    1070,  // NumberFormat
    1,     // NumberRead: a byte
};

void XPathWork::Take(Kind kind, std::size_t count) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    const std::size_t weight = kXPathWorkWeights[static_cast<std::size_t>(kind)];
    std::size_t& taken = taken_[static_cast<std::size_t>(kind)];
    taken = count > kMax - taken ? kMax : taken + count;
    const std::size_t charge = count > kMax / weight ? kMax : count * weight;
    units_ = charge > kMax - units_ ? kMax : units_ + charge;
    if (units_ > cap_) throw XPathWorkExceeded{};
    if (cpuLimit_ != 0 && units_ >= nextCpuCheck_) {
        nextCpuCheck_ = units_ > kMax - kCpuCheckUnits ? kMax : units_ + kCpuCheckUnits;
        if (platform::ThreadCpuNanoseconds() > cpuLimit_) {
            cpuExceeded_ = true;
            throw XPathWorkExceeded{};
        }
    }
}

void XPathWork::LimitCpu(std::uint64_t threadCpuNanoseconds) {
    cpuLimit_ = threadCpuNanoseconds;
    nextCpuCheck_ = units_;
}

}  // namespace capsdb
