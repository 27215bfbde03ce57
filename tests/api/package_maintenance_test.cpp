// Package maintenance in a driver's data folder: compiling the raw extension
// package into "extbin.psz" or removing it, writing the precompiled form of a
// package, the replacement of "extbin.psz" in one step, and updates by
// several processes at once while others read the package.
#include "capsdb/api/package_maintenance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/large_psd.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/common/file_operations.h"
#include "capsdb/common/log_settings.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/platform/module.h"
#include "capsdb/platform/named_mutex.h"
#include "capsdb/platform/system.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/precompiled_export.h"
#include "capsdb/psd/psd_assembly.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_store.h"
#include "capsdb/xml/xml_path_work.h"
#include "tests/support/module_scratch.h"
#include "tests/support/patched_model_package.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

constexpr char16_t kDriver[] = u"Test Driver";
// Models that only the standard extension package defines.
constexpr const char16_t* kExtensionModels[] = {u"Sample X30", u"Sample X30S"};

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Files in the folder whose names start with "." (copies never finished).
std::vector<std::string> HiddenFiles(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) names.push_back(name);
    }
    return names;
}

// Empty when a store over the main package and `extension` serves every
// extension model from a compiled member of the extension package;
// otherwise what is wrong.
std::string CheckCompiledExtension(const std::u16string& mainPackage, const fs::path& extension) {
    HostServices services{std::u16string(kNoHostLoginName)};
    const std::unique_ptr<PsdStore> store =
        PsdStore::Create(&services, HostStorage(), mainPackage, extension.u16string());
    if (!store) return "no store";
    if (store->ExtensionPackage() == nullptr) return "the extension package does not open";
    for (const char16_t* id : kExtensionModels) {
        const ModelListRow* row = store->FindModel(id);
        if (row == nullptr) return "no row for " + WideToUtf8(id);
        if (row->package != PsdPackage::Extension || row->entry.precompiledMember.empty())
            return "no compiled member for " + WideToUtf8(id);
        ModelIdentity identity;
        const std::unique_ptr<CapsModel> model = LoadPrecompiled(*store, id, identity);
        if (!model || model->GetItems().empty())
            return "the compiled member of " + WideToUtf8(id) + " gives no model";
    }
    return {};
}

// A test tool started as a second process, its stdout on a pipe.
class ToolProcess {
public:
    explicit ToolProcess(const std::vector<std::string>& arguments) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        output_ = fds[0];
    }
    ~ToolProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        if (output_ >= 0) ::close(output_);
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool Started() const { return pid_ > 0; }

    // Reads stdout until `count` more lines have arrived; false at its end.
    bool ReadLines(int count) {
        char c = 0;
        while (count > 0) {
            const ssize_t got = ::read(output_, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            if (c == '\n') --count;
        }
        return true;
    }

    void Kill() { ::kill(pid_, SIGKILL); }

    // The wait status of the ended process.
    int Wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

// The module file with the standard main package beside it, the lock folder
// and the common application-data folder, all in a scratch folder.
class PackageMaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::MainPackage().WriteTo(MainPackage()));
        ASSERT_FALSE(CommonDataFolder(kDriver).empty());
        fs::create_directories(Common());
    }
    fs::path ModuleFile() const { return platform_.ModuleFile(); }
    fs::path MainPackage() const { return platform_.MainPackage(); }
    fs::path LockFolder() const { return platform_.LockFolder(); }
    fs::path AppData() const { return platform_.AppData(); }
    fs::path Common() const { return fs::path(CommonDataFolder(kDriver)); }
    fs::path Extension() const { return Common() / "extbin.psz"; }
    fs::path Temporary() const { return Common() / "tmp_extbin.psz"; }

    std::string CheckExtension() const {
        return CheckCompiledExtension(MainPackage().u16string(), Extension());
    }

    // A stand-in for an older compiled package.
    void WriteOldExtension() const {
        ASSERT_TRUE(test::PsdPackageBuilder().AddText(u"old.psd", "old").WriteTo(Extension()));
    }

    ScratchFolder scratch_;
    test::ModuleScratch platform_{scratch_.Path()};
};

TEST_F(PackageMaintenanceTest, NullArgumentsAnswerZeroAndTouchNothing) {
    WriteOldExtension();
    ASSERT_TRUE(test::ExtensionPackage().WriteTo(Common() / "extraw.psz"));
    const std::string before = ReadBytes(Extension());
    const fs::path output = scratch_.Path() / "out.psz";
    const std::u16string main = MainPackage().u16string();

    EXPECT_EQ(UpdateExtensionPackage(nullptr, nullptr), 0);
    EXPECT_EQ(UpdateExtensionPackage(main.c_str(), nullptr), 0);
    EXPECT_EQ(UpdatePrecompiledPackage(main.c_str(), nullptr), 0);
    EXPECT_EQ(UpdateSsdPackage(main.c_str(), nullptr, nullptr, false), 0);
    EXPECT_TRUE(ReadBytes(Extension()) == before) << "extbin.psz changed";
    EXPECT_FALSE(fs::exists(Temporary()));
}

TEST_F(PackageMaintenanceTest, WithoutRawPackageTheCompiledOneIsRemoved) {
    struct Case {
        const char* name;
        bool extensionExists;
        bool explicitMissingRaw;
    };
    const Case cases[] = {
        {"default raw path, extbin present", true, false},
        {"default raw path, extbin absent", false, false},
        {"named raw package missing, extbin present", true, true},
    };
    const std::u16string missing = scratch_.File("missing_raw.psz");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.extensionExists) WriteOldExtension();
        EXPECT_EQ(UpdateExtensionPackage(c.explicitMissingRaw ? missing.c_str() : nullptr, kDriver),
                  1);
        EXPECT_FALSE(fs::exists(Extension()));
        EXPECT_FALSE(fs::exists(Temporary()));
    }
}

TEST_F(PackageMaintenanceTest, RawPackageIsCompiledIntoTheDriversCommonFolder) {
    struct Case {
        const char* name;
        fs::path stored;  // where the raw package is written
        fs::path given;   // the raw path the caller names; empty: null
    };
    const Case cases[] = {
        {"default raw package", Common() / "extraw.psz", {}},
        {"default raw package stored in another case", Common() / "ExtRaw.PSZ", {}},
        {"named raw package elsewhere", scratch_.Path() / "raw_elsewhere.psz",
         scratch_.Path() / "raw_elsewhere.psz"},
        {"named raw package given in another case", scratch_.Path() / "Raw_Other.psz",
         scratch_.Path() / "raw_other.PSZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteOldExtension();
        ASSERT_TRUE(test::ExtensionPackage().WriteTo(c.stored));
        const std::u16string given = c.given.u16string();
        EXPECT_EQ(UpdateExtensionPackage(c.given.empty() ? nullptr : given.c_str(), kDriver), 1);
        EXPECT_EQ(CheckExtension(), "");
        EXPECT_FALSE(fs::exists(Temporary()));
        EXPECT_TRUE(fs::exists(c.stored));
        EXPECT_EQ(HiddenFiles(Common()), std::vector<std::string>{});
        fs::remove(c.stored);
    }
}

TEST_F(PackageMaintenanceTest, FailedExportKeepsTheOldPackage) {
    const fs::path damaged = scratch_.Path() / "damaged.psz";
    { std::ofstream(damaged) << "not a package"; }
    const fs::path valid = scratch_.Path() / "raw.psz";
    ASSERT_TRUE(test::ExtensionPackage().WriteTo(valid));
    struct Case {
        const char* name;
        fs::path raw;
        bool removeMainPackage;
    };
    const Case cases[] = {
        {"raw package that does not open", damaged, false},
        {"main package missing", valid, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteOldExtension();
        if (c.removeMainPackage) fs::remove(MainPackage());
        const std::string before = ReadBytes(Extension());
        EXPECT_EQ(UpdateExtensionPackage(c.raw.u16string().c_str(), kDriver), 0);
        EXPECT_TRUE(ReadBytes(Extension()) == before) << "extbin.psz changed";
    }
}

// A compiled package that cannot take the place of "extbin.psz" is a failed
// update, not a success.
TEST_F(PackageMaintenanceTest, FailedReplacementAnswersZero) {
    const fs::path raw = scratch_.Path() / "raw.psz";
    ASSERT_TRUE(test::ExtensionPackage().WriteTo(raw));
    fs::create_directories(Extension() / "in_the_way");
    EXPECT_EQ(UpdateExtensionPackage(raw.u16string().c_str(), kDriver), 0);
    EXPECT_TRUE(fs::is_directory(Extension() / "in_the_way"));
    EXPECT_EQ(HiddenFiles(Common()), std::vector<std::string>{});

    // Without a data folder there is nowhere to compile to.
    platform::SetCommonAppDataFolderForTesting(std::nullopt);
    EXPECT_EQ(UpdateExtensionPackage(raw.u16string().c_str(), kDriver), 0);
}

// A reader that opened "extbin.psz" before an update keeps reading the whole
// old package: the new one replaces the name, it does not overwrite the file.
TEST_F(PackageMaintenanceTest, ReplacementLeavesOpenReadersTheOldPackage) {
    const fs::path raw = scratch_.Path() / "raw.psz";
    ASSERT_TRUE(test::ExtensionPackage().WriteTo(raw));
    WriteOldExtension();
    const std::string before = ReadBytes(Extension());
    std::ifstream reader(Extension(), std::ios::binary);
    ASSERT_TRUE(reader.is_open());

    ASSERT_EQ(UpdateExtensionPackage(raw.u16string().c_str(), kDriver), 1);
    const std::string seen{std::istreambuf_iterator<char>(reader),
                           std::istreambuf_iterator<char>()};
    EXPECT_TRUE(seen == before) << "the open file changed under its reader";
    EXPECT_EQ(CheckExtension(), "");
}

// While another thread holds the temporary package's mutex, an update of the
// same driver waits, and completes once the mutex is released.
TEST_F(PackageMaintenanceTest, UpdateWaitsForTheTemporaryPackagesMutex) {
    const fs::path raw = scratch_.Path() / "raw.psz";
    ASSERT_TRUE(test::ExtensionPackage().WriteTo(raw));
    const std::u16string temporary = CommonDataFolder(kDriver) + u"/tmp_extbin.psz";

    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread holder([&] {
        const auto mutex = CreatePathMutex(BackslashesToSlashes(temporary));
        const bool acquired = mutex && mutex->Wait() == platform::WaitResult::Acquired;
        std::unique_lock<std::mutex> guard(lock);
        held = acquired;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        if (acquired) mutex->Release();
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return held; });
    }
    std::future<int> update = std::async(std::launch::async, [&] {
        return UpdateExtensionPackage(raw.u16string().c_str(), kDriver);
    });
    EXPECT_EQ(update.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // Not even the export has begun.
    EXPECT_FALSE(fs::exists(Temporary()));
    EXPECT_FALSE(fs::exists(Extension()));
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    holder.join();
    EXPECT_EQ(update.get(), 1);
    EXPECT_EQ(CheckExtension(), "");
}

TEST_F(PackageMaintenanceTest, PrecompiledPackageIsWrittenOnlyFromAPackageThatOpens) {
    const fs::path output = scratch_.Path() / "compiled.psz";
    const std::u16string out = output.u16string();
    const std::u16string missing = scratch_.File("missing.psz");
    EXPECT_EQ(UpdatePrecompiledPackage(missing.c_str(), out.c_str()), 0);
    EXPECT_EQ(UpdatePrecompiledPackage(nullptr, out.c_str()), 0);
    EXPECT_FALSE(fs::exists(output));

    // The written package serves the main package's models from their
    // compiled members.
    const std::u16string main = MainPackage().u16string();
    ASSERT_EQ(UpdatePrecompiledPackage(main.c_str(), out.c_str()), 1);
    HostServices services{std::u16string(kNoHostLoginName)};
    const std::unique_ptr<PsdStore> store = PsdStore::Create(&services, HostStorage(), out, u"");
    ASSERT_NE(store, nullptr);
    for (const char16_t* id : {u"Sample P10", u"Sample P10DN", u"Sample P20"}) {
        SCOPED_TRACE(WideToUtf8(id));
        const ModelListRow* row = store->FindModel(id);
        ASSERT_NE(row, nullptr);
        EXPECT_FALSE(row->entry.precompiledMember.empty());
        ModelIdentity identity;
        const std::unique_ptr<CapsModel> model = LoadPrecompiled(*store, id, identity);
        ASSERT_NE(model, nullptr);
        EXPECT_FALSE(model->GetItems().empty());
    }
}

// The call is bounded as a creation is: it charges the budget installed for
// the calling thread, or one of its own. A call whose budget refuses any of
// its work writes nothing and leaves the output as it was; one within it
// writes the same package as a call with its own whole budget.
TEST_F(PackageMaintenanceTest, PrecompiledPackageIsWrittenOnlyWithinTheCallsBudget) {
    const fs::path output = scratch_.Path() / "compiled.psz";
    const std::u16string out = output.u16string();
    const std::u16string main = MainPackage().u16string();
    ASSERT_EQ(UpdatePrecompiledPackage(main.c_str(), out.c_str()), 1);
    const std::string whole = ReadBytes(output);
    ASSERT_FALSE(whole.empty());

    struct Case {
        const char* what;
        std::size_t CreationBudget::Allowance::*kind;
        std::size_t amount;
        int answer;
    };
    const Case cases[] = {
        {"no nodes", &CreationBudget::Allowance::nodes, 0, 0},
        {"a hundred nodes", &CreationBudget::Allowance::nodes, 100, 0},
        {"no text", &CreationBudget::Allowance::text, 0, 0},
        {"no inflated bytes", &CreationBudget::Allowance::inflated, 0, 0},
        {"the default allowance", &CreationBudget::Allowance::merge,
         CreationBudget::DefaultAllowance().merge, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(output);
        {
            std::ofstream(output, std::ios::binary) << "previous";
        }
        CreationBudget::Allowance allowance = CreationBudget::DefaultAllowance();
        allowance.*c.kind = c.amount;
        CreationBudget budget(allowance);
        const CreationBudgetScope scope(budget);
        EXPECT_EQ(UpdatePrecompiledPackage(main.c_str(), out.c_str()), c.answer);
        if (c.answer == 0) {
            EXPECT_EQ(ReadBytes(output), "previous");
        } else {
            // Only the list's and the filter's times may differ.
            EXPECT_EQ(ReadBytes(output).size(), whole.size());
        }
    }
}

// Without a budget of the caller's, the call has one of its own, sized by
// the package: models built one after another from a parsed inner data are
// each charged the inner elements they read, so a package whose models read
// far more than it holds is refused, however little each costs alone.
TEST_F(PackageMaintenanceTest, PrecompiledPackageIsBoundedByABudgetOfItsOwn) {
    ASSERT_EQ(CreationBudget::Current(), nullptr);
    // An inner data item that every model takes in, of 500 entries.
    std::string inner = "<innerpsd version='1.0'><item name='tone' inneritem='yes' "
                        "category='feature' type='pickone' default='e0'>";
    for (int i = 0; i < 500; ++i) inner += "<pickone name='e" + std::to_string(i) + "'/>";
    inner += "</item></innerpsd>";
    const auto membersOf = [](int models) {
        std::string xml = "<psd version='1.0'>";
        for (int m = 0; m < models; ++m) xml += "<model id='N" + std::to_string(m) + "'/>";
        return xml + "</psd>";
    };
    const fs::path output = scratch_.Path() / "compiled.psz";
    const std::u16string out = output.u16string();
    for (const auto& [models, answer] : {std::pair{5, 1}, std::pair{40, 1}, std::pair{4000, 0}}) {
        SCOPED_TRACE(models);
        test::PsdPackageBuilder package;
        package.AddText(u"many.psd", membersOf(models))
            .AddCheckFor(u"many.psd")
            .AddText(u"innerdata.psd", inner);
        const fs::path path = scratch_.Path() / ("many" + std::to_string(models) + ".psz");
        ASSERT_TRUE(package.WriteTo(path));
        fs::remove(output);
        EXPECT_EQ(UpdatePrecompiledPackage(path.u16string().c_str(), out.c_str()), answer);
        EXPECT_EQ(fs::exists(output), answer == 1);
    }
}

// The call's budget is sized by the members it parses, not by the package
// file: a member that no step parses, 4 MiB of random bytes that the export
// only copies, changes nothing the call may do; nor does such a member named
// as a model document ("zpad.psd"), which the scan tries and which does not
// parse, so that it gives no row and its bytes buy the builds nothing. The package whose models
// read far more of the inner data than it holds is still refused, though
// the padding's bytes would pay for it many times over were they counted;
// the ordinary package is still written, every member as without it.
TEST_F(PackageMaintenanceTest, APaddingMemberThatNothingParsesBuysNothing) {
    std::string inner = "<innerpsd version='1.0'><item name='tone' inneritem='yes' "
                        "category='feature' type='pickone' default='e0'>";
    for (int i = 0; i < 500; ++i) inner += "<pickone name='e" + std::to_string(i) + "'/>";
    inner += "</item></innerpsd>";
    std::string models = "<psd version='1.0'>";
    for (int m = 0; m < 4000; ++m) models += "<model id='N" + std::to_string(m) + "'/>";
    models += "</psd>";
    test::PsdPackageBuilder hostile;
    hostile.AddText(u"many.psd", models).AddCheckFor(u"many.psd").AddText(u"innerdata.psd", inner);

    std::mt19937 random(67);
    test::Bytes padding(std::size_t{4} << 20);
    for (std::uint8_t& byte : padding) byte = static_cast<std::uint8_t>(random());
    const auto padded = [&padding](test::PsdPackageBuilder package, const std::u16string& name) {
        package.Add(name, padding);
        return package;
    };
    struct Case {
        const char* what;
        test::PsdPackageBuilder package;
        int answer;
    };
    const Case cases[] = {
        {"the models that read the inner data again and again", hostile, 0},
        {"the standard package", test::MainPackage(), 1},
    };
    for (const Case& c : cases) {
        for (const std::u16string padName : {u"padding.bin", u"zpad.psd"}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(WideToUtf8(padName));
            const fs::path plain = scratch_.Path() / "plain.psz";
            const fs::path withPadding = scratch_.Path() / "padded.psz";
            ASSERT_TRUE(c.package.WriteTo(plain));
            ASSERT_TRUE(padded(c.package, padName).WriteTo(withPadding));
            // The padding is stored as it is, and would more than double the
            // share of a budget sized by the package file.
            ASSERT_GT(fs::file_size(withPadding), 2 * fs::file_size(plain) + padding.size() / 2);
            auto plainReader = ZipArchiveReader::Create(plain.u16string());
            auto paddedReader = ZipArchiveReader::Create(withPadding.u16string());
            ASSERT_NE(plainReader, nullptr);
            ASSERT_NE(paddedReader, nullptr);
            if (padName == u"padding.bin") {
                EXPECT_EQ(ParsedMemberBytes(*paddedReader), ParsedMemberBytes(*plainReader));
            }

            const fs::path plainOut = scratch_.Path() / "plain_out.psz";
            const fs::path paddedOut = scratch_.Path() / "padded_out.psz";
            fs::remove(plainOut);
            fs::remove(paddedOut);
            EXPECT_EQ(
                UpdatePrecompiledPackage(plain.u16string().c_str(), plainOut.u16string().c_str()),
                c.answer);
            EXPECT_EQ(UpdatePrecompiledPackage(withPadding.u16string().c_str(),
                                               paddedOut.u16string().c_str()),
                      c.answer);
            if (c.answer == 0) {
                EXPECT_FALSE(fs::exists(paddedOut));
                continue;
            }
            // Every member as without the padding, which is copied.
            auto plainWritten = ZipArchiveReader::Create(plainOut.u16string());
            auto paddedWritten = ZipArchiveReader::Create(paddedOut.u16string());
            ASSERT_NE(plainWritten, nullptr);
            ASSERT_NE(paddedWritten, nullptr);
            std::vector<std::u16string> names = plainWritten->ListEntryNames();
            names.push_back(padName);
            EXPECT_EQ(paddedWritten->ListEntryNames().size(), names.size());
            for (const std::u16string& name : names) {
                SCOPED_TRACE(WideToUtf8(name));
                std::vector<std::uint8_t> expected;
                std::vector<std::uint8_t> written;
                if (name == padName) {
                    expected = padding;
                } else {
                    ASSERT_TRUE(plainWritten->ReadEntry(name, expected));
                }
                ASSERT_TRUE(paddedWritten->ReadEntry(name, written));
                EXPECT_TRUE(written == expected);
            }
        }
    }
}

// The documents that the export holds at once (the inner data, the extension
// capabilities, the member its models are built from) are parsed within what
// one creation may parse, whatever the package's share: a member and an
// inner data of 600,000 elements each are exported alone, and refused
// together, though the share that a large document of random text earns
// when the scan parses it (before the member) pays for both.
TEST_F(PackageMaintenanceTest, TheDocumentsHeldAtOnceStayWithinACreationsNodes) {
    const auto elements = [](const std::string& open, const std::string& close, int count) {
        std::string xml = open;
        for (int i = 0; i < count; ++i) xml += "<a/>";
        return xml + close;
    };
    // Random letters in a comment: parsed whole, and as large stored.
    std::mt19937 random(61);
    std::string noise = "<psd version='1.0'><!--";
    for (std::size_t i = 0; i < (std::size_t{256} << 10); ++i)
        noise += static_cast<char>('a' + random() % 26);
    noise += "--></psd>";
    constexpr int kMany = 600000;
    const std::size_t creation = CreationBudget::DefaultAllowance().nodes;
    ASSERT_LT(static_cast<std::size_t>(kMany), creation);
    ASSERT_GT(2 * static_cast<std::size_t>(kMany), creation);
    const fs::path output = scratch_.Path() / "compiled.psz";
    const std::u16string out = output.u16string();
    for (const auto& [innerElements, answer] : {std::pair{1, 1}, std::pair{kMany, 0}}) {
        SCOPED_TRACE(innerElements);
        test::PsdPackageBuilder package;
        package.AddText(u"many.psd", elements("<psd version='1.0'><model id='m'/>", "</psd>", kMany))
            .AddCheckFor(u"many.psd")
            .AddText(u"innerdata.psd",
                     elements("<innerpsd version='1.0'>", "</innerpsd>", innerElements))
            .AddText(u"a_noise.psd", noise);
        const fs::path path = scratch_.Path() / "held.psz";
        ASSERT_TRUE(package.WriteTo(path));
        auto reader = ZipArchiveReader::Create(path.u16string());
        ASSERT_NE(reader, nullptr);
        ASSERT_GT(CreationBudget::PackageAllowance(ParsedMemberBytes(*reader)).nodes,
                  4 * static_cast<std::size_t>(kMany));
        fs::remove(output);
        EXPECT_EQ(UpdatePrecompiledPackage(path.u16string().c_str(), out.c_str()), answer);
        EXPECT_EQ(fs::exists(output), answer == 1);
    }
}

// A list keeps 4,096 rows, and a scan adds the inner data's row after the
// model rows: a main package without a list whose models give 4,096 rows
// or more has no inner data's row, and is not exported.
TEST_F(PackageMaintenanceTest, APackageWhoseListKeepsNoInnerDataRowIsNotExported) {
    const fs::path output = scratch_.Path() / "compiled.psz";
    const std::u16string out = output.u16string();
    for (const int models : {4091, 4092}) {
        SCOPED_TRACE(models);
        std::string xml = "<psd version='1.0'>";
        for (int m = 0; m < models; ++m) xml += "<model id='M" + std::to_string(m) + "'/>";
        test::PsdPackageBuilder package = test::MainPackage();
        package.Remove(kExtCapsDataMember).Remove(u"extcapsdata.chk");
        package.AddText(u"many.psd", xml + "</psd>").AddCheckFor(u"many.psd");
        const fs::path path = scratch_.Path() / ("many" + std::to_string(models) + ".psz");
        ASSERT_TRUE(package.WriteTo(path));
        fs::remove(output);
        // With the standard member's four rows.
        const bool inner = models + 4 < static_cast<int>(kMaxModelListRows);
        EXPECT_EQ(UpdatePrecompiledPackage(path.u16string().c_str(), out.c_str()), inner ? 1 : 0);
        EXPECT_EQ(fs::exists(output), inner);
    }
}

// Packages of real size are exported whole: a main package of many models
// of real size (each in a member of its own, with its check member and a
// model list) needs more than one creation's allowance, which refuses it;
// the call's own budget, sized by the package, exports it, each compiled
// member as the model built alone gives it.
TEST_F(PackageMaintenanceTest, RealSizePackagesAreExportedWhole) {
    constexpr int kModels = 32;
    const fs::path path = scratch_.Path() / "real.psz";
    ASSERT_TRUE(bench::RealSizePackage(kModels, true).WriteTo(path));
    const fs::path output = scratch_.Path() / "compiled.psz";
    const std::u16string out = output.u16string();
    {
        CreationBudget creation;
        const CreationBudgetScope scope(creation);
        EXPECT_EQ(UpdatePrecompiledPackage(path.u16string().c_str(), out.c_str()), 0);
        EXPECT_FALSE(fs::exists(output));
    }
    ASSERT_EQ(UpdatePrecompiledPackage(path.u16string().c_str(), out.c_str()), 1);
    auto compiled = ZipArchiveReader::Create(out);
    ASSERT_NE(compiled, nullptr);
    HostServices services{std::u16string(kNoHostLoginName)};
    // The first, a middle and the last model (the benchmark compares them all).
    for (const int m : {0, kModels / 2, kModels - 1}) {
        SCOPED_TRACE(m);
        auto alone = PsdStore::Create(&services, HostStorage(), path.u16string(), u"");
        ASSERT_NE(alone, nullptr);
        const std::u16string id = bench::RealSizeModelId(m);
        ModelIdentity identity;
        std::int32_t checksum = 0;
        const std::unique_ptr<CapsModel> model = alone->ParseModel(id, identity, checksum);
        ASSERT_NE(model, nullptr);
        BinaryArchive archive;
        ASSERT_TRUE(WriteSerializedModel(*alone, id, *model, identity, &archive));
        std::vector<std::uint8_t> written;
        ASSERT_TRUE(compiled->ReadEntry(PrecompiledMemberName(bench::RealSizeModelMember(m), 0),
                                        written));
        EXPECT_TRUE(written == archive.GetPacked());
    }
}

std::u16string ManyModelsId(int member) { return Utf8ToWide("M" + std::to_string(member) + " 1200"); }

// What the model `id` gives when a creation builds it from the package
// alone, within `budget`, as the export writes it; empty when it is not
// built or the budget refused any work.
std::vector<std::uint8_t> BuiltAlone(const fs::path& package, const std::u16string& id,
                                     CreationBudget& budget) {
    const CreationBudgetScope scope(budget);
    HostServices services{std::u16string(kNoHostLoginName)};
    auto store = PsdStore::Create(&services, HostStorage(), package.u16string(), u"");
    if (!store) return {};
    ModelIdentity identity;
    std::int32_t checksum = 0;
    const std::unique_ptr<CapsModel> model = store->ParseModel(id, identity, checksum);
    BinaryArchive archive;
    if (!model || !WriteSerializedModel(*store, id, *model, identity, &archive) ||
        budget.Refusals() != 0)
        return {};
    return archive.GetPacked();
}

// An export builds each model as its creation would: the plug-in patches of
// each member are applied within the selection allowance of that model's
// creation, not within one allowance for every model of the call. Three
// members of 300 items, and one plug-in of 4 patches of 150 merges in the
// style //item[string(@name)='x'], which tests each item of the member:
// each member's patches take over half of what the call's budget (here a
// creation's allowance, as a caller may install, of one and a half times
// what one member takes) gives a creation, all of them together more than
// that. The package is written, each
// model as its creation from the package alone (within the same
// allowance) gives it.
TEST_F(PackageMaintenanceTest, AnExportAppliesToEachModelWhatItsCreationApplies) {
    constexpr int kMembers = 3;
    test::PsdPackageBuilder package = test::ManyModelsPackage(kMembers, 300);
    test::AddWalkingPlugin(package, 300);
    const fs::path path = scratch_.Path() / "walking.psz";
    ASSERT_TRUE(package.WriteTo(path));
    // The allowance is set from what one creation takes, two thirds of it:
    // over half of the allowance for one member, more than it for three.
    CreationBudget::Allowance allowance = CreationBudget::DefaultAllowance();
    {
        CreationBudget creation(allowance);
        ASSERT_FALSE(BuiltAlone(path, ManyModelsId(0), creation).empty());
        allowance.selection = creation.Taken(CreationBudget::Kind::Selection) / 2 * 3;
    }
    std::vector<std::uint8_t> first;
    {
        CreationBudget creation(allowance);
        first = BuiltAlone(path, ManyModelsId(0), creation);
        ASSERT_FALSE(first.empty());
        EXPECT_GT(creation.Taken(CreationBudget::Kind::Selection), allowance.selection / 2);
    }
    const fs::path output = scratch_.Path() / "compiled.psz";
    {
        CreationBudget call(allowance);
        const CreationBudgetScope scope(call);
        ASSERT_EQ(UpdatePrecompiledPackage(path.u16string().c_str(), output.u16string().c_str()), 1);
        // More than one allowance: the builds of one call that shared it
        // were refused.
        EXPECT_GT(call.Taken(CreationBudget::Kind::Selection), allowance.selection);
    }
    auto compiled = ZipArchiveReader::Create(output.u16string());
    ASSERT_NE(compiled, nullptr);
    for (const int k : {0, kMembers - 1}) {
        SCOPED_TRACE(k);
        CreationBudget creation(allowance);
        const std::vector<std::uint8_t> alone = k == 0 ? first : BuiltAlone(path, ManyModelsId(k), creation);
        ASSERT_FALSE(alone.empty());
        // The large model is the third of its member.
        std::vector<std::uint8_t> written;
        ASSERT_TRUE(compiled->ReadEntry(
            PrecompiledMemberName(Utf8ToWide("m" + std::to_string(k) + ".psd"), 2), written));
        EXPECT_TRUE(written == alone);
    }
}

// A hostile replace rule, whose last step counts for each child of a model
// the elements before it, in an export of many models: in the build of a
// model, the rule document is refused at its own allowance (a few walks of
// the member for each of its rules), having taken what it did, and the
// export then stops, writing nothing. The same package without the rule is
// written.
TEST_F(PackageMaintenanceTest, AHostileReplaceRuleIsRefusedAtAFewWalksOfAModel) {
    constexpr int kMembers = 6;
    const test::PsdPackageBuilder control = test::ManyModelsPackage(kMembers, 150);
    const std::string item = test::PatchedItemName(7);
    const std::string rules =
        "<extcapspsd version=\"1.0\">\n<replace txpath=\"/psd/model/item[@name='" + item + "']\">"
        "<item name=\"" + item + "\" type=\"pickone\"><pickone name=\"r\"/></item></replace>\n"
        "<replace txpath=\"/psd/model/*[count(preceding::*) &gt; 0]\"><item name=\"zzz\"/>"
        "</replace>\n</extcapspsd>\n";
    test::PsdPackageBuilder hostile = control;
    hostile.AddText(kExtCapsDataMember, rules);
    const std::unique_ptr<PsdDocument> member = PsdDocument::Create(*control.Find(u"m0.psd"));
    ASSERT_NE(member, nullptr);
    const std::size_t walk = member->WalkUnits();
    const std::size_t allowance =
        PatchSelectionAllowance(walk, 2, rules.size(),
                                ("/psd/model/item[@name='" + item + "']").size() +
                                    std::string("/psd/model/*[count(preceding::*) > 0]").size());
    std::size_t largestWeight = 0;
    for (std::size_t weight : kXPathWorkWeights) largestWeight = std::max(largestWeight, weight);

    const fs::path output = scratch_.Path() / "compiled.psz";
    for (const bool withRule : {false, true}) {
        SCOPED_TRACE(withRule);
        const fs::path path = scratch_.Path() / (withRule ? "hostile.psz" : "control.psz");
        ASSERT_TRUE((withRule ? hostile : control).WriteTo(path));
        fs::remove(output);
        CreationBudget call;
        const CreationBudgetScope scope(call);
        EXPECT_EQ(UpdatePrecompiledPackage(path.u16string().c_str(), output.u16string().c_str()),
                  withRule ? 0 : 1);
        EXPECT_EQ(fs::exists(output), !withRule);
        if (!withRule) continue;
        const std::size_t taken = call.Taken(CreationBudget::Kind::Selection);
        EXPECT_GE(taken, allowance);
        // The models of the first member at most, each build's rules within
        // the rule document's allowance: the export stops at the refusal,
        // and the 15 models of the other members are not built.
        EXPECT_LE(taken, 3 * (allowance + largestWeight));
    }
}

// Several processes update one driver's extension package at once, again and
// again, while threads of this process open and read it.
TEST_F(PackageMaintenanceTest, ConcurrentUpdatesAndReadersSeeWholePackages) {
    const fs::path raw = Common() / "extraw.psz";
    ASSERT_TRUE(test::ExtensionPackage().WriteTo(raw));
    ASSERT_EQ(UpdateExtensionPackage(nullptr, kDriver), 1);
    ASSERT_EQ(CheckExtension(), "");

    const std::string tool = std::string(CAPSDB_TEST_BINARY_DIR) + "/package_update_tool";
    ASSERT_TRUE(fs::exists(tool)) << "build the package_update_tool target";
    const std::vector<std::string> common{tool, LockFolder().string(), AppData().string(),
                                          ModuleFile().string(), WideToUtf8(kDriver)};
    std::vector<std::unique_ptr<ToolProcess>> updaters;
    for (const char* rawArgument : {"-", "-", "-", "-"}) {
        std::vector<std::string> arguments = common;
        arguments.insert(arguments.end(), {rawArgument, "15"});
        updaters.push_back(std::make_unique<ToolProcess>(arguments));
        ASSERT_TRUE(updaters.back()->Started());
    }

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::mutex problemLock;
    std::string problem;
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::string found = CheckExtension();
                ++reads;
                if (!found.empty()) {
                    std::lock_guard<std::mutex> guard(problemLock);
                    if (problem.empty()) problem = found;
                }
            }
        });
    }
    for (const auto& updater : updaters) {
        const int status = updater->Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
    done = true;
    for (std::thread& reader : readers) reader.join();

    EXPECT_EQ(problem, "");
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(CheckExtension(), "");
    EXPECT_FALSE(fs::exists(Temporary()));
    EXPECT_EQ(HiddenFiles(Common()), std::vector<std::string>{});
}

// A process killed in the middle of an update leaves the previous package
// usable and holds no mutex afterwards.
TEST_F(PackageMaintenanceTest, KilledUpdateLeavesThePreviousPackageAndNoMutexHeld) {
    const fs::path raw = Common() / "extraw.psz";
    ASSERT_TRUE(test::ExtensionPackage().WriteTo(raw));
    ASSERT_EQ(UpdateExtensionPackage(nullptr, kDriver), 1);

    const std::string tool = std::string(CAPSDB_TEST_BINARY_DIR) + "/package_update_tool";
    ASSERT_TRUE(fs::exists(tool)) << "build the package_update_tool target";
    const std::u16string temporary = CommonDataFolder(kDriver) + u"/tmp_extbin.psz";
    for (int delayMs : {0, 5, 20, 60}) {
        SCOPED_TRACE(delayMs);
        ToolProcess updater({tool, LockFolder().string(), AppData().string(), ModuleFile().string(),
                             WideToUtf8(kDriver), "-", "1000"});
        ASSERT_TRUE(updater.Started());
        // Killed while an update runs: after its announcement, a little into
        // the work.
        ASSERT_TRUE(updater.ReadLines(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        updater.Kill();
        const int status = updater.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;

        EXPECT_EQ(CheckExtension(), "");
        const auto mutex = CreatePathMutex(BackslashesToSlashes(temporary));
        ASSERT_NE(mutex, nullptr);
        EXPECT_EQ(mutex->Wait(0), platform::WaitResult::Acquired);
        mutex->Release();
    }
    // The next update completes over whatever the killed one left.
    EXPECT_EQ(UpdateExtensionPackage(nullptr, kDriver), 1);
    EXPECT_EQ(CheckExtension(), "");
    EXPECT_FALSE(fs::exists(Temporary()));
}

}  // namespace
}  // namespace capsdb
