/*
 * Builds PSD packages in memory for tests and writes them out as zip files. A PsdPackageBuilder
 * keeps members as name and byte pairs in the order they were added, and WriteTo hands them to
 * ZipArchiveWriter. ArchiveBytes and Pack produce the binary members: little-endian integers,
 * length-prefixed UTF-16 text, and zlib data behind a raw-length prefix. Check members hold the
 * byte sum of the member they cover. MainPackage and ExtensionPackage assemble packages from
 * fixtures, the With* helpers return changed copies, and the Expected*Rows functions compute the
 * model-list rows that match a given package.
 */
#include "tests/support/psd_package_builder.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "capsdb/zip/zip_archive_writer.h"

namespace capsdb::test {

Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Reads the whole fixture as binary. A missing file records a non-fatal failure and returns an
// empty string, so the test goes on with an empty member.
std::string ReadFixture(std::string_view relativePath) {
    const std::filesystem::path path = std::filesystem::path(CAPSDB_FIXTURES_DIR) / relativePath;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read fixture " << path;
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sum wraps modulo 2^32. For example, the text "AB" sums to 65 + 66 = 131.
std::uint32_t ByteSum(const Bytes& bytes) {
    std::uint32_t sum = 0;
    for (std::uint8_t byte : bytes) sum += byte;
    return sum;
}

// Writes little-endian: 0x01020304 becomes 04 03 02 01, and negative values go out as their
// two's-complement bits.
ArchiveBytes& ArchiveBytes::Int32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        data_.push_back(static_cast<std::uint8_t>(bits >> shift));
    return *this;
}

// The prefix counts bytes including the two-byte terminator. For u"a4" it writes 6, then 61 00 34
// 00 00 00, with each unit low byte first.
ArchiveBytes& ArchiveBytes::Text(std::u16string_view text) {
    Int32(static_cast<std::int32_t>(2 * text.size() + 2));
    for (char16_t unit : text) {
        data_.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data_.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data_.push_back(0);
    data_.push_back(0);
    return *this;
}

ArchiveBytes& ArchiveBytes::Raw(const Bytes& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes ArchiveBytes::Packed() const { return Pack(data_); }

// The layout is a 4-byte little-endian raw length followed by the zlib stream. compressBound only
// gives an upper limit, so the buffer is cut back to the size compress2 reports. On failure it
// returns empty bytes.
Bytes Pack(const Bytes& raw) {
    uLongf compressedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(4 + compressedSize);
    const auto length = static_cast<std::uint32_t>(raw.size());
    for (int i = 0; i < 4; ++i) packed[i] = static_cast<std::uint8_t>(length >> (8 * i));
    const int result = compress2(packed.data() + 4, &compressedSize, raw.data(),
                                 static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
    if (result != Z_OK) {
        ADD_FAILURE() << "zlib compress2 failed: " << result;
        return {};
    }
    packed.resize(4 + compressedSize);
    return packed;
}

// The count is taken apart from the rows, so the header may state a number other than the rows
// written. Each row is four texts followed by the checksum, in this order.
ArchiveBytes ModelListBytes(std::uint32_t rowCount, const std::vector<ModelListEntry>& rows) {
    ArchiveBytes bytes;
    bytes.Int32(static_cast<std::int32_t>(rowCount));
    for (const ModelListEntry& row : rows) {
        bytes.Text(row.modelId)
            .Text(row.psdMember)
            .Text(row.precompiledMember)
            .Text(row.releaseVersion)
            .Int32(row.checksum);
    }
    return bytes;
}

Bytes PackedModelList(const std::vector<ModelListEntry>& rows) {
    return ModelListBytes(static_cast<std::uint32_t>(rows.size()), rows).Packed();
}

// Layout: the item count, then for each item its name, its entry count and its entries.
ArchiveBytes SpecFilterBytes(const std::vector<SpecFilterItem>& items) {
    ArchiveBytes bytes;
    bytes.Int32(static_cast<std::int32_t>(items.size()));
    for (const auto& [name, entries] : items) {
        bytes.Text(name).Int32(static_cast<std::int32_t>(entries.size()));
        for (const std::u16string& entry : entries) bytes.Text(entry);
    }
    return bytes;
}

Bytes PackedSpecFilter(const std::vector<SpecFilterItem>& items) {
    return SpecFilterBytes(items).Packed();
}

// The key is upper-case hex without leading zeros; a sum of 131 gives "83".
std::string CheckDocument(std::uint32_t value) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(value));
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psdhash version=\"1.0\">\n  <key "
               "value=\"") +
           hex + "\"/>\n</psdhash>\n";
}

// Only the text after the last dot is replaced: "P_Series.PSD" gives "P_Series.chk", "a.b.psd"
// gives "a.b.chk", and a name with no dot simply gets ".chk" added.
std::u16string CheckMemberName(std::u16string_view psdMember) {
    const std::size_t dot = psdMember.rfind(u'.');
    std::u16string name(
        psdMember.substr(0, dot == std::u16string_view::npos ? psdMember.size() : dot));
    name += u".chk";
    return name;
}

// Adding a name already present replaces its bytes in place and keeps its position, so each name
// appears once. Names are compared exactly, so names differing only in case become two members.
PsdPackageBuilder& PsdPackageBuilder::Add(std::u16string name, Bytes bytes) {
    for (Member& member : members_) {
        if (member.name == name) {
            member.bytes = std::move(bytes);
            return *this;
        }
    }
    members_.push_back(Member{std::move(name), std::move(bytes)});
    return *this;
}

PsdPackageBuilder& PsdPackageBuilder::AddText(std::u16string name, std::string_view text) {
    return Add(std::move(name), TextBytes(text));
}

PsdPackageBuilder& PsdPackageBuilder::AddFixture(std::u16string name,
                                                 std::string_view fixturePath) {
    return AddText(std::move(name), ReadFixture(fixturePath));
}

// Sums the member's bytes as they are now. If the member is replaced afterwards, its check no
// longer matches until this is called again, and that call replaces the old check member through
// Add.
PsdPackageBuilder& PsdPackageBuilder::AddCheckFor(std::u16string_view member) {
    const Bytes* bytes = Find(member);
    if (bytes == nullptr) {
        ADD_FAILURE() << "no member to check";
        return *this;
    }
    return AddText(CheckMemberName(member), CheckDocument(ByteSum(*bytes)));
}

// Removes every member of that name; an absent name leaves the package unchanged.
PsdPackageBuilder& PsdPackageBuilder::Remove(std::u16string_view name) {
    std::erase_if(members_, [&](const Member& member) { return member.name == name; });
    return *this;
}

// The pointer refers into members_ and may be invalidated by a later Add of a new name, which can
// reallocate, or by Remove.
const Bytes* PsdPackageBuilder::Find(std::u16string_view name) const {
    for (const Member& member : members_) {
        if (member.name == name) return &member.bytes;
    }
    return nullptr;
}

// Members are written in the order they were added, all with one fixed time so the entries never
// depend on the clock. Writing stops at the first refused member.
bool PsdPackageBuilder::WriteTo(const std::filesystem::path& path) const {
    auto writer = ZipArchiveWriter::Create(path.u16string());
    if (!writer) {
        ADD_FAILURE() << "cannot create package " << path;
        return false;
    }
    const ZipEntryTime time{2024, 5, 17, 9, 30, 12};
    for (const Member& member : members_) {
        if (!writer->AddEntry(member.name, member.bytes, time)) {
            ADD_FAILURE() << "package writer refused a member of " << path;
            return false;
        }
    }
    if (!writer->Close()) {
        ADD_FAILURE() << "cannot finish package " << path;
        return false;
    }
    return true;
}

void AppendRawMember(const std::filesystem::path& path, const std::string& name,
                     const Bytes& stream, std::uint32_t crc, std::uint64_t declaredSize) {
    // The stream is stored raw (the final argument 1), so the bytes are taken as already deflated.
    // The CRC and uncompressed size written in the headers are the caller's values, not computed
    // from the data.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_ADDINZIP);
    ASSERT_NE(zip, nullptr);
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip2(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, Z_BEST_COMPRESSION, 1),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, stream.data(), static_cast<unsigned>(stream.size())),
              ZIP_OK);
    ASSERT_EQ(zipCloseFileInZipRaw64(zip, declaredSize, crc), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Both model members get a check member; the inner data gets none.
PsdPackageBuilder MainPackage() {
    PsdPackageBuilder package;
    package.AddFixture(kMainModelsMember, "psd/main_models.xml")
        .AddCheckFor(kMainModelsMember)
        .AddFixture(kInnerDataMember, "psd/innerdata.xml")
        .AddFixture(kExtCapsDataMember, "psd/extcapsdata.xml")
        .AddCheckFor(kExtCapsDataMember);
    return package;
}

PsdPackageBuilder ExtensionPackage() {
    PsdPackageBuilder package;
    package.AddFixture(kExtensionModelsMember, "psd/extension_models.xml")
        .AddCheckFor(kExtensionModelsMember);
    return package;
}

namespace {

std::uint32_t MemberSum(const PsdPackageBuilder& package, std::u16string_view name) {
    const Bytes* bytes = package.Find(name);
    return bytes == nullptr ? 0 : ByteSum(*bytes);
}

ModelListEntry Row(std::u16string id, std::u16string member, std::u16string version,
                   std::uint32_t sum) {
    return ModelListEntry{std::move(id), std::move(member), u"", std::move(version),
                          static_cast<std::int32_t>(sum)};
}

}  // namespace

// Every model row carries the models member's byte sum plus the ext caps data's sum, both wrapping
// at 32 bits, then cast to int32. An inner-data row, with its own sum and version "1.0", is added
// only when that member exists and is not empty.
std::vector<ModelListEntry> ExpectedMainRows(const PsdPackageBuilder& main) {
    const std::uint32_t sum =
        MemberSum(main, kMainModelsMember) + MemberSum(main, kExtCapsDataMember);
    std::vector<ModelListEntry> rows = {
        Row(u"Sample P10N", kMainModelsMember, u"2.3", sum),
        Row(u"Sample P10DN", kMainModelsMember, u"2.3", sum),
        Row(u"Sample P10", kMainModelsMember, u"2.3", sum),
        Row(u"Sample P20", kMainModelsMember, u"2.3", sum),
    };
    if (const Bytes* inner = main.Find(kInnerDataMember); inner != nullptr && !inner->empty()) {
        rows.push_back(Row(kInnerDataMember, kInnerDataMember, u"1.0", ByteSum(*inner)));
    }
    return rows;
}

std::vector<ModelListEntry> ExpectedExtensionRows(const PsdPackageBuilder& extension,
                                                  const PsdPackageBuilder& main) {
    // The ext caps data sum comes from the main package, so changing the main package's ext caps
    // data changes these rows too.
    const std::uint32_t sum =
        MemberSum(extension, kExtensionModelsMember) + MemberSum(main, kExtCapsDataMember);
    std::vector<ModelListEntry> rows = {
        Row(u"Sample P20", kExtensionModelsMember, u"3.0", sum),
        Row(u"Sample X30S", kExtensionModelsMember, u"3.0", sum),
        Row(u"Sample X30", kExtensionModelsMember, u"3.0", sum),
    };
    if (const Bytes* inner = extension.Find(kInnerDataMember);
        inner != nullptr && !inner->empty()) {
        rows.push_back(Row(kInnerDataMember, kInnerDataMember, u"1.0", ByteSum(*inner)));
    }
    return rows;
}

// Because the package is taken by value, calls chain on a fresh copy, as in
// WithModelList(MainPackage(), rows). Through Add, this replaces any model list the package
// already had.
PsdPackageBuilder WithModelList(PsdPackageBuilder package,
                                const std::vector<ModelListEntry>& rows) {
    package.Add(kModelListMember, PackedModelList(rows));
    return package;
}

PsdPackageBuilder WithEmptyModelList(PsdPackageBuilder package) {
    package.Add(kModelListMember, ModelListBytes(0, {}).Packed());
    return package;
}

PsdPackageBuilder WithDamagedModelList(PsdPackageBuilder package) {
    // A plausible length followed by bytes that are no zlib stream.
    package.Add(kModelListMember,
                Bytes{0x40, 0x00, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11});
    return package;
}

PsdPackageBuilder WithSpecFilter(PsdPackageBuilder package,
                                 const std::vector<SpecFilterItem>& items) {
    package.Add(kSpecFilterMember, PackedSpecFilter(items));
    return package;
}

PsdPackageBuilder WithDamagedSpecFilter(PsdPackageBuilder package) {
    // A valid stream cut short: the raw length promises more than it holds.
    Bytes packed = PackedSpecFilter({{u"paper_size", {u"a4"}}});
    // Cutting three bytes removes part of the zlib stream's trailing checksum while the length
    // prefix stays intact.
    packed.resize(packed.size() - 3);
    package.Add(kSpecFilterMember, std::move(packed));
    return package;
}

PsdPackageBuilder WithoutInnerData(PsdPackageBuilder package) {
    package.Remove(kInnerDataMember);
    return package;
}

PsdPackageBuilder WithDeviceModels(PsdPackageBuilder package) {
    package.AddFixture(kDeviceModelsMember, "psd/device_models.xml")
        .AddCheckFor(kDeviceModelsMember);
    return package;
}

// Uses the same fixtures as MainPackage under mixed-case names; the check members follow
// CheckMemberName, giving "P_Series.chk" and "ExtCapsData.chk".
PsdPackageBuilder MixedCaseMainPackage() {
    PsdPackageBuilder package;
    package.AddFixture(u"P_Series.PSD", "psd/main_models.xml")
        .AddCheckFor(u"P_Series.PSD")
        .AddFixture(u"InnerData.PSD", "psd/innerdata.xml")
        .AddFixture(u"ExtCapsData.Psd", "psd/extcapsdata.xml")
        .AddCheckFor(u"ExtCapsData.Psd");
    return package;
}

ScratchFolder::ScratchFolder() {
    std::string pattern =
        (std::filesystem::path(::testing::TempDir()) / "capsdb_psd_XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place. On failure path_ stays empty, so the destructor
    // removes nothing and File returns just the bare name.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a scratch folder from " << pattern;
        return;
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;
    // The error_code overload means a failed removal is ignored rather than thrown from the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::u16string ScratchFolder::File(std::string_view name) const {
    // Returns the path as UTF-16, the form ZipArchiveWriter::Create takes.
    return (path_ / name).u16string();
}

}  // namespace capsdb::test
