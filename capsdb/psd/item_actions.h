#pragma once
// The action document "actiondata.psd" of the main package names capability
// items and gives them chain entries, corrections and unit conversions.
// LoadItemActions wraps each named item of a model in the matching item
// filters and caches the filters in the host's storage under
// "CDB_ACTIONPSD", together with the model name and the package's write
// stamp, so that the next initialisation for the same model and package
// takes them from there without reading the document.
#include <cstdint>
#include <memory>
#include <string>

#include "capsdb/xml/xml_selection.h"

namespace capsdb {

class CapsModel;
class HostServices;
class HostStorage;
class ZipArchiveReader;

// The host value that holds the cached filters.
inline constexpr char kActionCacheValueName[] = "CDB_ACTIONPSD";
// The largest raw length of that value: the filters of one action document
// (well under 1 MB), which take about twice their document's size there.
inline constexpr std::uint32_t kMaxActionCacheRawLength = 8u * 1024 * 1024;
// The package member that holds the action document.
inline constexpr char16_t kActionDocumentMember[] = u"actiondata.psd";

// A parsed action document; only alive while the document is read.
class ActionDocument : public XmlDocumentHolder {
public:
    explicit ActionDocument(std::unique_ptr<XmlDocument> document)
        : XmlDocumentHolder(std::move(document)) {}
    ~ActionDocument() override;
};

// Puts the model's filters in place: from the cache when it matches the
// model and the package and at least one filter from it was placed, else
// from the action document (which rewrites the cache). True when the
// filters came from the cache or the document was read; false when
// neither was possible.
bool LoadItemActions(const HostServices* hostServices, CapsModel* model, const HostStorage& storage,
                     const std::u16string& modelName);

// Computes the package stamp (empty when the package's write stamp cannot be
// read) and places the cached filters when the cache's model name and stamp
// match. True when at least one filter was placed; an exception while the
// filters are read ends the reading, and the filters placed so far stay.
bool ReadCachedActions(const HostServices* hostServices, CapsModel* model,
                       std::u16string& packageStamp, const HostStorage& storage,
                       const std::u16string& modelName);

// Reads the action document of the main package, puts its filters in place
// (first every chain filter, then every correction filter, then every
// conversion chain filter, each pass in document order) and writes the
// cache. False when the package or the document cannot be opened; other
// exceptions pass to the caller.
bool ParseActions(CapsModel* model, const std::u16string& packageStamp, const HostStorage& storage,
                  const std::u16string& modelName);

// The main package's path, beside this module.
std::u16string PackagePathOfModule();

// The package's action document, or null when the member is missing, empty
// or not well-formed XML.
std::unique_ptr<ActionDocument> OpenActionDocument(ZipArchiveReader& package);

}  // namespace capsdb
