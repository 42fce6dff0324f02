#include "quillon/devquery/result_messages.h"

#include "quillon/devquery/devquery_error.h"

#include <cstring>
#include <libxml/parser.h>

namespace {

const QString kIllegalXml = QStringLiteral("非法XML文档:服务器返回为空或网络通信异常！");

// No network, no DTD loading, no entity substitution; libxml2 reports nothing on stderr.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

XmlDocument load_reply(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > TBuessinessResult::kMaxReplyBytes)
        throw DevQueryError(kIllegalXml);
    XmlDocument doc(xmlReadMemory(text.constData(), int(text.size()), nullptr, nullptr, kParseOptions));
    // A device reply never carries a document type; refusing one rules out entity tricks.
    if (!doc || doc->intSubset || doc->extSubset || !xmlDocGetRootElement(doc.get()))
        throw DevQueryError(kIllegalXml);
    return doc;
}

bool is_blank_text(const xmlNode* node)
{
    return node->type == XML_TEXT_NODE && xmlIsBlankNode(node);
}

// Whitespace between elements is not a node of the reply: an indented reply reads like a compact one.
xmlNode* first_child_node(const xmlNode* parent)
{
    for (xmlNode* node = parent->children; node; node = node->next)
        if (!is_blank_text(node))
            return node;
    return nullptr;
}

} // namespace

void TBuessinessResult::SetXML(const QByteArray& text)
{
    XmlDocument doc = load_reply(text);
    m_documentElement = nullptr;
    m_doc = std::move(doc);
    m_documentElement = xmlDocGetRootElement(m_doc.get());
    if (m_documentElement)
        ParseBody();
}

QString TBuessinessResult::GetNodeText(const xmlNode* parent, const char* name)
{
    if (!parent)
        return {};
    for (const xmlNode* node = parent->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE
            || std::strcmp(reinterpret_cast<const char*>(node->name), name) != 0)
            continue;
        xmlChar* content = xmlNodeGetContent(node);
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(content));
        xmlFree(content);
        return text;
    }
    return {};
}

void TResult::ParseBody()
{
    m_resultElement = nullptr;
    const xmlNode* firstChild = first_child_node(DocumentElement());
    xmlNode* resultElement = firstChild ? first_child_node(firstChild) : nullptr;
    // Without a result element there is nothing to read; going on would report stale data.
    if (!resultElement)
        throw DevQueryError(QStringLiteral("XML回复缺少结果节点"));
    m_resultElement = resultElement;
    ReturnCode = GetOutput("returncode");
    Success = ReturnCode == QLatin1String("0");
    const QString message = GetOutput("returnmsg");
    ReturnMsg = Success ? message : message + u'(' + ReturnCode + u')';
}
