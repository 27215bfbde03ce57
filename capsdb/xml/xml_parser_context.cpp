#include "capsdb/xml/xml_parser_context.h"

#include <algorithm>

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "capsdb/common/creation_budget.h"
#include "capsdb/xml/xml_library_messages.h"
#include "capsdb/xml/xml_parser_input.h"

namespace capsdb {

namespace {

// Whether an error that the library raised ends the parse: every error in
// the document's text (well-formedness, encoding, memory), and a reference
// to an entity that nothing declared, which the library raises as a mere
// error behind an external DTD and as a warning in some places. Namespace
// errors (a prefix bound to no namespace, a bad namespace name) and the
// library's other warnings (an unknown 1.x version, an xml:space value) do
// not end it: such documents load.
bool EndsParse(const xmlError& error) {
    if (error.code == XML_WAR_UNDECLARED_ENTITY) return true;
    return error.level >= XML_ERR_ERROR && error.domain != XML_FROM_NAMESPACE;
}

thread_local std::uint64_t textReadOnThread = 0;

}  // namespace

XmlParserContext::XmlParserContext(XmlParserInput& input, Target target) : target_(target) {
    char* text = input.ConvertedText();
    if (text == nullptr) {
        copy_.assign(input.Text());
        text = copy_.data();
    }
    Open(text, input.Text().size());
}

XmlParserContext::XmlParserContext(std::string_view text, Target target)
    : target_(target), copy_(text) {
    Open(copy_.data(), copy_.size());
}

void XmlParserContext::Open(char* text, std::size_t size) {
    if (size > kMaxTextBytes) return;
    text_ = text;
    size_ = size;
    xmlParserCtxt* context = xmlNewParserCtxt();
    if (context == nullptr) return;
    // An input over the text itself and no buffer, as the library makes one
    // for an entity's text: it neither copies the text nor frees it, and
    // never moves it (a buffer over static memory is not safe to read
    // through, as the parser drops read text from a buffer behind its back).
    xmlParserInput* stream = xmlNewInputStream(context);
    if (stream == nullptr) {
        xmlFreeParserCtxt(context);
        return;
    }
    stream->base = reinterpret_cast<const xmlChar*>(text);
    stream->cur = stream->base;
    stream->end = stream->base + size;
    stream->length = static_cast<int>(size);
    if (inputPush(context, stream) < 0) {  // the stream is freed
        xmlFreeParserCtxt(context);
        return;
    }
    // The name that a parse of a document in memory gives it.
    stream->filename = reinterpret_cast<char*>(xmlStrdup(BAD_CAST ""));
    xmlCtxtUseOptions(context, kXmlParseOptions);
    context->_private = this;
    context->sax->serror = &XmlParserContext::RecordError;
    context->sax->internalSubset = &XmlParserContext::DocumentType;
    if (target_ == Target::Tree) context->sax->reference = &XmlParserContext::Reference;
    context_ = context;
}

XmlParserContext::~XmlParserContext() {
    if (context_ == nullptr) return;
    if (context_->myDoc != nullptr) xmlFreeDoc(context_->myDoc);
    context_->myDoc = nullptr;
    xmlFreeParserCtxt(context_);
}

// Ends the parse without moving anything the library reads: the function
// that raised an error goes on reading its input through the pointers and
// offsets it holds (a name from where it began, say), so the input stays
// where it is (xmlStopParser would point it at an empty static string).
// - The parser is left in the state its own fatal errors and its stop leave
//   it in: not well-formed, callbacks off, at the end of its input. Every
//   loop of the parser over its input ends on that state, the character
//   reader reads nothing more, and the library raises no further error
//   (each of its error functions returns at once in that state), so the
//   rest of the parse costs no more than reading on to where it stands.
// - The byte under the parser's cursor becomes a NUL, the end of input as
//   the parser reads it, so that a caller that returns on past the state
//   above finds nothing more to read: the document type declaration's
//   caller, say, which reads an internal subset if a "[" follows.
// The cursor is always within the text here, the one input the parser has
// (no entity's text and no external subset is ever loaded).
void XmlParserContext::End() {
    NoteReached();
    failed_ = true;
    context_->wellFormed = 0;
    context_->disableSAX = 1;
    context_->instate = XML_PARSER_EOF;
    const xmlParserInput* input = context_->input;
    if (input == nullptr || input->cur == nullptr) return;
    const auto* cursor = reinterpret_cast<const char*>(input->cur);
    if (cursor >= text_ && cursor < text_ + size_) text_[cursor - text_] = '\0';
}

void XmlParserContext::NoteReached() {
    const xmlParserInput* input = context_->input;
    if (input == nullptr || input->cur == nullptr) return;
    const auto* cursor = reinterpret_cast<const char*>(input->cur);
    if (cursor >= text_ && cursor <= text_ + size_)
        reached_ = std::max(reached_, static_cast<std::size_t>(cursor - text_));
}

std::uint64_t XmlParserContext::TextReadOnThread() { return textReadOnThread; }

XmlParserContext::OwnCall::OwnCall() noexcept : textRead_(textReadOnThread, 0) {}

// The library gives its structured errors here (the error options only
// silence its other channels), warnings included, with the context as the
// callbacks' user data.
void XmlParserContext::RecordError(void* context, xmlErrorPtr error) {
    // An error raised after the first one is raised where the parse ends, by
    // a function of the library that put its own state back on its way out:
    // the parse is ended again there.
    if (error != nullptr && EndsParse(*error)) Of(context).End();
}

// The library calls this for every document type declaration before it looks
// for an internal subset, with its cursor just past the external identifier
// and the blanks after it; it returns at once when the parse was ended here.
// Its caller reads an internal subset when a "[" follows the ">" (at once;
// blanks first are refused too, as no document has them).
void XmlParserContext::DocumentType(void* context, const xmlChar* name, const xmlChar* externalId,
                                    const xmlChar* systemId) {
    XmlParserContext& self = Of(context);
    const xmlParserInput* input = self.context_->input;
    bool declarationEnds = input != nullptr && input->cur != nullptr && *input->cur == '>';
    if (declarationEnds) {
        // The text ends in a NUL, which ends the blanks.
        const xmlChar* next = input->cur + 1;
        while (IS_BLANK_CH(*next)) ++next;
        declarationEnds = *next != '[';
    }
    if (!declarationEnds) {
        self.End();
        return;
    }
    if (self.target_ == Target::Tree) xmlSAX2InternalSubset(context, name, externalId, systemId);
}

// The library hands over an undeclared entity's reference (behind an
// external subset, where it is no fatal error) right after raising the
// error, whatever the state of its callbacks: a parse ended by that error
// builds nothing for it.
void XmlParserContext::Reference(void* context, const xmlChar* name) {
    if (!Of(context).failed_) xmlSAX2Reference(context, name);
}

bool XmlParserContext::ChargeNodes(std::size_t nodes) {
    if (budget_->Charge(CreationBudget::Kind::Nodes, nodes)) return true;
    End();
    return false;
}

// Each handler that builds nodes is called through one that charges them
// first: the caller's handlers (an element store's), or the library's own
// for a tree. An element costs one node, each namespace declaration one and
// each attribute two (the attribute and its text).
void XmlParserContext::ChargeNodesOfCallbacks() {
    xmlSAXHandler& sax = *context_->sax;
    charged_ = sax;
    if (sax.startElementNs != nullptr) sax.startElementNs = &XmlParserContext::StartElement;
    if (sax.characters != nullptr) sax.characters = &XmlParserContext::Characters;
    if (sax.ignorableWhitespace != nullptr)
        sax.ignorableWhitespace = &XmlParserContext::IgnorableWhitespace;
    if (sax.cdataBlock != nullptr) sax.cdataBlock = &XmlParserContext::CdataBlock;
    if (sax.comment != nullptr) sax.comment = &XmlParserContext::Comment;
    if (sax.processingInstruction != nullptr)
        sax.processingInstruction = &XmlParserContext::ProcessingInstruction;
    if (sax.reference != nullptr) sax.reference = &XmlParserContext::ChargedReference;
}

void XmlParserContext::StartElement(void* context, const xmlChar* localName,
                                    const xmlChar* prefix, const xmlChar* uri, int namespaceCount,
                                    const xmlChar** namespaces, int attributeCount,
                                    int defaultedCount, const xmlChar** attributes) {
    XmlParserContext& self = Of(context);
    // A reader may stop the parser from its handler (xmlStopParser), which
    // moves the input off the text: its position is kept first.
    self.NoteReached();
    const auto nodes = 1 + static_cast<std::size_t>(namespaceCount) +
                       2 * static_cast<std::size_t>(attributeCount);
    if (!self.ChargeNodes(nodes)) return;
    self.charged_.startElementNs(context, localName, prefix, uri, namespaceCount, namespaces,
                                 attributeCount, defaultedCount, attributes);
}

void XmlParserContext::Characters(void* context, const xmlChar* text, int length) {
    XmlParserContext& self = Of(context);
    if (self.ChargeNodes(1)) self.charged_.characters(context, text, length);
}

void XmlParserContext::IgnorableWhitespace(void* context, const xmlChar* text, int length) {
    XmlParserContext& self = Of(context);
    if (self.ChargeNodes(1)) self.charged_.ignorableWhitespace(context, text, length);
}

void XmlParserContext::CdataBlock(void* context, const xmlChar* text, int length) {
    XmlParserContext& self = Of(context);
    if (self.ChargeNodes(1)) self.charged_.cdataBlock(context, text, length);
}

void XmlParserContext::Comment(void* context, const xmlChar* text) {
    XmlParserContext& self = Of(context);
    if (self.ChargeNodes(1)) self.charged_.comment(context, text);
}

void XmlParserContext::ProcessingInstruction(void* context, const xmlChar* target,
                                             const xmlChar* data) {
    XmlParserContext& self = Of(context);
    if (self.ChargeNodes(1)) self.charged_.processingInstruction(context, target, data);
}

void XmlParserContext::ChargedReference(void* context, const xmlChar* name) {
    XmlParserContext& self = Of(context);
    if (!self.failed_ && self.ChargeNodes(1)) self.charged_.reference(context, name);
}

bool XmlParserContext::Parse() {
    if (context_ == nullptr || parsed_) return false;
    parsed_ = true;
    // Within a creation, its budget pays for the text before it is parsed,
    // and for each node as it is built.
    budget_ = CreationBudget::Current();
    if (budget_ != nullptr) {
        if (!budget_->Charge(CreationBudget::Kind::Text, size_)) return false;
        ChargeNodesOfCallbacks();
    }
    xmlParseDocument(context_);
    const bool read = !failed_ && context_->wellFormed != 0;
    NoteReached();
    textReadOnThread += read ? size_ : reached_;
    if (!read && context_->myDoc != nullptr) {
        xmlFreeDoc(context_->myDoc);
        context_->myDoc = nullptr;
    }
    return read;
}

xmlDoc* XmlParserContext::TakeTree() {
    if (context_ == nullptr) return nullptr;
    xmlDoc* tree = context_->myDoc;
    context_->myDoc = nullptr;
    return tree;
}

}  // namespace capsdb
