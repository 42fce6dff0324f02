#pragma once
// Ownership of libxml2 documents and conversion of their UTF-8 strings.
#include <QByteArray>
#include <libxml/tree.h>
#include <memory>

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

inline const xmlChar* xml_chars(const QByteArray& utf8)
{
    return reinterpret_cast<const xmlChar*>(utf8.constData());
}
