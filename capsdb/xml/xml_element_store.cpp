#include "capsdb/xml/xml_element_store.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "capsdb/common/never_destroyed.h"
#include "capsdb/common/text_conversions.h"

#include "capsdb/xml/xml_library_messages.h"
#include "capsdb/xml/xml_lock.h"
#include "capsdb/xml/xml_parser_context.h"
#include "capsdb/xml/xml_parser_input.h"

namespace capsdb {

namespace {

// Whether the UTF-8 text equals the ASCII keyword.
bool EqualsKeyword(std::string_view text, std::u16string_view keyword) {
    if (text.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (keyword[i] >= 0x80 || static_cast<unsigned char>(text[i]) != keyword[i]) return false;
    }
    return true;
}

constexpr std::string_view kEscapedAmpersand = "&#38;";

}  // namespace

// The arrays of stores that went, empty but with their capacity, for the
// next parse. Bounded by kRetainedLimit; the rest is freed.
class RetainedArrays {
public:
    struct Arrays {
        std::string text;
        std::vector<XmlElementStore::Element> elements;
        std::vector<XmlElementStore::Attribute> attributes;

        std::size_t Bytes() const {
            return text.capacity() + elements.capacity() * sizeof(XmlElementStore::Element) +
                   attributes.capacity() * sizeof(XmlElementStore::Attribute);
        }
    };

    // The smallest arrays with room for `textSize` bytes of text, else the
    // largest kept; empty arrays when none are kept.
    Arrays Take(std::size_t textSize) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.empty()) return {};  // also once closed
        std::size_t best = 0;
        for (std::size_t i = 1; i < kept_.size(); ++i) {
            const std::size_t capacity = kept_[i].text.capacity();
            const std::size_t bestCapacity = kept_[best].text.capacity();
            const bool fits = capacity >= textSize;
            const bool bestFits = bestCapacity >= textSize;
            if (fits ? (!bestFits || capacity < bestCapacity)
                     : (!bestFits && capacity > bestCapacity))
                best = i;
        }
        Arrays taken = std::move(kept_[best]);
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(best));
        bytes_ -= taken.Bytes();
        return taken;
    }

    // Keeps the arrays, emptied, when they fit under the limit. With every
    // place taken, they replace the smallest kept when they are larger.
    // Once closed, nothing is kept.
    void Give(Arrays arrays) noexcept {
        if (arrays.elements.capacity() == 0) return;
        const std::size_t size = arrays.Bytes();
        arrays.text.clear();
        arrays.elements.clear();
        arrays.attributes.clear();
        const std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        if (kept_.size() == kept_.capacity()) {
            if (kept_.empty()) return;
            auto smallest = kept_.begin();
            for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                if (it->Bytes() < smallest->Bytes()) smallest = it;
            }
            const std::size_t smallestSize = smallest->Bytes();
            if (smallestSize >= size ||
                bytes_ - smallestSize + size > XmlElementStore::kRetainedLimit)
                return;
            bytes_ -= smallestSize;
            *smallest = std::move(arrays);  // the smaller arrays are freed
            bytes_ += size;
            return;
        }
        if (bytes_ + size > XmlElementStore::kRetainedLimit) return;
        kept_.push_back(std::move(arrays));  // within capacity: does not allocate
        bytes_ += size;
    }

    std::size_t Bytes() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }

    // Frees every array kept, and the list of them; nothing is kept
    // afterwards. Runs when the module is unloaded.
    void Close() noexcept {
        std::vector<Arrays> freed;
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        freed.swap(kept_);
        bytes_ = 0;
    }

    RetainedArrays() { kept_.reserve(kMaxKept); }

private:
    // A build parses two documents; a few more places serve builds that
    // overlap.
    static constexpr std::size_t kMaxKept = 4;

    std::mutex mutex_;
    std::vector<Arrays> kept_;
    std::size_t bytes_ = 0;
    bool closed_ = false;
};

namespace {

// Closed when the module is unloaded; stores destroyed after that free their
// arrays themselves.
RetainedArrays& Retained() { return ModuleCache<RetainedArrays>(); }

}  // namespace

XmlElementStore::~XmlElementStore() {
    Retained().Give(
        RetainedArrays::Arrays{std::move(text_), std::move(elements_), std::move(attributes_)});
}

std::size_t XmlElementStore::RetainedBytes() { return Retained().Bytes(); }

// The parser's callbacks, filling a store. The builder is the user data of
// the XmlParserContext; the library's context itself stays the callbacks'
// user data, as for a tree.
struct XmlElementStoreBuilder {
    explicit XmlElementStoreBuilder(XmlElementStore& s) : store(s) {}

    static XmlElementStoreBuilder& Of(void* context) {
        return *static_cast<XmlElementStoreBuilder*>(XmlParserContext::UserData(context));
    }

    std::uint32_t Append(std::string_view text) {
        const auto offset = static_cast<std::uint32_t>(store.text_.size());
        store.text_.append(text);
        return offset;
    }

    // An attribute value as the tree gives it. Without entity substitution
    // the parser hands over an "&" of the value (written as "&#38;" or
    // "&amp;") as "&#38;", which the tree then decodes; every other reference
    // is already resolved, and no other "&" can remain.
    std::uint32_t AppendValue(std::string_view value) {
        const auto offset = static_cast<std::uint32_t>(store.text_.size());
        std::size_t ampersand;
        while ((ampersand = value.find('&')) != std::string_view::npos) {
            store.text_.append(value.substr(0, ampersand));
            store.text_.push_back('&');
            const std::size_t skip = value.substr(ampersand).starts_with(kEscapedAmpersand)
                                         ? kEscapedAmpersand.size()
                                         : 1;
            value.remove_prefix(ampersand + skip);
        }
        store.text_.append(value);
        return offset;
    }

    std::uint32_t LengthSince(std::uint32_t offset) const {
        return static_cast<std::uint32_t>(store.text_.size()) - offset;
    }

    // A name as the tree keeps it: the local name, or "prefix:local" when
    // the prefix is bound to no namespace. The parser hands out each local
    // name as one string of its dictionary, so a name met before is kept
    // once.
    void AppendName(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                    std::uint32_t& offset, std::uint32_t& length) {
        const bool qualified = prefix != nullptr && uri == nullptr;
        KnownName& known =
            knownNames[(reinterpret_cast<std::uintptr_t>(localName) >> 4) % knownNames.size()];
        if (!qualified && known.name == localName) {
            offset = known.offset;
            length = known.length;
            return;
        }
        offset = static_cast<std::uint32_t>(store.text_.size());
        if (qualified) {
            store.text_.append(reinterpret_cast<const char*>(prefix));
            store.text_.push_back(':');
        }
        store.text_.append(reinterpret_cast<const char*>(localName));
        length = LengthSince(offset);
        if (!qualified) known = KnownName{localName, offset, length};
    }

    static void StartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                             const xmlChar* uri, int, const xmlChar**, int attributeCount,
                             int defaultedCount, const xmlChar** attributes) {
        XmlElementStoreBuilder& builder = Of(context);
        XmlElementStore& store = builder.store;
        XmlElementStore::Element element{};
        builder.AppendName(localName, prefix, uri, element.nameOffset, element.nameLength);
        element.inNamespace = uri != nullptr;
        element.depth = static_cast<std::uint32_t>(builder.open.size());
        element.firstAttribute = static_cast<std::uint32_t>(store.attributes_.size());
        // Attributes defaulted from a declaration are not part of the tree.
        const int specified = attributeCount - defaultedCount;
        for (int i = 0; i < specified; ++i) {
            const xmlChar* const* fields = attributes + 5 * i;
            XmlElementStore::Attribute attribute{};
            builder.AppendName(fields[0], fields[1], fields[2], attribute.nameOffset,
                               attribute.nameLength);
            attribute.inNamespace = fields[1] != nullptr && fields[2] != nullptr;
            const auto* begin = reinterpret_cast<const char*>(fields[3]);
            const auto* end = reinterpret_cast<const char*>(fields[4]);
            attribute.valueOffset =
                builder.AppendValue(std::string_view(begin, static_cast<std::size_t>(end - begin)));
            attribute.valueLength = builder.LengthSince(attribute.valueOffset);
            store.attributes_.push_back(attribute);
        }
        element.attributeCount =
            static_cast<std::uint32_t>(store.attributes_.size()) - element.firstAttribute;
        builder.open.push_back(static_cast<std::uint32_t>(store.elements_.size()));
        store.elements_.push_back(element);
    }

    // StartElement for a parse that ends once its reader has enough: a
    // callback of its own, so that a whole parse pays nothing for the test.
    static void StartElementUntilEnough(void* context, const xmlChar* localName,
                                        const xmlChar* prefix, const xmlChar* uri,
                                        int namespaceCount, const xmlChar** namespaces,
                                        int attributeCount, int defaultedCount,
                                        const xmlChar** attributes) {
        StartElement(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                     defaultedCount, attributes);
        XmlElementStoreBuilder& builder = Of(context);
        if (!builder.enoughRead && (*builder.enough)(builder.store)) {
            builder.enoughRead = true;
            xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
        }
    }

    static void EndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
        XmlElementStoreBuilder& builder = Of(context);
        if (builder.open.empty()) return;
        builder.store.elements_[builder.open.back()].end =
            static_cast<std::uint32_t>(builder.store.elements_.size());
        builder.open.pop_back();
    }

    struct KnownName {
        const xmlChar* name = nullptr;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    XmlElementStore& store;
    const XmlElementStore::Enough* enough = nullptr;
    bool enoughRead = false;          // the parse was ended when `enough` answered true
    std::vector<std::uint32_t> open;  // the elements whose end is not yet read
    std::array<KnownName, 64> knownNames{};
};

XmlElementStore::ParseResult XmlElementStore::Parse(std::span<const std::uint8_t> bytes) {
    return Parse(bytes, Enough());
}

XmlElementStore::ParseResult XmlElementStore::Parse(std::span<const std::uint8_t> bytes,
                                                    const Enough& enough) {
    text_.clear();
    elements_.clear();
    attributes_.clear();
    XmlLock lock;
    XmlLibraryMessagesOff quiet;
    XmlParserInput input;
    if (!input.Prepare(bytes)) {
        xmlResetLastError();
        return ParseResult::Malformed;
    }
    XmlParserContext context(input, XmlParserContext::Target::Elements);
    if (!context.Ready()) {
        xmlResetLastError();
        return ParseResult::Malformed;
    }
    const std::size_t size = input.Text().size();
    // Only elements are kept: no document node, no text, comments or
    // processing instructions. Errors and the document type declaration stay
    // with the context.
    xmlSAXHandler& handler = context.Handler();
    handler.externalSubset = nullptr;
    handler.startDocument = nullptr;
    handler.endDocument = nullptr;
    handler.startElement = nullptr;
    handler.endElement = nullptr;
    handler.startElementNs = enough ? &XmlElementStoreBuilder::StartElementUntilEnough
                                    : &XmlElementStoreBuilder::StartElement;
    handler.endElementNs = &XmlElementStoreBuilder::EndElement;
    handler.characters = nullptr;
    handler.ignorableWhitespace = nullptr;
    handler.cdataBlock = nullptr;
    handler.comment = nullptr;
    handler.processingInstruction = nullptr;
    handler.reference = nullptr;

    // Names and values together are never longer than the document; the
    // arrays get room for documents as dense as one element in 16 bytes and
    // one attribute in 12, so that they rarely move while they grow.
    if (elements_.capacity() == 0 && attributes_.capacity() == 0) {
        RetainedArrays::Arrays kept = Retained().Take(size);
        text_ = std::move(kept.text);
        elements_ = std::move(kept.elements);
        attributes_ = std::move(kept.attributes);
    }
    text_.reserve(size);
    elements_.reserve(size / 16);
    attributes_.reserve(size / 12);
    XmlElementStoreBuilder builder(*this);
    builder.enough = &enough;
    context.SetUserData(&builder);
    const bool read = context.Parse();
    if (builder.enoughRead) {
        xmlResetLastError();
        for (const std::uint32_t index : builder.open)
            elements_[index].end = static_cast<std::uint32_t>(elements_.size());
        return ParseResult::Stored;
    }

    if (read && !elements_.empty() && builder.open.empty()) return ParseResult::Stored;
    xmlResetLastError();
    text_ = std::string();
    elements_ = std::vector<Element>();
    attributes_ = std::vector<Attribute>();
    return ParseResult::Malformed;
}

bool XmlElementStore::Is(const Element& element, std::u16string_view name) const {
    return !element.inNamespace && EqualsKeyword(Name(element), name);
}

XmlElement XmlElementStore::Copy(const Element& element) const {
    XmlElement copy(Utf8ToWide(Name(element)));
    for (const Attribute& attribute : Attributes(element))
        copy.AddAttribute(Utf8ToWide(Name(attribute)), Utf8ToWide(Value(attribute)));
    return copy;
}

const XmlElementStore::Attribute* XmlElementStore::FindAttribute(const Element& element,
                                                                 std::u16string_view name,
                                                                 XmlAttributeScope scope) const {
    for (const Attribute& attribute : Attributes(element)) {
        if (scope == XmlAttributeScope::NoNamespace && attribute.inNamespace) continue;
        if (EqualsKeyword(Name(attribute), name)) return &attribute;
    }
    return nullptr;
}

void XmlElementStore::WalkSubtree(const Element& top, const XmlElementVisitor& visit) const {
    std::size_t index = static_cast<std::size_t>(&top - elements_.data());
    while (index < top.end) {
        const Element& element = elements_[index];
        index = visit(element.depth - top.depth, XmlElementView(this, &element)) ? index + 1
                                                                                 : element.end;
    }
}

void XmlElementStore::WalkElements(const XmlElementVisitor& visit) const {
    std::size_t index = 0;
    while (index < elements_.size()) {
        const Element& element = elements_[index];
        index = visit(element.depth, XmlElementView(this, &element)) ? index + 1 : element.end;
    }
}

}  // namespace capsdb
