#pragma once
// The large synthetic model that the benchmarks share: about 300 items,
// 3,000 entries and 2,250 rules, with data info, data values, device codes,
// option attributes and inner data that completes a third of the items.
#include <string>

#include "tests/support/psd_package_builder.h"

namespace capsdb::bench {

inline constexpr char16_t kLargeModelId[] = u"Bench 9000";
inline constexpr char16_t kLargeModelMember[] = u"bench.psd";

// The model document (one model, kLargeModelId) and the inner data.
std::string LargeModelDocument();
std::string LargeInnerDocument();

// A main package with the model document, its check member and the inner
// data; without a model list, so that a store opened on it scans it.
test::PsdPackageBuilder LargePackage();

// A bigger installed main package of about 6 MB: a model document of 3,800
// pick-one items (a data info, two rules and eight entries with a data value
// each; about 4 MB), inner data that completes four items in five (about
// 2 MB), one plug-in patch, the check member and a model list.
inline constexpr char16_t kBigModelId[] = u"Bench 6000";
inline constexpr char16_t kBigModelMember[] = u"bench6000.psd";
inline constexpr int kBigModelItems = 3800;
test::PsdPackageBuilder BigPackage();

}  // namespace capsdb::bench

namespace capsdb::bench {

// A main package of real size: `models` copies of the large model, each
// under its own id (RealSizeModelId) in a member of its own ("real<n>.psd")
// with its check member, beside the large inner data; with a model list
// when `listed`, else scanned when opened.
std::u16string RealSizeModelId(int index);
std::u16string RealSizeModelMember(int index);
test::PsdPackageBuilder RealSizePackage(int models, bool listed);

// The member that inflates most per stored byte within the ceilings: one
// model of empty elements up to the XML input ceiling (16 MiB), deflating
// to some 16 KB. It passes the text ceiling, so it never loads.
std::string InflationBomb();

// `size` bytes that do not compress: the same pseudo-random sequence on
// every call.
test::Bytes RandomBytes(std::size_t size);

}  // namespace capsdb::bench
