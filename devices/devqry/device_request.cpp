/*
 * Turns the request text into a business id and a password by parsing it with libxml2 and walking
 * down business, body, input and skpkl. A check that fails gives an empty optional. The tree lives
 * only during the call; the strings are copied out of it.
 */
#include "devices/devqry/device_request.h"

#include <cstring>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>

namespace {

constexpr qsizetype kMaxRequestBytes = 64 * 1024;
// The text arrives as UTF-16 whatever its declaration says, so the declaration is ignored;
// no network, no DTD loading, no entity substitution.
constexpr int kParseOptions
    = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

const xmlNode* child_element(const xmlNode* parent, const char* name)
{
    // A null parent gives null, so lookups can be nested without checks between the levels.
    for (const xmlNode* node = parent ? parent->children : nullptr; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE
            && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0)
            return node;
    return nullptr;
}

// Takes over a string libxml2 allocated and frees it. Null becomes an empty string, so a missing
// id attribute does not fail the parse.
QString take_xml_string(xmlChar* text)
{
    const QString result = QString::fromUtf8(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return result;
}

} // namespace

std::optional<DeviceRequest> parse_device_request(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // The limit counts UTF-8 bytes, not characters, and keeps the size within int for the cast
    // below.
    if (utf8.isEmpty() || utf8.size() > kMaxRequestBytes)
        return std::nullopt;
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", kParseOptions));
    if (!doc || doc->intSubset || doc->extSubset)
        return std::nullopt;
    const xmlNode* business = xmlDocGetRootElement(doc.get());
    if (!business || std::strcmp(reinterpret_cast<const char*>(business->name), "business") != 0)
        return std::nullopt;
    const xmlNode* password = child_element(child_element(child_element(business, "body"), "input"), "skpkl");
    // Only a missing element is refused; an empty one gives an empty password.
    if (!password)
        return std::nullopt;
    DeviceRequest request;
    request.businessId = take_xml_string(xmlGetProp(business, BAD_CAST "id"));
    request.password = take_xml_string(xmlNodeGetContent(password));
    return request;
}
