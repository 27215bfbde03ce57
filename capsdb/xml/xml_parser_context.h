#pragma once
// The libxml2 parser context of every parse of the module, whether it builds
// a tree (XmlDocument) or fills an element store (XmlElementStore), so that
// the two read documents under the same rules:
// - The text is read where the context keeps it: the library makes no copy
//   of it.
// - The parse ends at its first error. The error handler only records the
//   error and puts the parser in the state in which the library's own
//   fatal errors leave it, with its cursor's byte overwritten by a NUL so
//   that the parser finds the end of its input where it stands; the library
//   then returns through its own end-of-input paths, and raises no further
//   error. The library's text, pointers and offsets are never moved from a
//   callback: its functions go on reading them after an error.
// - The document type handler ends the parse when anything but ">" follows
//   the external identifier (an internal subset's "[" among it), and when a
//   "[" follows the ">" (after blanks too), where the library would read an
//   internal subset next. So no internal subset is read through a context.
// - Within an object creation, the decoded text of the document and every
//   node the parse builds (elements, attributes, namespace declarations,
//   text, comments, processing instructions, references; for a tree and for
//   the caller's handlers alike) are charged to the creation's budget
//   (CreationBudget): a text the budget cannot pay for is not parsed, and a
//   node it cannot pay for ends the parse.
// A parse that was ended is a failed load.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <libxml/parser.h>

#include "capsdb/common/set_aside.h"

namespace capsdb {

class CreationBudget;
class XmlParserInput;

class XmlParserContext {
public:
    // What the parse makes of the document.
    enum class Target {
        Tree,      // libxml2's tree, with a DTD node for a document type
                   // declaration as the library's own handler makes it
        Elements,  // nothing but what the caller's handlers take
    };

    // A context over the prepared input's text. A converted text is read
    // where the input keeps it (a failed parse may change it); the text of
    // unconverted bytes is copied once into the context. Ready() is false
    // when the text is longer than the parser takes or the library has no
    // memory for a context.
    XmlParserContext(XmlParserInput& input, Target target);
    // A context over a copy of a UTF-8 text as it is, with none of the checks
    // that Prepare makes first: what the context itself does with a
    // document holds whatever came before it.
    XmlParserContext(std::string_view text, Target target);
    // Frees the context and any tree it built that was not taken.
    ~XmlParserContext();
    XmlParserContext(const XmlParserContext&) = delete;
    XmlParserContext& operator=(const XmlParserContext&) = delete;

    bool Ready() const { return context_ != nullptr; }
    // The context's callbacks, for a caller that takes the document itself.
    // The error handler and the document type handler must stay as they are.
    xmlSAXHandler& Handler() { return *context_->sax; }

    // A pointer of the caller's, for its callbacks: they get the context as
    // their first argument, and UserData gives it back.
    void SetUserData(void* data) { userData_ = data; }
    static void* UserData(void* context) { return Of(context).userData_; }

    // Parses the document. True when it was read to its end, well-formed and
    // without an error; false when the parse was ended, or the creation's
    // budget could not pay for its text or its nodes.
    bool Parse();

    // The tree that a successful parse built (Target::Tree); the caller
    // frees it. Null after a failed parse: that tree was freed.
    xmlDoc* TakeTree();

    // The longest text the parser takes.
    static constexpr std::size_t kMaxTextBytes = 0x7FFFFFFF;

    // The decoded text that the parses of the calling thread have read, all
    // of them together: a document read to its end counts whole, one whose
    // parse failed or was ended (by an error, the budget, or a reader that
    // had read enough) up to where the parser stopped, and one that was not
    // parsed (its text refused by the budget) nothing. Work that pays for
    // what it parses reads it before and after a parse.
    static std::uint64_t TextReadOnThread();

    // While one lives, the calling thread's count of text read starts again,
    // as at the start of a call of its own; the count from before is put
    // back when it ends, so that work around the call that measures what it
    // parses does not count what the call parsed.
    class OwnCall {
    public:
        OwnCall() noexcept;

    private:
        SetAside<std::uint64_t> textRead_;
    };

private:
    void Open(char* text, std::size_t size);
    static void RecordError(void* context, xmlErrorPtr error);
    static void DocumentType(void* context, const xmlChar* name, const xmlChar* externalId,
                             const xmlChar* systemId);
    static void Reference(void* context, const xmlChar* name);
    static XmlParserContext& Of(void* context) {
        return *static_cast<XmlParserContext*>(static_cast<xmlParserCtxt*>(context)->_private);
    }
    void End();
    // Keeps the parser's position as the farthest it has read, when it lies
    // within the text.
    void NoteReached();
    // Charges `nodes` to the creation's budget; false, with the parse
    // ended, when the budget cannot pay for them.
    bool ChargeNodes(std::size_t nodes);
    void ChargeNodesOfCallbacks();
    static void StartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                             const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int defaultedCount, const xmlChar** attributes);
    static void Characters(void* context, const xmlChar* text, int length);
    static void IgnorableWhitespace(void* context, const xmlChar* text, int length);
    static void CdataBlock(void* context, const xmlChar* text, int length);
    static void Comment(void* context, const xmlChar* text);
    static void ProcessingInstruction(void* context, const xmlChar* target, const xmlChar* data);
    static void ChargedReference(void* context, const xmlChar* name);

    xmlParserCtxt* context_ = nullptr;
    Target target_;
    std::string copy_;  // the text, where the context keeps a copy of it
    char* text_ = nullptr;  // the text the parser reads, a NUL byte after it
    std::size_t size_ = 0;
    void* userData_ = nullptr;
    CreationBudget* budget_ = nullptr;  // the creation's, while a parse runs
    // The handlers that build nodes, called once the budget has paid.
    xmlSAXHandler charged_{};
    bool failed_ = false;
    bool parsed_ = false;
    std::size_t reached_ = 0;  // the farthest position in the text seen
};

}  // namespace capsdb
