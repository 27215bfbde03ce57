// Package maintenance (UpdateSsdPackage, the worker of CDB_UpdateSSD and
// CDB_UpdateExtPSZ) of a main package whose one model document holds many
// models, at 1, 10 and 100 times a realistic number of models: the export
// parses the member and the inner data once and builds each model from them,
// so the time per model stays flat as the member grows. Beside it, the floor:
// libxml2's bare parse of the same member, and the build of one model alone
// (PsdStore::ParseModel) times the number of models.
//
// Each runs with and without the extension capabilities of the standard
// package, whose replace rules are applied to each model by name: a rule's
// destination is answered from indexes of the member (its models by id, a
// model's children by name), made again for each model, so that with rules
// the selection work grows with the square of the models at one unit a
// model, and a member of hundreds of models is still written ("written" 1).
//
// The walking rows time the largest packages whose every model applies
// patches or replace rules that test each item of it, beside their plain
// twins (the same members without the patches or rules): 160 members with
// a plug-in of 4 patches of 150 merges of the form
// //item[string(@name)='x'], and 2 members with 1,000 replace rules of the
// form item[contains(@name,'x')]. The CPU column is the call's.
//
// The shapes rows run once each, for /usr/bin/time: 4,096 empty models in one
// member of about 90 KB, and 64 models in a member of 4 MiB. Each call is
// decided (exported, or refused by the call's budget) within its budget.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/bench_module.h"
#include "bench/large_psd.h"
#include "bench/process_usage.h"
#include "capsdb/api/caps_db_object.h"
#include "capsdb/api/exported_functions.h"
#include "capsdb/api/package_maintenance.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/precompiled_export.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/parsed_member_share.h"
#include "capsdb/psd/psd_assembly.h"
#include "capsdb/psd/psd_store.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/common/text_conversions.h"
#include "tests/support/patched_model_package.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

constexpr char16_t kMember[] = u"many.psd";
constexpr int kRealisticModels = 8;

using bench::MinorFaults;
using bench::SystemMs;

// `models` models of `items` items each, every item with a few entries and
// one rule; `padding` bytes of comment in each model. The models' ids are
// "Model <first>" onwards.
std::string ManyModels(int models, int items, std::size_t padding = 0, int first = 0) {
    std::string xml = "<?xml version='1.0' encoding='UTF-8'?><psd version='1.0'>";
    const std::string pad = padding == 0 ? "" : "<!--" + std::string(padding, 'x') + "-->";
    for (int m = first; m < first + models; ++m) {
        xml += "<model id='Model " + std::to_string(m) + "'>" + pad;
        for (int i = 0; i < items; ++i) {
            const std::string name = "feature" + std::to_string(i);
            xml += "<item name='" + name + "' category='feature' type='pickone' default='a'>";
            xml += "<pickone name='a'/><pickone name='b'/><pickone name='c'>";
            xml += "<constraint><condition expression='" + name + " == a'/></constraint>";
            xml += "</pickone></item>";
        }
        xml += "</model>";
    }
    return xml + "</psd>";
}

// The standard main package (inner data, extension capabilities) with the
// member; without the extension capabilities when `replaceRules` is unset.
class MaintainedPackage {
public:
    // With `listed` model ids, the package holds a model list of the inner
    // data's row and a row for each of them in the member (a list keeps
    // 4,096 rows: a scan of more models would leave out the inner data).
    MaintainedPackage(const std::string& member, bool replaceRules,
                      const std::vector<std::u16string>& listed = {}) {
        test::PsdPackageBuilder builder = test::MainPackage();
        if (!replaceRules) {
            builder.Remove(kExtCapsDataMember);
            builder.Remove(u"extcapsdata.chk");
        }
        builder.AddText(kMember, member);
        builder.AddCheckFor(kMember);
        if (!listed.empty()) {
            std::vector<ModelListEntry> rows = {
                {kInnerDataMember, kInnerDataMember, u"", u"1.0", 0}};
            for (const std::u16string& id : listed) rows.push_back({id, kMember, u"", u"1.0", 0});
            builder = test::WithModelList(std::move(builder), rows);
        }
        builder.WriteTo(folder_.Path() / "capsdb.psz");
    }
    std::u16string Path() const { return folder_.File("capsdb.psz"); }
    std::u16string Out() const { return folder_.File("out.psz"); }

private:
    test::ScratchFolder folder_;
};

int Maintain(const MaintainedPackage& package) {
    const std::u16string path = package.Path();
    const std::u16string out = package.Out();
    return UpdateSsdPackage(path.c_str(), nullptr, out.c_str(), false);
}

void BM_MaintainManyModels(benchmark::State& state) {
    const int models = kRealisticModels * static_cast<int>(state.range(0));
    const MaintainedPackage package(ManyModels(models, 20), state.range(1) != 0);
    int written = 0;
    std::size_t selection = 0;
    for (auto _ : state) {
        // The call's own budget (a creation's plus the share that the
        // members it parses earn), installed here to read what its
        // selections took.
        const CreationBudget::Allowance allowance = CreationBudget::DefaultAllowance();
        CreationBudget budget(allowance);
        const CreationBudgetScope scope(budget);
        const ParsedMemberShare earned(budget);
        written = Maintain(package);
        selection = allowance.selection +
                    CreationBudget::PackageShare(earned.Granted()).selection -
                    budget.Left(CreationBudget::Kind::Selection);
    }
    state.counters["models"] = models;
    state.counters["written"] = written;
    state.counters["selection"] = static_cast<double>(selection);
    state.counters["per_model"] = benchmark::Counter(
        static_cast<double>(models), benchmark::Counter::kIsIterationInvariantRate |
                                         benchmark::Counter::kInvert);
}

// libxml2's bare parse of the member.
void BM_MaintainParseFloor(benchmark::State& state) {
    const std::string text = ManyModels(kRealisticModels * static_cast<int>(state.range(0)), 20);
    for (auto _ : state) {
        auto document = XmlDocument::CreateFromMemory(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          text.size()));
        benchmark::DoNotOptimize(document.get());
    }
}

// One model built alone, from its own parse of the member and the inner
// data, as a creation builds it: the export's cost per model, were each
// model built alone, is this times the number of models.
void BM_MaintainOneModelAlone(benchmark::State& state) {
    const int models = kRealisticModels * static_cast<int>(state.range(0));
    const MaintainedPackage package(ManyModels(models, 20), state.range(1) != 0);
    HostServices services{u"bench"};
    auto store = PsdStore::Create(&services, HostStorage(), package.Path(), u"");
    for (auto _ : state) {
        ModelIdentity identity;
        std::int32_t checksum = 0;
        auto model = store->ParseModel(u"Model 0", identity, checksum);
        benchmark::DoNotOptimize(model.get());
    }
    state.counters["models"] = models;
}

// Writes `builder`, beside a member of `padding` random bytes that no step
// parses (none for 0), and times the maintenance of it: "written" is the
// call's answer, "package_MB" the package file's size.
void TimeMaintenance(benchmark::State& state, test::PsdPackageBuilder builder,
                     std::size_t padding = 0, const std::u16string& padName = u"padding.bin") {
    if (padding != 0) builder.Add(padName, bench::RandomBytes(padding));
    test::ScratchFolder folder;
    if (!builder.WriteTo(folder.Path() / "capsdb.psz")) {
        state.SkipWithError("no package");
        return;
    }
    builder = test::PsdPackageBuilder();  // its memory is not the call's
    const std::u16string path = folder.File("capsdb.psz");
    const std::u16string out = folder.File("out.psz");
    double peak = 0;
    for (auto _ : state) {
        bench::ResetPeak();
        const double resident = bench::StatusMB("VmRSS");
        state.counters["written"] = UpdateSsdPackage(path.c_str(), nullptr, out.c_str(), false);
        peak = bench::PeakBeyondMB(resident);
    }
    state.counters["peak_MB"] = peak;
    state.counters["package_MB"] =
        static_cast<double>(std::filesystem::file_size(folder.Path() / "capsdb.psz")) / 1e6;
}

// Members that each hold several large models: 8 members of 5 models of
// 1,000 items (about 1.3 MB of text each), with the standard package's
// replace rules. Each member is parsed once and its models are built from
// it in turn, so the time is that of 40 models built from parsed documents.
void BM_MaintainMultiModelMembers(benchmark::State& state) {
    const int members = 8;
    const int modelsPerMember = 5;
    test::PsdPackageBuilder builder = test::MainPackage();
    for (int m = 0; m < members; ++m) {
        std::u16string name = u"multi";
        for (char digit : std::to_string(m)) name += static_cast<char16_t>(digit);
        name += u".psd";
        builder.AddText(name, ManyModels(modelsPerMember, static_cast<int>(state.range(0)), 0,
                                         m * modelsPerMember));
        builder.AddCheckFor(name);
    }
    TimeMaintenance(state, std::move(builder));
    state.counters["models"] = members * modelsPerMember;
}

// ---- Members of several large models -----------------------------------------
//
// 40 models of 1,000 items (12,000 entries and 6,000 rules each), five model
// elements a member: 8 members of about 7 MB in UTF-16 (3.5 MB of text
// each), beside an inner data of about 0.3 MB. The export reads each member once,
// into a buffer kept from member to member, and copies it as stored: the
// row prints the minor page faults of one call ("faults") beside its time.
// The floor: each member inflated once and parsed bare by libxml2, with
// its faults.

constexpr int kLargeMembers = 8;
constexpr int kLargeModelsPerMember = 5;
constexpr int kLargeItems = 1000;

std::string LargeModelsMember(int first) {
    std::string xml = "<?xml version='1.0' encoding='UTF-16'?>\n<psd version='1.2'>\n";
    for (int m = first; m < first + kLargeModelsPerMember; ++m) {
        xml += "<model id='Large " + std::to_string(m) + "'>\n";
        for (int i = 0; i < kLargeItems; ++i) {
            const std::string name = "item" + std::to_string(i);
            xml += "<item name='" + name + "' category='feature' type='pickone' default='e0'>";
            for (int r = 0; r < 4; ++r) {
                xml += "<constraint fixvalue='e0'><condition expression='item" +
                       std::to_string((i + r + 1) % kLargeItems) + " == e" + std::to_string(r) +
                       "'/></constraint>";
            }
            for (int e = 0; e < 12; ++e) {
                xml += "<pickone name='e" + std::to_string(e) + "'";
                if (e % 6 == 1) {
                    xml += "><constraint><condition expression='item" +
                           std::to_string((i + e) % kLargeItems) + " == e1'/></constraint>" +
                           "</pickone>";
                } else {
                    xml += "/>";
                }
            }
            xml += "</item>\n";
        }
        xml += "</model>\n";
    }
    return xml + "</psd>\n";
}

// ASCII text in UTF-16 (little-endian, with a byte-order mark).
test::Bytes Utf16(const std::string& ascii) {
    test::Bytes bytes = {0xFF, 0xFE};
    bytes.reserve(2 + 2 * ascii.size());
    for (char c : ascii) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

std::string LargeMembersInnerData() {
    std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n<innerpsd version='1.0'>\n";
    for (int i = 0; i < kLargeItems; i += 4) {
        xml += "<item name='item" + std::to_string(i) +
               "' priority='5'><datainfo id='2' offset='0' type='char' size='1'/>";
        for (int e = 0; e < 12; ++e)
            xml += "<pickone name='e" + std::to_string(e) + "'><datavalue id='2' value='" +
                   std::to_string(e) + "'/></pickone>";
        xml += "</item>\n";
    }
    return xml + "</innerpsd>\n";
}

std::u16string LargeMemberName(int member) {
    std::u16string name = u"large";
    for (char digit : std::to_string(member)) name += static_cast<char16_t>(digit);
    return name + u".psd";
}

test::PsdPackageBuilder LargeMembersPackage() {
    test::PsdPackageBuilder builder = test::MainPackage();
    builder.AddText(kInnerDataMember, LargeMembersInnerData());
    for (int m = 0; m < kLargeMembers; ++m) {
        builder.Add(LargeMemberName(m), Utf16(LargeModelsMember(m * kLargeModelsPerMember)));
        builder.AddCheckFor(LargeMemberName(m));
    }
    return builder;
}

void BM_MaintainLargeModelMembers(benchmark::State& state) {
    test::ScratchFolder folder;
    if (!LargeMembersPackage().WriteTo(folder.Path() / "capsdb.psz")) {
        state.SkipWithError("no package");
        return;
    }
    const std::u16string path = folder.File("capsdb.psz");
    const std::u16string out = folder.File("out.psz");
    long faults = 0;
    double systemMs = 0;
    int written = 0;
    for (auto _ : state) {
        const long before = MinorFaults();
        const double systemBefore = SystemMs();
        written = UpdateSsdPackage(path.c_str(), nullptr, out.c_str(), false);
        faults = MinorFaults() - before;
        systemMs = SystemMs() - systemBefore;
    }
    state.counters["written"] = written;
    state.counters["faults"] = static_cast<double>(faults);
    state.counters["sys_ms"] = systemMs;
    state.counters["package_MB"] =
        static_cast<double>(std::filesystem::file_size(folder.Path() / "capsdb.psz")) / 1e6;
}

void BM_MaintainLargeModelMembersFloor(benchmark::State& state) {
    test::ScratchFolder folder;
    if (!LargeMembersPackage().WriteTo(folder.Path() / "capsdb.psz")) {
        state.SkipWithError("no package");
        return;
    }
    const std::unique_ptr<ZipArchiveReader> reader =
        ZipArchiveReader::Create(folder.File("capsdb.psz"));
    long faults = 0;
    for (auto _ : state) {
        const long before = MinorFaults();
        for (int m = 0; m < kLargeMembers; ++m) {
            const std::vector<std::uint8_t>* bytes = reader->ReadEntryBuffered(LargeMemberName(m));
            if (bytes == nullptr) continue;
            auto document = XmlDocument::CreateFromMemory(std::span<const std::uint8_t>(*bytes));
            benchmark::DoNotOptimize(document.get());
        }
        faults = MinorFaults() - before;
    }
    state.counters["faults"] = static_cast<double>(faults);
}

// ---- Shapes, one run each ---------------------------------------------------

void Shape(benchmark::State& state, const std::string& member,
           const std::vector<std::u16string>& listed = {}) {
    const MaintainedPackage package(member, state.range(0) != 0, listed);
    for (auto _ : state) state.counters["written"] = Maintain(package);
    state.counters["bytes"] = static_cast<double>(member.size());
}

void BM_MaintainShapeEmptyModels(benchmark::State& state) {
    std::string xml = "<psd version='1.0'>";
    for (int m = 0; m < 4096; ++m) xml += "<model id='M" + std::to_string(m) + "'/>";
    // All but the last, beside the inner data's row.
    std::vector<std::u16string> listed;
    for (int m = 0; m + 1 < 4096; ++m) {
        std::u16string id = u"M";
        for (char digit : std::to_string(m)) id += static_cast<char16_t>(digit);
        listed.push_back(std::move(id));
    }
    Shape(state, xml + "</psd>", listed);
}

void BM_MaintainShapeLargeMember(benchmark::State& state) {
    // 64 models of 24 items and 60 KB of comment each: 4 MiB.
    Shape(state, ManyModels(64, 24, 60 * 1024));
}

// A plug-in patch of 250,000 filler elements, which would raise the
// document's own growth allowance to some 2 million nodes, and one merge of
// an item of K entries into every item of a model of 2,000 items, which
// would add 2,000 x K entries; beside it a member of random bytes, which no
// step parses, of `padding` KiB. The document's growth stays within a
// creation's: the patch is refused whole and the models are written
// without it, whatever the padding.
void BM_MaintainShapeGrowth(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    std::string patch = "<pluginpsd version='1.0'><filler>";
    for (int i = 0; i < 250000; ++i) patch += "<f/>";
    patch += "</filler><merge txpath='/psd/model/item'><item>";
    for (int i = 0; i < entries; ++i) patch += "<pickone name='e" + std::to_string(i) + "'/>";
    patch += "</item></merge></pluginpsd>";
    test::PsdPackageBuilder builder = test::MainPackage();
    builder.Remove(kExtCapsDataMember).Remove(u"extcapsdata.chk");
    builder.AddText(kMember, ManyModels(1, 2000)).AddCheckFor(kMember);
    builder.AddText(u"plugin/filler/patch.psd", patch);
    TimeMaintenance(state, std::move(builder), static_cast<std::size_t>(state.range(1)) * 1024);
}

// 40 small models with one replace rule that walks the member for every
// node it tries (`//*[following::*[@name='zzz']]`), beside a member of
// random bytes of `padding` MiB that no step parses, or named as a model
// document ("zpad.psd"), which the scan tries and which does not parse: the
// call is decided as without the padding, in about the same time.
void BM_MaintainShapePaddedRule(benchmark::State& state) {
    test::PsdPackageBuilder builder = test::MainPackage();
    builder.AddText(kExtCapsDataMember,
                    "<extcapspsd version='1.0'><replace "
                    "txpath=\"//*[following::*[@name='zzz']]\">"
                    "<item name='x'/></replace></extcapspsd>");
    builder.AddCheckFor(kExtCapsDataMember);
    builder.AddText(kMember, ManyModels(40, 20)).AddCheckFor(kMember);
    TimeMaintenance(state, std::move(builder), static_cast<std::size_t>(state.range(0)) << 20,
                    state.range(1) != 0 ? u"zpad.psd" : u"padding.bin");
}

// 40 small models with one replace rule whose path is `bytes` long (a
// predicate's literal; 0: a short path, the control): a path past the
// ceiling is refused without its text decoded, once for the call, whatever
// the models it is tried on.
void BM_MaintainShapeLongRule(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    std::string txpath = "/psd/model/item[@name='";
    txpath += std::string(bytes, 'a');
    txpath += "']";
    test::PsdPackageBuilder builder = test::MainPackage();
    builder.AddText(kExtCapsDataMember, "<extcapspsd version='1.0'><replace txpath=\"" + txpath +
                                            "\"><item name='x'/></replace></extcapspsd>");
    builder.AddCheckFor(kExtCapsDataMember);
    builder.AddText(kMember, ManyModels(40, 20)).AddCheckFor(kMember);
    TimeMaintenance(state, std::move(builder), 0);
}

// ---- Real-size packages ------------------------------------------------------
//
// Main packages of 10, 40 and 160 real-size models (bench::RealSizePackage:
// the large model, each copy in a member of its own with its check member,
// beside the large inner data, and a model list): the call's budget grows
// with the package, so every package is exported, and the time per model
// stays flat. "same" is the share of models whose compiled member equals
// the model built alone in a store of its own (checked once, after the
// timed runs). The floor: libxml2's bare parse of one model document, once
// per model.

class RealSizeFolder {
public:
    RealSizeFolder(int models, bool listed) {
        ok_ = bench::RealSizePackage(models, listed).WriteTo(folder_.Path() / "capsdb.psz");
    }
    bool Ok() const { return ok_; }
    std::u16string Path() const { return folder_.File("capsdb.psz"); }
    std::u16string Out() const { return folder_.File("out.psz"); }

private:
    test::ScratchFolder folder_;
    bool ok_ = false;
};

// The share of the first `models` real-size models whose compiled member in
// `out` equals the model built alone from `package`.
double SameAsAlone(const std::u16string& package, const std::u16string& out, int models) {
    auto compiled = ZipArchiveReader::Create(out);
    if (!compiled) return 0;
    HostServices services{std::u16string(kNoHostLoginName)};
    int same = 0;
    for (int m = 0; m < models; ++m) {
        auto store = PsdStore::Create(&services, HostStorage(), package, u"");
        if (!store) return 0;
        const std::u16string id = bench::RealSizeModelId(m);
        ModelIdentity identity;
        std::int32_t checksum = 0;
        auto model = store->ParseModel(id, identity, checksum);
        BinaryArchive archive;
        std::vector<std::uint8_t> written;
        if (model && WriteSerializedModel(*store, id, *model, identity, &archive) &&
            compiled->ReadEntry(PrecompiledMemberName(bench::RealSizeModelMember(m), 0), written) &&
            written == archive.GetPacked())
            ++same;
    }
    return static_cast<double>(same) / models;
}

void BM_MaintainRealSize(benchmark::State& state) {
    const int models = static_cast<int>(state.range(0));
    const RealSizeFolder package(models, true);
    if (!package.Ok()) {
        state.SkipWithError("no package");
        return;
    }
    const std::u16string path = package.Path();
    const std::u16string out = package.Out();
    int written = 0;
    for (auto _ : state) written = UpdateSsdPackage(path.c_str(), nullptr, out.c_str(), false);
    state.counters["models"] = models;
    state.counters["written"] = written;
    state.counters["per_model"] = benchmark::Counter(
        static_cast<double>(models), benchmark::Counter::kIsIterationInvariantRate |
                                         benchmark::Counter::kInvert);
    state.counters["same"] = written == 1 ? SameAsAlone(path, out, models) : 0;
}

void BM_MaintainRealSizeParseFloor(benchmark::State& state) {
    const int models = static_cast<int>(state.range(0));
    const std::string text = bench::LargeModelDocument();
    for (auto _ : state) {
        for (int m = 0; m < models; ++m) {
            auto document = XmlDocument::CreateFromMemory(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            benchmark::DoNotOptimize(document.get());
        }
    }
    state.counters["per_model"] = benchmark::Counter(
        static_cast<double>(models), benchmark::Counter::kIsIterationInvariantRate |
                                         benchmark::Counter::kInvert);
}

// An object made from an unlisted main package of real-size models: the
// creation scans the package from an allowance sized by it, apart from its
// own budget. One run: later creations would take the rows kept.
void BM_ObjectFromUnlistedRealSize(benchmark::State& state) {
    const int models = static_cast<int>(state.range(0));
    bench::BenchModule module(bench::RealSizePackage(models, false));
    if (!module.Ok()) {
        state.SkipWithError("no package");
        return;
    }
    bool made = false;
    long faults = 0;
    double systemMs = 0;
    for (auto _ : state) {
        const long faultsBefore = MinorFaults();
        const double systemBefore = SystemMs();
        CapsDBObject* object = module.Create(bench::RealSizeModelId(models - 1));
        made = object != nullptr && object->GetModel() != nullptr;
        exported::ReleaseObject(object);
        faults = MinorFaults() - faultsBefore;
        systemMs = SystemMs() - systemBefore;
    }
    state.counters["models"] = models;
    state.counters["object"] = made;
    state.counters["faults"] = static_cast<double>(faults);
    state.counters["sys_ms"] = systemMs;
}

// The extension package written from a raw package of real-size models
// (no list: the export scans it), then an object of its last model. One run.
void BM_ExtensionFromRawRealSize(benchmark::State& state) {
    const int models = static_cast<int>(state.range(0));
    bench::BenchModule module(bench::LargePackage());
    std::filesystem::create_directories(
        std::filesystem::path(ExtensionPackagePath(u"Fake Driver")).parent_path());
    test::ScratchFolder folder;
    test::PsdPackageBuilder raw = bench::RealSizePackage(models, false);
    raw.Remove(kInnerDataMember);
    if (!module.Ok() || !raw.WriteTo(folder.Path() / "extraw.psz")) {
        state.SkipWithError("no package");
        return;
    }
    const std::u16string rawPath = folder.File("extraw.psz");
    int written = 0;
    for (auto _ : state) written = UpdateExtensionPackage(rawPath.c_str(), u"Fake Driver");
    CapsDBObject* object = module.Create(bench::RealSizeModelId(models - 1));
    state.counters["models"] = models;
    state.counters["written"] = written;
    state.counters["object"] = object != nullptr && object->GetModel() != nullptr;
    exported::ReleaseObject(object);
}

// Small models beside a large inner data, which every model reads: 32
// models of 21 items beside 40,000 inner elements (about 0.95 MB), and 128
// beside 10,000. The inner data is indexed once for the export.
void BM_MaintainBesideLargeInnerData(benchmark::State& state) {
    const int models = static_cast<int>(state.range(0));
    const int elements = static_cast<int>(state.range(1));
    std::string inner = "<innerpsd version='1.0'>";
    for (int i = 0; i < elements; ++i) inner += "<item name='in" + std::to_string(i) + "'/>";
    inner += "</innerpsd>";
    test::PsdPackageBuilder builder = test::MainPackage();
    builder.Remove(kExtCapsDataMember).Remove(u"extcapsdata.chk");
    builder.AddText(kInnerDataMember, inner).AddText(kMember, ManyModels(models, 21));
    builder.AddCheckFor(kMember);
    TimeMaintenance(state, std::move(builder));
    state.counters["inner_MB"] = static_cast<double>(inner.size()) / 1e6;
}

// ---- Walking patches and rules -----------------------------------------------

// range(0): members of 300 items; range(1): 1 for the plug-in of 4 patches
// of 150 merges //item[string(@name)='x'] (each item of a member merged
// into twice), 0 for the plain twin.
void BM_MaintainWalkingPatches(benchmark::State& state) {
    constexpr int kItems = 300;
    test::PsdPackageBuilder package =
        test::ManyModelsPackage(static_cast<int>(state.range(0)), kItems);
    if (state.range(1) != 0) test::AddWalkingPlugin(package, kItems);
    TimeMaintenance(state, std::move(package));
    state.counters["models"] = static_cast<double>(3 * state.range(0));
}

// range(0): replace rules /psd/model/item[contains(@name,'x')], each
// replacing an item of a distinct name (0: the plain twin), over 2 members
// of 1,500 items.
void BM_MaintainContainsRules(benchmark::State& state) {
    constexpr int kItems = 1500;
    const int rules = static_cast<int>(state.range(0));
    test::PsdPackageBuilder package = test::ManyModelsPackage(2, kItems);
    if (rules != 0) {
        // From the tenth of the items on, no name contains another.
        const int low = kItems / 10;
        std::string text = "<extcapspsd version=\"1.0\">\n";
        for (int r = 0; r < rules; ++r) {
            const std::string item = test::PatchedItemName(low + r * 7 % (kItems - low));
            text += "<replace txpath=\"/psd/model/item[contains(@name,'" + item +
                    "')]\"><item name=\"" + item +
                    "\" category=\"feature\" type=\"pickone\" default=\"r\"><pickone "
                    "name=\"r\"/><pickone name=\"s\"/></item></replace>\n";
        }
        package.AddText(kExtCapsDataMember, text + "</extcapspsd>\n")
            .AddCheckFor(kExtCapsDataMember);
    }
    TimeMaintenance(state, std::move(package));
    state.counters["rules"] = rules;
}

BENCHMARK(BM_MaintainRealSize)
    ->ArgName("models")
    ->Arg(10)
    ->Arg(40)
    ->Arg(160)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaintainRealSizeParseFloor)
    ->ArgName("models")
    ->Arg(10)
    ->Arg(40)
    ->Arg(160)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectFromUnlistedRealSize)
    ->ArgName("models")
    ->Arg(160)
    ->Arg(300)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtensionFromRawRealSize)
    ->ArgName("models")
    ->Arg(80)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaintainBesideLargeInnerData)
    ->ArgNames({"models", "inner"})
    ->Args({32, 40000})
    ->Args({128, 10000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MaintainWalkingPatches)
    ->ArgNames({"members", "patched"})
    ->Args({160, 0})
    ->Args({160, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaintainContainsRules)
    ->ArgName("rules")
    ->Arg(0)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MaintainLargeModelMembers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaintainLargeModelMembersFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MaintainMultiModelMembers)
    ->ArgName("items")
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MaintainManyModels)
    ->ArgNames({"scale", "rules"})
    ->ArgsProduct({{1, 10, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaintainParseFloor)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaintainOneModelAlone)
    ->ArgNames({"scale", "rules"})
    ->ArgsProduct({{1, 10, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaintainShapeEmptyModels)
    ->ArgName("rules")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaintainShapeGrowth)
    ->ArgNames({"entries", "padding_KiB"})
    ->Args({400, 1024})
    ->Args({800, 2048})
    ->Args({1100, 3072})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaintainShapePaddedRule)
    ->ArgNames({"padding_MiB", "zpad"})
    ->Args({0, 0})
    ->Args({30, 0})
    ->Args({30, 1})
    ->Args({15, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaintainShapeLongRule)
    ->ArgName("path_bytes")
    ->Arg(0)
    ->Arg(4000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaintainShapeLargeMember)
    ->ArgName("rules")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
