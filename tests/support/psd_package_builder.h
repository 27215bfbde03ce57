#pragma once
// Test packages: a package is a list of (member name, bytes), written as a ZIP
// file with the module's own ZIP writer. Helpers build the standard members
// (model documents, inner data, extension capabilities, check members, model
// lists, spec filters) from the readable documents in tests/fixtures/psd, and
// compute byte sums and check values from the bytes as they stand, so the
// packages stay consistent when a fixture document changes.
//
// The archive forms are encoded here independently of the module's
// BinaryArchive, so that tests of the module's readers do not check the
// module against itself.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capsdb/psd/model_list.h"

namespace capsdb::test {

using Bytes = std::vector<std::uint8_t>;

Bytes TextBytes(std::string_view text);

// The contents of tests/fixtures/<relativePath>; empty, with a test failure
// recorded, when the file cannot be read.
std::string ReadFixture(std::string_view relativePath);

// The sum of the bytes (each 0 to 255), wrapping around in 32 bits.
std::uint32_t ByteSum(const Bytes& bytes);

// The archive encodings: little-endian 32-bit integers; strings as a 32-bit
// count (2 x units + 2), the UTF-16LE units and a 0x0000 terminator.
class ArchiveBytes {
public:
    ArchiveBytes& Int32(std::int32_t value);
    ArchiveBytes& Text(std::u16string_view text);
    ArchiveBytes& Raw(const Bytes& bytes);

    const Bytes& Data() const { return data_; }
    // The packed form: the 4-byte little-endian raw length, then one zlib
    // stream of the raw bytes.
    Bytes Packed() const;

private:
    Bytes data_;
};

// The packed form of any raw bytes.
Bytes Pack(const Bytes& raw);

// The raw "modelssdlist.msl" form with the given row count, which may differ
// from the number of rows given.
ArchiveBytes ModelListBytes(std::uint32_t rowCount, const std::vector<ModelListEntry>& rows);
// The packed "modelssdlist.msl" of the rows.
Bytes PackedModelList(const std::vector<ModelListEntry>& rows);

// One item of a spec filter: its name and entry names.
using SpecFilterItem = std::pair<std::u16string, std::vector<std::u16string>>;
// The raw and packed "specfilter.dat" form of the items, in the order given.
ArchiveBytes SpecFilterBytes(const std::vector<SpecFilterItem>& items);
Bytes PackedSpecFilter(const std::vector<SpecFilterItem>& items);

// A ".chk" hash document whose first key carries `value` in upper-case
// hexadecimal.
std::string CheckDocument(std::uint32_t value);

// The check member's name for a PSD member: the name up to its last "."
// (all of it without one), then ".chk".
std::u16string CheckMemberName(std::u16string_view psdMember);

class PsdPackageBuilder {
public:
    struct Member {
        std::u16string name;
        Bytes bytes;
    };

    // Adds a member, or replaces the contents of the member of that exact name.
    PsdPackageBuilder& Add(std::u16string name, Bytes bytes);
    PsdPackageBuilder& AddText(std::u16string name, std::string_view text);
    // A member holding tests/fixtures/<fixturePath>.
    PsdPackageBuilder& AddFixture(std::u16string name, std::string_view fixturePath);
    // The check member of a present member: its byte sum as the key value.
    PsdPackageBuilder& AddCheckFor(std::u16string_view member);
    PsdPackageBuilder& Remove(std::u16string_view name);

    // The member of exactly that name, or null.
    const Bytes* Find(std::u16string_view name) const;
    const std::vector<Member>& Members() const { return members_; }

    // Writes the package (members in list order); false, with a test failure
    // recorded, when the writer refuses the file or a member.
    bool WriteTo(const std::filesystem::path& path) const;

private:
    std::vector<Member> members_;
};

// Adds to the package file at `path` a deflated member `name` whose stored
// stream, CRC and uncompressed size are written as given, whether or not
// they agree with each other (which the module's writer always makes them
// do); a test failure is recorded when the file takes no member.
void AppendRawMember(const std::filesystem::path& path, const std::string& name,
                     const Bytes& stream, std::uint32_t crc, std::uint64_t declaredSize);

// ---- The standard packages ----------------------------------------------------
//
// Main package (no model list, so a store scans it):
//   "p_series.psd"      main_models.xml: "Sample P10" with the clones
//                       "Sample P10N" and "Sample P10DN", "Sample P20";
//                       release version "2.3"
//   "p_series.chk"      its check member
//   "innerdata.psd"     innerdata.xml
//   "extcapsdata.psd"   extcapsdata.xml
//   "extcapsdata.chk"   its check member
// Extension package (scanned):
//   "x_series.psd"      extension_models.xml: "Sample P20" (also in the main
//                       package) and "Sample X30" with the clone
//                       "Sample X30S"; release version "3.0"
//   "x_series.chk"      its check member
inline constexpr char16_t kMainModelsMember[] = u"p_series.psd";
inline constexpr char16_t kExtensionModelsMember[] = u"x_series.psd";

PsdPackageBuilder MainPackage();
PsdPackageBuilder ExtensionPackage();

// The rows that a scan of the standard packages gives, in scan order, with
// checksums computed from the builders' bytes: the model rows (clone rows
// before their model's row), then, when the package has a non-empty
// "innerdata.psd", the inner-data row. `extCapsSum` is the byte sum of the
// main package's "extcapsdata.psd" (0 without one).
std::vector<ModelListEntry> ExpectedMainRows(const PsdPackageBuilder& main);
std::vector<ModelListEntry> ExpectedExtensionRows(const PsdPackageBuilder& extension,
                                                  const PsdPackageBuilder& main);

// Variants of the main package.
// With a "modelssdlist.msl" holding `rows`.
PsdPackageBuilder WithModelList(PsdPackageBuilder package, const std::vector<ModelListEntry>& rows);
// With a "modelssdlist.msl" of zero rows.
PsdPackageBuilder WithEmptyModelList(PsdPackageBuilder package);
// With a "modelssdlist.msl" that does not unpack.
PsdPackageBuilder WithDamagedModelList(PsdPackageBuilder package);
// With a "specfilter.dat" holding `items`.
PsdPackageBuilder WithSpecFilter(PsdPackageBuilder package,
                                 const std::vector<SpecFilterItem>& items);
// With a "specfilter.dat" that does not unpack.
PsdPackageBuilder WithDamagedSpecFilter(PsdPackageBuilder package);
// Without "innerdata.psd".
PsdPackageBuilder WithoutInnerData(PsdPackageBuilder package);
// With "device_series.psd" (device_models.xml: "Device Alpha", "Device Beta"
// and "Generic Model", the models a device update switches between) and its
// check member.
inline constexpr char16_t kDeviceModelsMember[] = u"device_series.psd";
PsdPackageBuilder WithDeviceModels(PsdPackageBuilder package);
// The main package with its members stored under mixed-case names
// ("P_Series.PSD", "InnerData.PSD", "ExtCapsData.Psd", ...).
PsdPackageBuilder MixedCaseMainPackage();

// A folder under the test temporary folder, removed with its contents when
// the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Path() / name, as the UTF-16 text the module takes.
    std::u16string File(std::string_view name) const;

private:
    std::filesystem::path path_;
};

}  // namespace capsdb::test
