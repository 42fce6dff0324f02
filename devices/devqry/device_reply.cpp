/*
 * Builds the reply as a libxml2 tree, dumps it to GBK bytes and decodes those again, so the caller
 * gets UTF-16 text whose declaration still says gbk. Return code and message come first, then the
 * fields in list order.
 */
#include "devices/devqry/device_reply.h"

#include "common/gbk.h"

#include <libxml/tree.h>
#include <memory>

namespace {

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

void add_text_element(xmlNode* parent, const QString& name, const QString& text)
{
    xmlNode* node = xmlNewChild(parent, nullptr, BAD_CAST name.toUtf8().constData(), nullptr);
    // The value goes in as a text node of its own, because the content argument of xmlNewChild is
    // read for entity references and a value such as "A&B" would be damaged.
    xmlAddChild(node, xmlNewDocText(parent->doc, BAD_CAST text.toUtf8().constData()));
}

} // namespace

QString DeviceReply::toXml() const
{
    // The document owns the nodes linked into it, so DocFree releases the whole tree.
    std::unique_ptr<xmlDoc, DocFree> doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* business = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "business", nullptr);
    xmlDocSetRootElement(doc.get(), business);
    xmlNewProp(business, BAD_CAST "id", BAD_CAST "SKPXXCX");
    xmlNode* body = xmlNewChild(business, nullptr, BAD_CAST "body", nullptr);
    xmlNewProp(body, BAD_CAST "yylxdm", BAD_CAST "1");
    xmlNode* output = xmlNewChild(body, nullptr, BAD_CAST "output", nullptr);
    add_text_element(output, QStringLiteral("returncode"), returnCode);
    add_text_element(output, QStringLiteral("returnmsg"), returnMessage);
    for (const auto& [name, value] : fields)
        add_text_element(output, name, value);

    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc.get(), &text, &size, "gbk", 0);
    const QString result = from_gbk(QByteArray(reinterpret_cast<const char*>(text), size));
    xmlFree(text);
    return result;
}
