#include "core/inform_message.h"

#include "core/main_info.h"
#include "platform/prefix/prefix.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cerrno>
#include <iconv.h>

TInformMessage* InformMessage = nullptr;

namespace vistrel::appcore {

TCatalogueChoice CatalogueForCountry(int32_t countryCode) {
    switch (countryCode) {
    case 886:
        return {"Info/CInfo.txt", 136};
    case 2:
        return {"Info/SCInfo.txt", 134};
    case 3:
        return {"Info/GInfo.txt", 1};
    case 81:
        return {"Info/JInfo.txt", 128};
    default:
        return {"Info/EInfo.txt", 1};
    }
}

const char* EncodingOfCharset(uint8_t charset) {
    // Decoding takes the superset where one exists, so a file written with a vendor's extensions of
    // the code page still reads; every text of the plain code page decodes the same.
    switch (charset) {
    case 136:
        return "BIG5";
    case 134:
        return "GBK";
    case 128:
        return "SHIFT_JIS";
    default:
        return nullptr;
    }
}

QString FontForCharset(uint8_t charset) {
    // Each script needs a font that has its glyphs; the regional cut gives the shapes its readers
    // expect for the characters the scripts share.
    switch (charset) {
    case 136:
        return QStringLiteral("Noto Sans CJK TC");
    case 134:
        return QStringLiteral("Noto Sans CJK SC");
    case 128:
        return QStringLiteral("Noto Sans CJK JP");
    default:
        return QStringLiteral("MS Sans Serif");
    }
}

QString DecodeMultiByte(const QByteArray& bytes, const char* encoding) {
    iconv_t cd = ::iconv_open("UTF-8", encoding);
    if (cd == iconv_t(-1)) return QString::fromLatin1(bytes);
    QByteArray out;
    QByteArray chunk(4096, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    static const QByteArray replacement("\xEF\xBF\xBD"); // U+FFFD
    while (inLeft > 0) {
        char* dst = chunk.data();
        size_t dstLeft = size_t(chunk.size());
        const size_t r = ::iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(chunk.constData(), chunk.size() - qsizetype(dstLeft));
        if (r != size_t(-1) || errno == E2BIG) continue;
        // A damaged byte, or a character cut off by the end of the file: one replacement character
        // stands for it and reading goes on with the next byte.
        out.append(replacement);
        ++in;
        --inLeft;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    ::iconv_close(cd);
    return QString::fromUtf8(out);
}

} // namespace vistrel::appcore

void TInformMessage::Load(int32_t countryCode) {
    const auto choice = vistrel::appcore::CatalogueForCountry(countryCode);
    const std::string dir = MainInfo ? MainInfo->AppDir : vistrel::appcore::ApplicationDirectory();
    LoadFile(dir + choice.file, choice.charset);
}

void TInformMessage::LoadFile(const std::string& fileName, uint8_t charset) {
    CaptionTexts.clear();
    ButtonTexts.clear();
    LabelTexts.clear();
    HintTexts.clear();
    ErrorTexts.clear();
    FileName = fileName;
    Charset = charset;
    FontName = vistrel::appcore::FontForCharset(charset);
    std::string content;
    if (!vistrel::prefix::ReadWholeFile(vistrel::prefix::MapPath(fileName), content)) {
        FileMissing = true;
        return;
    }
    FileMissing = false;
    Parse(QByteArray(content.data(), qsizetype(content.size())), charset);
}

void TInformMessage::Parse(const QByteArray& content, uint8_t charset) {
    CaptionTexts.clear();
    ButtonTexts.clear();
    LabelTexts.clear();
    HintTexts.clear();
    ErrorTexts.clear();
    // The Chinese and Japanese files are in the code page their character set names; the others are
    // UTF-8, and a file in an 8-bit code page (as older information files were) is read byte for byte
    // instead of being dropped. A byte-order mark says UTF-8 whatever the character set.
    QByteArray bytes = content;
    const bool marked = bytes.startsWith("\xEF\xBB\xBF");
    if (marked) bytes.remove(0, 3);
    QString text;
    if (const char* encoding = vistrel::appcore::EncodingOfCharset(charset); encoding && !marked) {
        text = vistrel::appcore::DecodeMultiByte(bytes, encoding);
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError()) {
            // Line by line: a damaged line of a UTF-8 file costs that line, not every other text.
            text.clear();
            static const QRegularExpression rawLineEnd(QStringLiteral("\r\n|\r|\n"));
            for (const QString& raw : QString::fromLatin1(bytes).split(rawLineEnd)) {
                const QByteArray line = raw.toLatin1();
                QStringDecoder lineDecoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
                QString decoded = lineDecoder.decode(line);
                text += (lineDecoder.hasError() ? QString::fromLatin1(line) : decoded) + QLatin1Char('\n');
            }
        }
    }

    // Lines end with CR LF, LF or a lone CR.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = text.split(lineEnd);
    for (QString line : lines) {
        qsizetype start = 0;
        while (start < line.size() && (line[start] == QLatin1Char(' ') || line[start] == QLatin1Char('\t')))
            ++start;
        line = line.mid(start);
        if (line.isEmpty() || line.startsWith(QLatin1String("//"))) continue;
        if (line.size() < 6) continue;
        int number = 0;
        bool digits = true;
        for (int i = 0; i < 6; ++i) {
            const QChar c = line[i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                digits = false;
                break;
            }
            number = number * 10 + (c.unicode() - '0');
        }
        if (!digits) continue; // not a numbered line: nothing to file it under
        const QString entry = line.size() > 7 ? line.mid(7) : QString();
        if (number < 200000)
            CaptionTexts.append(entry);
        else if (number < 300000)
            continue;
        else if (number < 400000)
            ButtonTexts.append(entry);
        else if (number < 500000)
            HintTexts.append(entry);
        else if (number < 600000)
            LabelTexts.append(entry);
        else if (number < 700000)
            ErrorTexts.append(entry);
    }
}

QString TInformMessage::Pick(const QStringList& list, int i) {
    LastText = (i >= 0 && i < list.size()) ? list[i] : QString();
    return LastText;
}

QString TInformMessage::CaptionText(int i) {
    return Pick(CaptionTexts, i);
}
QString TInformMessage::ButtonText(int i) {
    return Pick(ButtonTexts, i);
}
QString TInformMessage::LabelText(int i) {
    return Pick(LabelTexts, i);
}
QString TInformMessage::HintText(int i) {
    return Pick(HintTexts, i);
}
QString TInformMessage::ErrorText(int i) {
    return Pick(ErrorTexts, i);
}
