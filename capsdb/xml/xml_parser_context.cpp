#include "capsdb/xml/xml_parser_context.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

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

}  // namespace

XmlParserContext::XmlParserContext(const XmlParserInput& input, Target target, bool bytesEndInNul)
    : XmlParserContext(input.Text(), input.Converted() || bytesEndInNul, target) {}

XmlParserContext::XmlParserContext(std::string_view text, bool textEndsInNul, Target target)
    : target_(target) {
    if (text.size() > kMaxTextBytes) return;
    if (!textEndsInNul) {
        copy_.assign(text);
        text = copy_;
    }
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
    stream->base = reinterpret_cast<const xmlChar*>(text.data());
    stream->cur = stream->base;
    stream->end = stream->base + text.size();
    stream->length = static_cast<int>(text.size());
    if (inputPush(context, stream) < 0) {  // the stream is freed
        xmlFreeParserCtxt(context);
        return;
    }
    // The name that a parse of a document in memory gives it.
    stream->filename = reinterpret_cast<char*>(xmlStrdup(BAD_CAST ""));
    xmlCtxtUseOptions(context, kXmlParseOptions);
    context->_private = this;
    context->sax->serror = &XmlParserContext::StopAtError;
    context->sax->internalSubset = &XmlParserContext::DocumentType;
    context_ = context;
}

XmlParserContext::~XmlParserContext() {
    if (context_ == nullptr) return;
    if (context_->myDoc != nullptr) xmlFreeDoc(context_->myDoc);
    context_->myDoc = nullptr;
    xmlFreeParserCtxt(context_);
}

void XmlParserContext::Stop() {
    stopped_ = true;
    xmlStopParser(context_);
}

// The library gives its structured errors here (the error options only
// silence its other channels), warnings included, with the context as the
// callbacks' user data.
void XmlParserContext::StopAtError(void* context, xmlErrorPtr error) {
    if (error != nullptr && EndsParse(*error)) Of(context).Stop();
}

// The library calls this for every document type declaration before it looks
// for an internal subset, with its cursor just past the external identifier
// and the blanks after it, and reads no internal subset once the parse is
// stopped. A declaration without one ends there.
void XmlParserContext::DocumentType(void* context, const xmlChar* name, const xmlChar* externalId,
                                    const xmlChar* systemId) {
    XmlParserContext& self = Of(context);
    const xmlParserInput* input = self.context_->input;
    if (input == nullptr || input->cur == nullptr || *input->cur != '>') {
        self.Stop();
        return;
    }
    if (self.target_ == Target::Tree) xmlSAX2InternalSubset(context, name, externalId, systemId);
}

bool XmlParserContext::Parse() {
    if (context_ == nullptr || parsed_) return false;
    parsed_ = true;
    xmlParseDocument(context_);
    const bool read = !stopped_ && context_->wellFormed != 0;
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
