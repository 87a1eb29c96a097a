// The message catalogue on any bytes, in each character set a country's catalogue is loaded with
// (the first byte chooses it): every list answers for any index, out of range with an empty text.
#include "core/inform_message.h"
#include "fuzz/fuzz_support.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static constexpr int kCountries[] = {0, 886, 2, 3, 81};
    TInformMessage m;
    m.Charset = vistrel::appcore::CatalogueForCountry(kCountries[data[0] % 5]).charset;
    m.Parse(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    for (int i : {-1, 0, 1, 7, 100000}) {
        m.CaptionText(i);
        m.ButtonText(i);
        m.HintText(i);
        m.LabelText(i);
        m.ErrorText(i);
    }
    if (!m.ErrorText(int(m.ErrorTexts.size())).isEmpty() || !m.CaptionText(-1).isEmpty()) __builtin_trap();
    for (const QString& t : m.CaptionTexts)
        if (t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r'))) __builtin_trap();
    return 0;
}
