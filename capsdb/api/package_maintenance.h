#pragma once
// Maintenance of the PSD packages on disk, without a database object: the
// per-driver extension package with precompiled models ("extbin.psz" in the
// driver's "_common" folder), compiled from the raw extension package, and
// the precompiled form of any package written to a path the caller names.
//
// Both open a model store with host adapters that have no host behind them
// (no host cache is read or written) and export it. Exceptions pass to the
// caller.
#include <string>
#include <string_view>

namespace capsdb {

// File names in the driver's "_common" folder.
inline constexpr char16_t kRawExtensionPackageFile[] = u"extraw.psz";
inline constexpr char16_t kTemporaryExtensionPackageFile[] = u"tmp_extbin.psz";

// Compiles the raw extension package (rawPath; null: "extraw.psz" in the
// driver's "_common" folder, found whatever the letter case of its name)
// into "tmp_extbin.psz" in that folder and replaces "extbin.psz" with it.
// Without a raw package, "extbin.psz" is removed.
//
// The export, the replacement and the removal of "tmp_extbin.psz" run while
// this process holds the named mutex of "tmp_extbin.psz", so two processes
// updating one driver never replace "extbin.psz" with a package still being
// written. "extbin.psz" is replaced in one step (platform::CopyFile), so a
// reader opening it at any time sees the old or the new package whole.
//
// 1 when "extbin.psz" was replaced, or removed (or absent) without a raw
// package; 0 for a null driver name, a failed export (the old "extbin.psz"
// stays), a failed replacement, or no data folder to write to.
int UpdateExtensionPackage(const char16_t* rawPath, const char16_t* driverName);

// Writes the precompiled form of the package at packagePath (the main
// package of a store) to outputPath. 1 when written completely, else 0 (also
// for a null output path).
int UpdatePrecompiledPackage(const char16_t* packagePath, const char16_t* outputPath);

// Opens a model store over the main and extension package paths (null:
// empty, a missing package) and exports the precompiled models of its
// extension package (fromExtension) or of its main package to outputPath.
// The call spends one budget on both (see CreationBudgetRoot): the
// caller's, or one of its own whose allowance is a creation's plus the share
// that the members the export parses earn for the text parsed of them, once
// it is parsed (ParsedMemberShare).
// 1 when the store opened and the export completed, else 0 (also for a null
// output path, and when the budget refused a charge). The output is replaced in one step after a complete export
// and is left as it was when the export fails.
int UpdateSsdPackage(const char16_t* mainPackagePath, const char16_t* extensionPackagePath,
                     const char16_t* outputPath, bool fromExtension);

}  // namespace capsdb
