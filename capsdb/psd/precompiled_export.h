#pragma once
// Writing a package with precompiled models: every model that a package's
// PSD members define is compiled into a ".ssd" member next to the member's
// other contents, with a new model list naming the compiled members, so that
// a store opened on the written package builds those models without parsing
// their PSD documents.
#include <cstddef>
#include <string>
#include <string_view>

namespace capsdb {

class PsdStore;

// The name of the compiled member of the model at position `position` (from
// 0, in document order) of `psdMember`: the member name up to its last "."
// (all of it without one), "_", the position in decimal, ".ssd".
std::u16string PrecompiledMemberName(std::u16string_view psdMember, std::size_t position);

// Writes the package at `outputPath` from the store's extension package when
// `fromExtension` is set, else from its main package. The output holds, in
// this order: the compiled members of each PSD member that the store's model
// list names for that package (in member-name order), every other member of
// the package except earlier compiled members and the members written anew
// here, "modelssdlist.msl" and, for the main package, "specfilter.dat".
//
// False when the store's list has no "innerdata.psd" row, the package is
// not open or the output cannot be created (no output then), and when the
// output could not be completed (a member refused, the package not
// finalised). Otherwise, for the main package, whether "specfilter.dat" was
// written; for the extension package, true (also when nothing compiled).
// A model that cannot be built gets no compiled member; the export goes on.
bool ExportPrecompiled(PsdStore& store, std::u16string_view outputPath, bool fromExtension);

}  // namespace capsdb
