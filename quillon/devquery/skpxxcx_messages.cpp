/*
 * Adds the query's one input to the request and copies the reply's fields out as GBK.
 */
#include "quillon/devquery/skpxxcx_messages.h"

#include "common/gbk.h"

void tskpxxcxparam::BuildBody()
{
    // Creates the input element that AddParam appends to.
    TParam::BuildBody();
    AddParam(QStringLiteral("skpkl"), skpkl);
}

void tskpxxcxresult::ParseBody()
{
    // Sets the element GetOutput reads; if it throws, the fields below keep their earlier values.
    TResult::ParseBody();
    const auto read = [this](const char* name) { return to_gbk(GetOutput(name)); };
    skpbh = read("skpbh");
    nsrsbh = read("nsrsbh");
    nsrmc = read("nsrmc");
    swjgdm = read("swjgdm");
    swjgmc = read("swjgmc");
    fplxdm = read("fplxdm");
    dqsz = read("dqsz");
    bbh = read("bbh");
    kpjh = read("kpjh");
    qysj = read("qysj");
    qylx = read("qylx");
    blxx = read("blxx");
}
