// make_package: packs readable PSD documents into a ".psz" package that the
// module opens as its main package.
//
//   make_package <output.psz> <document>...
//
// Each document becomes a member named after its file. The tool adds what a
// package needs besides the documents:
//   - for every model document (root "psd" with "model" elements) a ".chk"
//     member whose key value is the document's byte sum, and the same for
//     "extcapsdata.psd", so that the module does not count the models as
//     modified;
//   - "modelssdlist.msl", the model list: for each model document in the order
//     given and each of its models, one row per clone id and then one for the
//     model id, all with the document's release version and its byte sum plus
//     that of "extcapsdata.psd"; then the inner-data row when there is a
//     non-empty "innerdata.psd".
// These are the rows the module would find by scanning the package, so the
// package opens without a scan.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/zip/zip_archive_writer.h"
#include "capsdb/xml/xml_selection.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_store.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Member {
    std::u16string name;
    Bytes bytes;
};

// A fixed time for every member, so that the package does not change when
// nothing in it did.
constexpr capsdb::ZipEntryTime kMemberTime{2024, 1, 1, 0, 0, 0};

bool ReadFile(const std::filesystem::path& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

const Member* Find(const std::vector<Member>& members, std::u16string_view name) {
    for (const Member& member : members) {
        if (member.name == name) return &member;
    }
    return nullptr;
}

// A ".chk" hash document whose first key holds `value` in hexadecimal.
Bytes CheckDocument(std::int32_t value) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(value));
    const std::string text =
        std::string(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psdhash version=\"1.0\">\n"
            "  <key value=\"") +
        hex + "\"/>\n</psdhash>\n";
    return Bytes(text.begin(), text.end());
}

// The check member of a document: its name up to the last "." and ".chk".
std::u16string CheckMemberName(std::u16string_view name) {
    const std::size_t dot = name.rfind(u'.');
    return std::u16string(name.substr(0, dot)) + u".chk";
}

// The model rows of one document; empty when it is no model document.
std::vector<capsdb::ModelListEntry> ModelRows(const Member& member, std::int32_t extCapsSum) {
    std::vector<capsdb::ModelListEntry> rows;
    auto document = capsdb::PsdDocument::Create(member.bytes);
    if (!document) return rows;
    const std::u16string release = capsdb::PsdStore::GetReleaseVersion(document.get());
    const auto checksum =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(capsdb::ByteChecksum(member.bytes)) +
                                  static_cast<std::uint32_t>(extCapsSum));
    for (const capsdb::XmlElement& model : capsdb::SelectXmlElements(*document, u"/psd/model")) {
        const std::u16string id = model.GetAttribute(u"id").GetValue();
        std::vector<std::u16string> ids = capsdb::PsdStore::CollectCloneIds(*document, id);
        ids.push_back(id);
        for (std::u16string& rowId : ids) {
            rows.push_back(
                capsdb::ModelListEntry{std::move(rowId), member.name, u"", release, checksum});
        }
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: make_package <output.psz> <document>...\n";
        return 2;
    }

    std::vector<Member> members;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        Member member{path.filename().u16string(), {}};
        if (!ReadFile(path, member.bytes) || member.bytes.empty()) {
            std::cerr << "make_package: cannot read " << path << "\n";
            return 1;
        }
        if (Find(members, member.name) != nullptr) {
            std::cerr << "make_package: two documents named " << path.filename() << "\n";
            return 1;
        }
        members.push_back(std::move(member));
    }

    const Member* extCaps = Find(members, capsdb::kExtCapsDataMember);
    const std::int32_t extCapsSum = extCaps != nullptr ? capsdb::ByteChecksum(extCaps->bytes) : 0;

    std::vector<capsdb::ModelListEntry> rows;
    std::vector<Member> added;
    for (const Member& member : members) {
        std::vector<capsdb::ModelListEntry> modelRows = ModelRows(member, extCapsSum);
        if (modelRows.empty()) continue;
        added.push_back(Member{CheckMemberName(member.name),
                               CheckDocument(capsdb::ByteChecksum(member.bytes))});
        rows.insert(rows.end(), modelRows.begin(), modelRows.end());
    }
    if (rows.empty()) {
        std::cerr << "make_package: no document defines a model\n";
        return 1;
    }
    if (extCaps != nullptr)
        added.push_back(Member{CheckMemberName(extCaps->name), CheckDocument(extCapsSum)});
    if (const Member* inner = Find(members, capsdb::kInnerDataMember); inner != nullptr) {
        rows.push_back(capsdb::ModelListEntry{capsdb::kInnerDataMember, capsdb::kInnerDataMember,
                                              u"", capsdb::kDefaultReleaseVersion,
                                              capsdb::ByteChecksum(inner->bytes)});
    }

    capsdb::BinaryArchive list;
    capsdb::PsdStore::WriteModelList(rows, list);
    Bytes packedList = list.GetPacked();
    if (packedList.empty()) {
        std::cerr << "make_package: cannot pack the model list\n";
        return 1;
    }
    added.push_back(Member{capsdb::kModelListMember, std::move(packedList)});
    for (Member& member : added) {
        if (Find(members, member.name) != nullptr) {
            std::cerr << "make_package: a document takes the name of a generated member\n";
            return 1;
        }
        members.push_back(std::move(member));
    }

    const std::filesystem::path output(argv[1]);
    auto writer = capsdb::ZipArchiveWriter::Create(output.u16string());
    if (!writer) {
        std::cerr << "make_package: cannot create " << output << "\n";
        return 1;
    }
    for (Member& member : members) {
        if (!writer->AddEntry(member.name, std::move(member.bytes), kMemberTime)) {
            std::cerr << "make_package: cannot write a member of " << output << "\n";
            writer.reset();
            std::error_code ignored;
            std::filesystem::remove(output, ignored);
            return 1;
        }
    }
    if (!writer->Close()) {
        std::cerr << "make_package: cannot finish " << output << "\n";
        writer.reset();
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        return 1;
    }
    return 0;
}
