#pragma once
// The libxml2 parser context of every parse of the module, whether it builds
// a tree (XmlDocument) or fills an element store (XmlElementStore), so that
// the two read documents under the same rules:
// - The text is read where it lies: the library makes no copy of it.
// - The parse stops at its first error: the library would otherwise read on
//   to the end of the document with its callbacks silenced, raising (and
//   copying) an error for every later fault, only to refuse the document.
// - No internal DTD subset is ever read: the parse stops when a document
//   type declaration goes on past its external identifier. Its attribute
//   defaults and declarations cost the parser far more than their length,
//   and the module's documents have none.
// A parse that was stopped is a failed load.
#include <cstddef>
#include <string>
#include <string_view>

#include <libxml/parser.h>

namespace capsdb {

class XmlParserInput;

class XmlParserContext {
public:
    // What the parse makes of the document.
    enum class Target {
        Tree,      // libxml2's tree, with a DTD node for a document type
                   // declaration as the library's own handler makes it
        Elements,  // nothing but what the caller's handlers take
    };

    // A context over the prepared input's text. The parser reads up to a
    // NUL byte after the text: a converted text has one; the text of
    // unconverted bytes ends where they end, so it is read in place when the
    // caller says that a NUL byte follows the bytes given to Prepare, and is
    // otherwise copied once into the context. Ready() is false when the text
    // is longer than the parser takes or the library has no memory for a
    // context.
    XmlParserContext(const XmlParserInput& input, Target target, bool bytesEndInNul = false);
    // A context over a UTF-8 text as it is, with none of the checks that
    // Prepare makes first: what the context itself does with a document
    // holds whatever came before it. The text is read in place when a NUL
    // byte follows it, and is otherwise copied once.
    XmlParserContext(std::string_view text, bool textEndsInNul, Target target);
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
    // without an error; false when the parse was stopped.
    bool Parse();

    // The tree that a successful parse built (Target::Tree); the caller
    // frees it. Null after a failed parse: that tree was freed.
    xmlDoc* TakeTree();

    // The longest text the parser takes.
    static constexpr std::size_t kMaxTextBytes = 0x7FFFFFFF;

private:
    static void StopAtError(void* context, xmlErrorPtr error);
    static void DocumentType(void* context, const xmlChar* name, const xmlChar* externalId,
                             const xmlChar* systemId);
    static XmlParserContext& Of(void* context) {
        return *static_cast<XmlParserContext*>(static_cast<xmlParserCtxt*>(context)->_private);
    }
    void Stop();

    xmlParserCtxt* context_ = nullptr;
    Target target_;
    std::string copy_;  // the text, where it had no NUL byte after it
    void* userData_ = nullptr;
    bool stopped_ = false;
    bool parsed_ = false;
};

}  // namespace capsdb
