#pragma once
// Building a model from the first of its three sources that yields a valid
// one: the compiled model the host keeps for the module, the model's
// precompiled member in its package, or its PSD documents. A model from the
// second or third source is handed back to the host to keep.
//
// The compiled form (the host's value and a package's ".ssd" member alike)
// is the packed form of a SerializedModel:
//   i32     id count n (1 + number of clone ids), read as unsigned
//   string  model id, then n - 1 clone ids
//   i32     checksum of the model's model-list row when it was written
//   string  release version of that row when it was written
//   i32     checksum of the "innerdata.psd" row when it was written
//   rest    the model archive (model_archive.h)
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "capsdb/psd/psd_assembly.h"

namespace capsdb {

class BinaryArchive;
class CapsModel;
class PsdStore;

// The host value that holds the one compiled model the host keeps.
inline constexpr char kSerializedModelValueName[] = "CDB_SERIALIZEDPSD";

// The largest raw length of a compiled model, in the host's value or in a
// precompiled member: a compiled model of a real-sized model is a few MB; a
// value that states more is not unpacked.
inline constexpr std::uint32_t kMaxCompiledModelRawLength = 16u * 1024 * 1024;

// The head of a compiled model, in front of its model archive.
struct SerializedModel {
    ModelIdentity identity;
    std::int32_t entryChecksum = 0;
    std::u16string releaseVersion;
    std::int32_t innerDataChecksum = 0;
};

// Builds the model `modelId`: from the host cache, else from the precompiled
// member, else from the PSD documents; a model from the second or third
// source is written to the host cache. Then the id joins the store's set of
// ids and the built-in features are added. Null when no source gives a model
// or anything fails (the model made so far is then dropped).
std::unique_ptr<CapsModel> BuildModel(PsdStore& store, std::u16string_view modelId);

// The steps of BuildModel. Each gives null when its source yields no valid
// model; `identity` is filled from the source.
std::unique_ptr<CapsModel> LoadFromCache(PsdStore& store, std::u16string_view modelId,
                                         ModelIdentity& identity);
std::unique_ptr<CapsModel> LoadPrecompiled(PsdStore& store, std::u16string_view modelId,
                                           ModelIdentity& identity);
// Writes the compiled model to the host cache; the host's answer is not
// looked at.
void SaveToCache(PsdStore& store, std::u16string_view modelId, CapsModel& model,
                 const ModelIdentity& identity);

// Reads a compiled model at the archive's read position: its head, the
// validity tests against the store's model list, then the model archive.
// The value is valid when the requested id is among the head's ids and,
// when the list has rows for the id and for "innerdata.psd", the main
// package's row has the stored checksum, the extension package's row has no
// greater release version than the stored one, and the inner-data row has the
// stored inner-data checksum. Null, with `identity` cleared, when invalid.
std::unique_ptr<CapsModel> ReadSerializedModel(PsdStore& store, std::u16string_view modelId,
                                               BinaryArchive& archive, ModelIdentity& identity);

// Appends the compiled model (unpacked) to the archive, its head taken from
// the model list's rows for `modelId` and "innerdata.psd". Nothing is written
// (false) when either row is missing or there is no archive.
bool WriteSerializedModel(PsdStore& store, std::u16string_view modelId, CapsModel& model,
                          const ModelIdentity& identity, BinaryArchive* archive);

}  // namespace capsdb
