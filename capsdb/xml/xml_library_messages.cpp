/*
 * Silences libxml2's per-thread generic and structured error handlers while an
 * XmlLibraryMessagesOff lives, saving the previous handlers and contexts when it is built and
 * putting them back when it is destroyed.
 */
#include "capsdb/xml/xml_library_messages.h"

#include <libxml/globals.h>

namespace capsdb {

namespace {

void DiscardMessage(void*, const char*, ...) {}

}  // namespace

void DiscardXmlError(void*, xmlErrorPtr) noexcept {}

XmlLibraryMessagesOff::XmlLibraryMessagesOff() noexcept
    : generic_(xmlGenericError),
      genericContext_(xmlGenericErrorContext),
      structured_(xmlStructuredError),
      structuredContext_(xmlStructuredErrorContext) {
    // The contexts are cleared as well, since the discarding handlers ignore every argument.
    xmlGenericError = &DiscardMessage;
    xmlGenericErrorContext = nullptr;
    xmlStructuredError = &DiscardXmlError;
    xmlStructuredErrorContext = nullptr;
}

XmlLibraryMessagesOff::~XmlLibraryMessagesOff() {
    xmlGenericError = generic_;
    xmlGenericErrorContext = genericContext_;
    xmlStructuredError = structured_;
    xmlStructuredErrorContext = structuredContext_;
}

}  // namespace capsdb
