/*
 * Builds a request as a libxml2 tree and writes it out as bytes. GetXML creates the document and
 * its root, then calls the virtual BuildBody, which attaches its nodes to that tree. Attached
 * nodes belong to m_doc and are freed with it.
 */
#include "quillon/devquery/request_messages.h"

#include "quillon/devquery/devquery_error.h"

namespace {
const char kRequestEncoding[] = "gbk";
} // namespace

QByteArray TBusiness::GetXML()
{
    m_doc.reset(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* business = xmlNewDocNode(m_doc.get(), nullptr, BAD_CAST "business", nullptr);
    xmlDocSetRootElement(m_doc.get(), business);
    xmlNewProp(business, BAD_CAST "id", xml_chars(GetId().toUtf8()));
    xmlNewProp(business, BAD_CAST "comment", xml_chars(GetComment().toUtf8()));
    // The root has to be in place by now, because BuildBody reaches it through DocumentElement().
    BuildBody();

    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(m_doc.get(), &text, &size, kRequestEncoding, 0);
    if (!text)
        throw DevQueryError(
            QStringLiteral("Unable to write the request in %1").arg(QLatin1String(kRequestEncoding)));
    // Copied by size, since the buffer is libxml2's and is freed next.
    QByteArray result(reinterpret_cast<const char*>(text), size);
    xmlFree(text);
    return result;
}

xmlNode* TBusiness::AddNode(xmlNode* parent, const QString& name, const QString& text)
{
    xmlNode* node = xmlNewDocNode(m_doc.get(), nullptr, xml_chars(name.toUtf8()), nullptr);
    // A text node, so that "&" and "<" are escaped when the document is written.
    xmlAddChild(node, xmlNewDocText(m_doc.get(), xml_chars(text.toUtf8())));
    xmlAddChild(parent, node);
    return node;
}

void TParam::BuildBody()
{
    xmlNode* body = xmlNewDocNode(Document(), nullptr, BAD_CAST "body", nullptr);
    xmlAddChild(DocumentElement(), body);
    xmlNewProp(body, BAD_CAST "yylxdm", xml_chars(GetYylxdm().toUtf8()));
    // Points into the current document; the next GetXML frees that one, and BuildBody then sets
    // the pointer anew.
    m_input = xmlNewDocNode(Document(), nullptr, BAD_CAST "input", nullptr);
    xmlAddChild(body, m_input);
}

void TParam::AddParam(const QString& name, const QString& value)
{
    AddNode(m_input, name, value);
}
