#include "capsdb/xml/xml_selection.h"

namespace capsdb {

std::vector<XmlElement> SelectXmlElements(const XmlDocumentHolder& holder, std::u16string xpath) {
    const XmlDocument* document = holder.GetXmlDocument();
    if (document == nullptr) return {};
    try {
        return document->SelectElements(xpath);
    } catch (...) {
        return {};
    }
}

}  // namespace capsdb
