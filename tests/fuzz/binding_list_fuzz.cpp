// The registration service's binding list as the binding dialog shows it: the reply comes
// through the bound entry point, is split at "^^" into records and at "→" into fields, and each
// record of six fields or more fills its row.
#include "common/gbk.h"
#include "common/modal.h"
#include "quillon/service/tfmwxzcwh.h"
#include "tests/fuzz/fuzz_check.h"

#include <QApplication>
#include <array>
#include <cstdint>
#include <memory>

namespace {

QByteArray g_reply; // UTF-8, as the service sends it
int g_messages = 0;

const char* reply_entry(const char*, const char*, const char*, const char*, const char*, const char*)
{
    return g_reply.constData();
}

// The pieces between separators, cut by Qt's string splitting over the bytes taken as Latin-1;
// an empty text has none.
QList<QByteArray> pieces(const QByteArray& text, const char* separator)
{
    QList<QByteArray> out;
    if (!text.isEmpty())
        for (const QString& piece : QString::fromLatin1(text).split(QLatin1String(separator)))
            out << piece.toLatin1();
    return out;
}

// Shown column of record fields 1 to 4.
constexpr std::array<int, 5> kColumnOfField = { 0, 1, 2, 4, 3 };

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept for the whole run, like the program's own application object.
    static QApplication* app = new QApplication(*argc, *argv);
    Q_UNUSED(app);
    modal::set_handler([](QDialog&) {
        ++g_messages;
        return 0;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    g_reply = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    g_messages = 0;
    MakerLibraries libraries;
    libraries.DownInfo = reply_entry;
    auto dialog
        = std::make_unique<TFmWXZCWH>(libraries, QStringLiteral("http://127.0.0.1:1"), "9135", "6618");
    dialog->btnRefreshClick();

    // The entry point hands over a C string; the dialog works on its GBK form.
    const QByteArray list = to_gbk(QString::fromUtf8(g_reply.constData()));
    if (list == "404" || list == "12" || list == "14") {
        FUZZ_CHECK(g_messages == 1 && dialog->RowCount() == 1);
        return 0;
    }
    FUZZ_CHECK(g_messages == 0);
    const QList<QByteArray> records = pieces(list, "^^");
    FUZZ_CHECK(dialog->RowCount() == std::max<qsizetype>(records.size(), 1));
    for (int row = 1; row < dialog->RowCount(); ++row) {
        const QList<QByteArray> fields = pieces(records[row - 1], "\xA1\xFA");
        const bool shown = fields.size() >= 6;
        for (int f = 1; f <= 4; ++f)
            FUZZ_CHECK(dialog->Cell(kColumnOfField[f], row) == (shown ? from_gbk(fields[f]) : QString()));
        FUZZ_CHECK(dialog->RowIdentifier(row) == (shown ? fields[0] : QByteArray()));
        FUZZ_CHECK(dialog->RowExtra(row) == (shown ? fields[5] : QByteArray()));
    }
    return 0;
}
