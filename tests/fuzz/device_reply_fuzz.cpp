// Replies of the device query control, read into the query's result object as Quillon does
// after a good reply. A reply that is refused leaves every field as the good reply set it; an
// accepted one sets Success exactly when the return code is 0.
#include "common/gbk.h"
#include "quillon/devquery/devquery_error.h"
#include "quillon/devquery/skpxxcx_messages.h"
#include "tests/fuzz/fuzz_check.h"

#include <QList>
#include <cstdint>
#include <libxml/parser.h>

namespace {

const QByteArray kGoodReply
    = "<?xml version=\"1.0\" encoding=\"gbk\"?><business><body><output><returncode>0</returncode>"
      "<returnmsg>ok</returnmsg><skpbh>661822017635</skpbh><nsrsbh>91330106MA2CFX8Q4K</nsrsbh>"
      "<nsrmc>N</nsrmc><swjgdm>13301060000</swjgdm><swjgmc>S</swjgmc><fplxdm>004</fplxdm>"
      "<dqsz>20240301</dqsz><bbh>V2</bbh><kpjh>0</kpjh><qysj>20190315</qysj><qylx>00</qylx>"
      "<blxx>b</blxx></output></body></business>";

QList<QByteArray> fields_of(const tskpxxcxresult& r)
{
    return {r.skpbh, r.nsrsbh, r.nsrmc, r.swjgdm, r.swjgmc, r.fplxdm, r.dqsz, r.bbh, r.kpjh, r.qysj, r.qylx,
            r.blxx, (r.Success ? "1" : "0"), to_gbk(r.ReturnMsg), to_gbk(r.ReturnCode)};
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
    // First byte: 0 takes the rest as the control's UTF-8 text, converted to GBK as Quillon
    // converts the control's answer; otherwise the rest goes in as raw bytes.
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QByteArray reply = data[0] == 0 ? to_gbk(QString::fromUtf8(rest)) : rest;

    tskpxxcxresult result;
    result.SetXML(kGoodReply);
    const QList<QByteArray> before = fields_of(result);
    try {
        result.SetXML(reply);
    } catch (const DevQueryError&) {
        FUZZ_CHECK(fields_of(result) == before);
        return 0;
    }
    FUZZ_CHECK(result.Success == (result.ReturnCode == u"0"));
    if (!result.Success)
        FUZZ_CHECK(result.ReturnMsg.endsWith(QStringLiteral("(") + result.ReturnCode + u')'));
    return 0;
}
