/*
 * Joins both numbers around the infix and shortens their MD5 digest.
 */
#include "quillon/service/verify_code.h"

#include "common/md5.h"

QByteArray make_verify_code(const QByteArray& nsrsbh, const QByteArray& skpbh)
{
    return md5_hex(nsrsbh + kVerifyInfix + skpbh).right(6).toUpper();
}
