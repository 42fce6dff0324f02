// Replies of the device query control, read into the query's result object as Quillon does
// after a good reply. A reply is refused whenever a document type is put in front of its root,
// whatever it declares; a refused reply leaves every field as the good reply set it; an accepted
// plain ASCII reply reads the return code and message that Qt's own XML reader finds in the
// second element level.
#include "common/gbk.h"
#include "quillon/devquery/devquery_error.h"
#include "quillon/devquery/skpxxcx_messages.h"
#include "tests/fuzz/fuzz_check.h"

#include <QList>
#include <QXmlStreamReader>
#include <cstdint>
#include <libxml/parser.h>
#include <optional>

namespace {

const QByteArray kGoodReply
    = "<?xml version=\"1.0\" encoding=\"gbk\"?><business><body><output><returncode>0</returncode>"
      "<returnmsg>ok</returnmsg><skpbh>661822017635</skpbh><nsrsbh>91330106MA2CFX8Q4K</nsrsbh>"
      "<nsrmc>N</nsrmc><swjgdm>13301060000</swjgdm><swjgmc>S</swjgmc><fplxdm>004</fplxdm>"
      "<dqsz>20240301</dqsz><bbh>V2</bbh><kpjh>0</kpjh><qysj>20190315</qysj><qylx>00</qylx>"
      "<blxx>b</blxx></output></body></business>";

// Document types a reply could carry: entities inside, an outside file, a public one, none.
const QList<QByteArray> kDocumentTypes = {
    "<!DOCTYPE business [<!ENTITY e \"ENTITY-TEXT\">]>",
    "<!DOCTYPE business SYSTEM \"file:///etc/hostname\">",
    "<!DOCTYPE business PUBLIC \"-//X//DTD X//EN\" \"http://127.0.0.1:1/x.dtd\">",
    "<!DOCTYPE business>",
    "<!DOCTYPE business [<!ENTITY % p \"\"> <!ELEMENT business ANY>]>",
};

QList<QByteArray> fields_of(const tskpxxcxresult& r)
{
    return { r.skpbh, r.nsrsbh, r.nsrmc, r.swjgdm, r.swjgmc, r.fplxdm, r.dqsz, r.bbh, r.kpjh, r.qysj, r.qylx,
        r.blxx, (r.Success ? "1" : "0"), to_gbk(r.ReturnMsg), to_gbk(r.ReturnCode) };
}

struct Node {
    QString name; // empty for text
    QString text; // all text inside
    QList<Node> children;
};

bool read_children(QXmlStreamReader& xml, Node& parent)
{
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            Node child { xml.name().toString(), {}, {} };
            if (!read_children(xml, child))
                return false;
            parent.text += child.text;
            parent.children.append(child);
            break;
        }
        case QXmlStreamReader::EndElement:
            return true;
        case QXmlStreamReader::Characters:
            // Pieces of one run of text make one node, as they do in the product's parser.
            if (parent.children.isEmpty() || !parent.children.back().name.isEmpty())
                parent.children.append(Node {});
            parent.children.back().text += xml.text();
            parent.text += xml.text();
            break;
        default:
            break;
        }
    }
    return !xml.hasError();
}

bool blank(const Node& node)
{
    if (!node.name.isEmpty())
        return false;
    for (const QChar c : node.text)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    return true;
}

const Node* first_child(const Node& parent)
{
    for (const Node& child : parent.children)
        if (!blank(child))
            return &child;
    return nullptr;
}

struct Outcome {
    QString code, message;
};

// The result element is the first child of the first child of the root; the code and message are
// the text of its first children of those names. Nothing when Qt's reader refuses the reply or the
// reply holds more than elements and text.
std::optional<Outcome> read_with_qt(const QByteArray& reply)
{
    if (reply.contains("<!") || reply.indexOf("<?", 1) >= 0 || reply.contains('\r'))
        return std::nullopt;
    for (const char c : reply)
        if (uchar(c) >= 0x80)
            return std::nullopt;
    QXmlStreamReader xml(reply);
    Node document;
    if (!read_children(xml, document) || xml.hasError())
        return std::nullopt;
    const Node* root = first_child(document);
    const Node* level2 = root ? first_child(*root) : nullptr;
    const Node* result = level2 && !level2->name.isEmpty() ? first_child(*level2) : nullptr;
    if (!result || result->name.isEmpty())
        return std::nullopt;
    Outcome outcome;
    bool haveCode = false, haveMessage = false;
    for (const Node& child : result->children) {
        if (child.name == u"returncode" && !haveCode) {
            outcome.code = child.text;
            haveCode = true;
        } else if (child.name == u"returnmsg" && !haveMessage) {
            outcome.message = child.text;
            haveMessage = true;
        }
    }
    return outcome;
}

// Puts the document type after the XML declaration, or in front of the reply without one.
QByteArray with_document_type(const QByteArray& reply, const QByteArray& documentType)
{
    const qsizetype declarationEnd = reply.startsWith("<?xml") ? reply.indexOf("?>") : -1;
    const qsizetype at = declarationEnd < 0 ? 0 : declarationEnd + 2;
    return reply.left(at) + documentType + reply.mid(at);
}

bool refused(const QByteArray& reply, tskpxxcxresult& result)
{
    try {
        result.SetXML(reply);
    } catch (const DevQueryError&) {
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xmlInitParser();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // First byte: bit 0 takes the rest as the control's UTF-8 text, converted to GBK as Quillon
    // converts the control's answer, else as raw bytes; the bits above choose a document type
    // that the reply is given with as well.
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QByteArray reply = (data[0] & 1) == 0 ? to_gbk(QString::fromUtf8(rest)) : rest;

    tskpxxcxresult result;
    result.SetXML(kGoodReply);
    const QList<QByteArray> before = fields_of(result);
    const QByteArray typed
        = with_document_type(reply, kDocumentTypes[(data[0] >> 1) % kDocumentTypes.size()]);
    FUZZ_CHECK(refused(typed, result));
    FUZZ_CHECK(fields_of(result) == before);

    if (refused(reply, result)) {
        FUZZ_CHECK(fields_of(result) == before);
        return 0;
    }
    if (const auto outcome = read_with_qt(reply)) {
        FUZZ_CHECK(result.ReturnCode == outcome->code);
        FUZZ_CHECK(result.Success == (outcome->code == u"0"));
        FUZZ_CHECK(result.ReturnMsg
            == (result.Success ? outcome->message : outcome->message + u'(' + outcome->code + u')'));
    }
    return 0;
}
