#pragma once
// Keeps libxml2 from writing to the host process's standard error. The module
// writes nothing there; the library's parsers, its XPath evaluator, its
// character conversion and its I/O layer would otherwise print their
// messages (quoting the document's text) through the calling thread's error
// handlers, some of them whatever options a parse is given.
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace capsdb {

// The options of every parse (XmlDocument from memory or from a file,
// XmlElementStore): no network access, no external DTDs, entities left
// unsubstituted, the library's limits kept (no XML_PARSE_HUGE), no error or
// warning messages, and the text read as the UTF-8 that XmlParserInput
// made of it, whatever encoding its declaration names.
inline constexpr int kXmlParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;

// While it lives, the calling thread's libxml2 error handlers (the generic
// one and the structured one) discard every message; the thread's previous
// handlers come back when it goes. Only the calling thread is affected (the
// library keeps these handlers per thread), so other threads and the host's
// own use of the library keep theirs. The library's last-error record is
// still kept.
class XmlLibraryMessagesOff {
public:
    XmlLibraryMessagesOff() noexcept;
    ~XmlLibraryMessagesOff();
    XmlLibraryMessagesOff(const XmlLibraryMessagesOff&) = delete;
    XmlLibraryMessagesOff& operator=(const XmlLibraryMessagesOff&) = delete;

private:
    xmlGenericErrorFunc generic_;
    void* genericContext_;
    xmlStructuredErrorFunc structured_;
    void* structuredContext_;
};

// A structured error handler that discards the error (for an XPath context's
// own handler, which the evaluator calls instead of the thread's).
void DiscardXmlError(void* context, xmlErrorPtr error) noexcept;

}  // namespace capsdb
